# The deadline rules of the loops (pure), the wake-up descriptor and the
# wall-clock timer.
quor_add_test(NAME runtime_due_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/due_test.cpp
  LIBS quor_runtime)
