# The double-quoted form of texts in messages.
quor_add_test(NAME runtime_quote_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/quote_test.cpp
  LIBS quor_runtime)
