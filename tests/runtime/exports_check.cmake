# Fails when libOrvRUN.so exports a name that is not in the documented
# interface (docs/interface.md), whose names exported_names.txt lists.
#
#   cmake -DLIBRARY=<libOrvRUN.so> -DNAMES=<exported_names.txt> -P exports_check.cmake
#
# The names are compared as nm -D -C shows them, without their parameter
# lists, template arguments and ABI tags, so that one line stands for every
# overload and holds on 32-bit and 64-bit builds alike: a C name
# ("Orv$FILE_OP"), a qualified C++ name ("orv::File::Add"), or "vtable for
# X", "typeinfo for X", "typeinfo name for X".
cmake_minimum_required(VERSION 3.25)

find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -D -C --defined-only ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm ${LIBRARY} failed: ${err}")
endif()

file(STRINGS ${NAMES} allowed REGEX "^[^#]")
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(outside)
set(count 0)
foreach(line IN LISTS lines)
  # "<address> <type> <name>"; the name may hold spaces.
  if(NOT line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "@.*$" "" name "${name}")
  string(REGEX REPLACE "\\[abi:[A-Za-z0-9_]+\\]" "" name "${name}")
  # Template arguments, innermost first.
  set(before "")
  while(NOT before STREQUAL name)
    set(before "${name}")
    string(REGEX REPLACE "<[^<>]*>" "" name "${name}")
  endwhile()
  string(REGEX REPLACE "\\(.*$" "" name "${name}")
  math(EXPR count "${count} + 1")
  list(FIND allowed "${name}" at)
  if(at LESS 0)
    list(APPEND outside "${name}")
  endif()
endforeach()

if(count EQUAL 0)
  message(FATAL_ERROR "nm found no exported names in ${LIBRARY}")
endif()
if(outside)
  list(REMOVE_DUPLICATES outside)
  list(JOIN outside "\n  " shown)
  message(FATAL_ERROR "${LIBRARY} exports names outside its documented interface "
                      "(docs/interface.md, ${NAMES}):\n  ${shown}")
endif()
message(STATUS "${count} exported names, all in the documented interface")
