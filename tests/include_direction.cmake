# Checks that every #include of the source tree points the way that
# docs/architecture.md draws: a folder includes itself, host/ and the
# folders its row below lists, nothing else.
#
#   cmake -DROOT=<source dir> -P include_direction.cmake
#       checks the tree; fails listing every include that breaks the
#       direction, and every source file in a folder the table lacks.
#   cmake -DPROBE=<scratch dir> -P include_direction.cmake
#       writes a small tree of known good and bad includes into the
#       scratch dir and fails unless the check finds exactly the bad ones.
#
# An include is resolved as the compiler does: beside the including file
# first, then from the top of the tree; one that resolves to no file of the
# tree (a system or third-party header) is not checked. Both "..." and
# <...> includes are read.
cmake_minimum_required(VERSION 3.25)

# Row: folder, then the folders it may include besides itself. A file
# belongs to the longest folder that its path starts with (driver/base/
# before driver/). Keep in step with docs/architecture.md.
set(kProduct "host runtime driver/base blob store registry files snapshot design driver")
set(kRows
  "host"
  "runtime host"
  "driver/base host"
  "blob host driver/base"
  "store host driver/base blob"
  "registry host driver/base blob store"
  "files host driver/base blob store registry"
  "snapshot host driver/base blob store registry files"
  "design host driver/base blob store registry files"
  "driver host driver/base blob store registry files snapshot design"
  "console host runtime"
  "bench ${kProduct}"
  "fuzz ${kProduct} console"
  "tests ${kProduct} console bench"
  "examples"
)

set(kSourceGlobs *.h *.hh *.hpp *.inc *.c *.cc *.cpp *.cxx)

# Loads the table into FOLDERS and ALLOW_<folder>.
macro(load_table)
  set(FOLDERS)
  foreach(row IN LISTS kRows)
    string(REPLACE " " ";" row "${row}")
    list(POP_FRONT row folder)
    list(APPEND FOLDERS ${folder})
    set(ALLOW_${folder} ${folder} ${row})
  endforeach()
endmacro()

# out := the longest folder of the table that rel (a path below the root)
# lies in, or "".
function(folder_of rel out)
  set(found "")
  foreach(f IN LISTS FOLDERS)
    string(LENGTH "${f}/" n)
    string(SUBSTRING "${rel}" 0 ${n} head)
    if(head STREQUAL "${f}/")
      string(LENGTH "${found}" have)
      string(LENGTH "${f}" mine)
      if(mine GREATER have)
        set(found "${f}")
      endif()
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# out := every source file below root, as paths relative to it, leaving out
# hidden folders and build trees (a folder holding CMakeCache.txt).
function(list_sources root out)
  file(GLOB tops LIST_DIRECTORIES true RELATIVE "${root}" "${root}/*")
  set(all)
  foreach(top IN LISTS tops)
    if(NOT IS_DIRECTORY "${root}/${top}" OR top MATCHES "^\\." OR
       EXISTS "${root}/${top}/CMakeCache.txt")
      continue()
    endif()
    set(globs)
    foreach(g IN LISTS kSourceGlobs)
      list(APPEND globs "${root}/${top}/${g}")
    endforeach()
    file(GLOB_RECURSE srcs RELATIVE "${root}" ${globs})
    list(APPEND all ${srcs})
  endforeach()
  list(SORT all)
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# out := one line per broken rule of the tree at root:
#   "<file>: includes <name> (<folder> may not include <folder>)"
#   "<file>: folder not in the table"
function(check_tree root out)
  load_table()
  list_sources("${root}" sources)
  set(broken)
  foreach(src IN LISTS sources)
    folder_of("${src}" from)
    if(from STREQUAL "")
      list(APPEND broken "${src}: folder not in the table")
      continue()
    endif()
    get_filename_component(dir "${root}/${src}" DIRECTORY)
    file(STRINGS "${root}/${src}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]+)[\">]")
        continue()
      endif()
      set(quote "${CMAKE_MATCH_1}")
      set(name "${CMAKE_MATCH_2}")
      set(target "")
      if(quote STREQUAL "\"" AND EXISTS "${dir}/${name}" AND NOT IS_DIRECTORY "${dir}/${name}")
        get_filename_component(target "${dir}/${name}" ABSOLUTE)
      elseif(EXISTS "${root}/${name}" AND NOT IS_DIRECTORY "${root}/${name}")
        get_filename_component(target "${root}/${name}" ABSOLUTE)
      else()
        continue()  # not a file of this tree
      endif()
      file(RELATIVE_PATH rel "${root}" "${target}")
      if(rel MATCHES "^\\.\\./")
        continue()
      endif()
      folder_of("${rel}" to)
      if(to STREQUAL "")
        string(REGEX REPLACE "/.*" "" to "${rel}")
      endif()
      if(NOT to IN_LIST ALLOW_${from})
        list(APPEND broken "${src}: includes ${name} (${from}/ may not include ${to}/)")
      endif()
    endforeach()
  endforeach()
  set(${out} ${broken} PARENT_SCOPE)
