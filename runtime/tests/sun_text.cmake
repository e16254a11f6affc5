# The "HH:MM" times and labels of the sun dockapps.
quor_add_test(NAME runtime_sun_text_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/sun_text_test.cpp
  LIBS quor_runtime)
