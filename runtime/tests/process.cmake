# Process helpers: running and capturing programs, click commands, detached
# starts, the SIGHUP flag, SIGPIPE in children.
quor_add_test(NAME runtime_process_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/process_test.cpp
  LIBS quor_runtime)
