# The Windows runtime keeps no C++ thread-local with a destructor
# (docs/windows.md: the C++ runtime's key for them, deleted when the DLL
# is unloaded at process exit, can hang the exit). Fails when the library
# refers to __cxa_thread_atexit, which registers such a destructor.
#   cmake -DNM=<nm> -DLIBRARY=<OrvRUN.dll> -P thread_locals_check.cmake
execute_process(COMMAND ${NM} ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${LIBRARY}")
endif()
if(symbols MATCHES "__cxa_thread_atexit")
  message(FATAL_ERROR "${LIBRARY} has a thread-local with a destructor (__cxa_thread_atexit): "
                      "keep per-thread state that needs freeing under a thread-specific key")
endif()
