# CMake generated Testfile for 
# Source directory: /work/main/tests/props
# Build directory: /work/main/build-tsa/tests/props
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
