# CMake generated Testfile for 
# Source directory: /work/main
# Build directory: /work/main/build-tsa
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
subdirs("runtime")
subdirs("runtime/tty")
subdirs("driver")
subdirs("tests")
subdirs("bench")
subdirs("console")
