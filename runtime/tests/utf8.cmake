# UTF-8 checks, lossy decoding and Unicode white space.
quor_add_test(NAME runtime_utf8_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/utf8_test.cpp
  LIBS quor_runtime)
