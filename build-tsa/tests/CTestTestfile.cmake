# CMake generated Testfile for 
# Source directory: /work/main/tests
# Build directory: /work/main/build-tsa/tests
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/main/build-tsa/tests/test_blob[1]_include.cmake")
include("/work/main/build-tsa/tests/test_cursor[1]_include.cmake")
include("/work/main/build-tsa/tests/test_design[1]_include.cmake")
include("/work/main/build-tsa/tests/test_driver[1]_include.cmake")
include("/work/main/build-tsa/tests/test_files[1]_include.cmake")
include("/work/main/build-tsa/tests/test_host[1]_include.cmake")
include("/work/main/build-tsa/tests/test_nulls[1]_include.cmake")
include("/work/main/build-tsa/tests/test_program[1]_include.cmake")
include("/work/main/build-tsa/tests/test_props[1]_include.cmake")
include("/work/main/build-tsa/tests/test_queue[1]_include.cmake")
include("/work/main/build-tsa/tests/test_registry[1]_include.cmake")
include("/work/main/build-tsa/tests/test_robust[1]_include.cmake")
include("/work/main/build-tsa/tests/test_runtime[1]_include.cmake")
include("/work/main/build-tsa/tests/test_snapshot[1]_include.cmake")
include("/work/main/build-tsa/tests/test_store[1]_include.cmake")
include("/work/main/build-tsa/tests/test_types[1]_include.cmake")
include("/work/main/build-tsa/tests/test_writes[1]_include.cmake")
subdirs("props")
