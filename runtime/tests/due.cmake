# The deadline rules of the loops (pure) and the wake-up descriptor.
quor_add_test(NAME runtime_due_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/due_test.cpp
  LIBS quor_runtime)
