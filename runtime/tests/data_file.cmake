# Finding and reading quorData's data.json: the path rule, the document, the
# records and the throttled reader.
quor_add_test(NAME runtime_data_file_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/data_file_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/data_records_test.cpp
  LIBS quor_runtime)
