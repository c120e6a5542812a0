# The public headers, laid out as they are installed: <orv/program.h> (the
# program API) and <orv/host/*.h> (the host interface a driver writer
# needs). They are copied into the build tree under include/orv/, which is
# the include directory that Orv::Runtime hands its users in the build tree
# (the installed tree has the same layout under <prefix>/include).
#
# The headers include each other so that this layout works without a
# further include directory: a host header names its siblings by file name
# ("export.h"), which resolves beside the including file; program.h names
# "host/records.h", which resolves beside orv/program.h in the installed
# layout, and from the top of the tree in the source layout. No generic
# name such as host/ is put on a user's include path.
set(ORV_PUBLIC_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)

file(GLOB orv_host_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/host/*.h)
set(ORV_PUBLIC_HEADERS)
foreach(header ${orv_host_headers})
  get_filename_component(name ${header} NAME)
  configure_file(${header} ${ORV_PUBLIC_INCLUDE_DIR}/orv/host/${name} COPYONLY)
  list(APPEND ORV_PUBLIC_HEADERS ${ORV_PUBLIC_INCLUDE_DIR}/orv/host/${name})
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/runtime/program/program.h
               ${ORV_PUBLIC_INCLUDE_DIR}/orv/program.h COPYONLY)
list(APPEND ORV_PUBLIC_HEADERS ${ORV_PUBLIC_INCLUDE_DIR}/orv/program.h)

# Each public header compiles on its own from the public include directory
# alone (and twice over, for its include guard): a header that reaches for
# a file outside the public layout fails the build.
if(ORV_BUILD_TESTS)
  set(check_sources)
  foreach(header ${ORV_PUBLIC_HEADERS})
    file(RELATIVE_PATH rel ${ORV_PUBLIC_INCLUDE_DIR} ${header})
    string(MAKE_C_IDENTIFIER ${rel} id)
    set(src ${PROJECT_BINARY_DIR}/public_header_check/${id}.cc)
    file(CONFIGURE OUTPUT ${src} CONTENT "#include <${rel}>\n#include <${rel}>\n")
    list(APPEND check_sources ${src})
  endforeach()
  add_library(orv_public_header_check OBJECT ${check_sources})
  set_target_properties(orv_public_header_check PROPERTIES INCLUDE_DIRECTORIES
                                                           ${ORV_PUBLIC_INCLUDE_DIR})
endif()