endfunction()

if(DEFINED ROOT)
  get_filename_component(ROOT "${ROOT}" ABSOLUTE)
  check_tree("${ROOT}" broken)
  if(broken)
    foreach(b IN LISTS broken)
      message("${b}")
    endforeach()
    list(LENGTH broken n)
    message(FATAL_ERROR "${n} include(s) break the direction drawn in docs/architecture.md")
  endif()
  message("includes point the way docs/architecture.md draws")
elseif(DEFINED PROBE)
  # Case: file|its lines|each broken rule expected for that file, all
  # separated by "|" (no rule: the file is fine).
  set(kCases
    "host/h.h|#include \"runtime/k.h\"|host/h.h: includes runtime/k.h (host/ may not include runtime/)"
    "runtime/k.h||"
    "runtime/sub/i.cc|#include \"host/h.h\"\n#include \"../k.h\"\n#include \"driver/base/d.h\"|runtime/sub/i.cc: includes driver/base/d.h (runtime/ may not include driver/base/)"
    "driver/base/d.h|#include \"host/h.h\"\n#include <cstdint>\n#include \"driver/e.h\"|driver/base/d.h: includes driver/e.h (driver/base/ may not include driver/)"
    "store/a.h|#include \"gtest/gtest.h\"\n  #  include \"registry/b.h\"|store/a.h: includes registry/b.h (store/ may not include registry/)"
    "store/m.cc|#include \"a.h\"\n#include <registry/b.h>|store/m.cc: includes registry/b.h (store/ may not include registry/)"
    "registry/b.h|#include \"store/a.h\"\n#include \"driver/base/d.h\"|"
    "files/f.cc|#include \"driver/base/d.h\"\n#include \"driver/e.h\"\n#include \"../tests/t.h\"|files/f.cc: includes driver/e.h (files/ may not include driver/)|files/f.cc: includes ../tests/t.h (files/ may not include tests/)"
    "files/l.h|// #include \"driver/e.h\"|"
    "snapshot/g.h|#include \"design/h.h\"\n#include \"files/l.h\"|snapshot/g.h: includes design/h.h (snapshot/ may not include design/)"
    "design/h.h|#include <files/l.h>|"
    "driver/e.h|#include \"snapshot/g.h\"\n#include \"design/h.h\"|"
    "console/c.cc|#include \"runtime/k.h\"\n#include \"tests/t.h\"|console/c.cc: includes tests/t.h (console/ may not include tests/)"
    "tests/t.h|#include \"driver/e.h\"\n#include \"console/c.cc\"|"
    "fuzz/z.cc|#include \"console/c.cc\"\n#include \"driver/e.h\"\n#include \"tests/t.h\"|fuzz/z.cc: includes tests/t.h (fuzz/ may not include tests/)"
    "newdir/x.cc||newdir/x.cc: folder not in the table"
    "docs/notes.txt|#include \"driver/e.h\"|"
  )
  get_filename_component(PROBE "${PROBE}" ABSOLUTE)
  file(REMOVE_RECURSE "${PROBE}")
  set(expected)
  foreach(c IN LISTS kCases)
    string(REPLACE "|" ";" parts "${c}")
    list(GET parts 0 file)
    list(GET parts 1 text)
    file(WRITE "${PROBE}/${file}" "${text}\n")
    list(LENGTH parts n)
    if(n GREATER 2)
      list(SUBLIST parts 2 -1 want)
      list(APPEND expected ${want})
    endif()
  endforeach()
  # A build tree inside the source tree is not read.
  file(WRITE "${PROBE}/build/CMakeCache.txt" "")
  file(WRITE "${PROBE}/build/x/y.cc" "#include \"driver/e.h\"\n")
  check_tree("${PROBE}" found)
  list(SORT expected)
  list(SORT found)
  if(NOT found STREQUAL expected)
    message("expected:")
    foreach(e IN LISTS expected)
      message("  ${e}")
    endforeach()
    message("found:")
    foreach(f IN LISTS found)
      message("  ${f}")
    endforeach()
    message(FATAL_ERROR "the include check does not find what it should")
  endif()
  message("the include check finds every bad include of the probe and no other")
else()
  message(FATAL_ERROR "give -DROOT=<source dir> or -DPROBE=<scratch dir>")
endif()
