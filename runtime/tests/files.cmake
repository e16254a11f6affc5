# Reading whole files, atomic replacement, the modification-time watch.
quor_add_test(NAME runtime_files_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_test.cpp
  LIBS quor_runtime)
