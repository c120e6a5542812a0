# CMake generated Testfile for 
# Source directory: /work/main/runtime/tty
# Build directory: /work/main/build-tsa/runtime/tty
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
