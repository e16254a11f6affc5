# The settings kit and the plain helpers under it: colours, numbers, the line
# syntax, paths, command-line lookups, the fatal-error line.
quor_add_test(NAME runtime_settings_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/settings_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_wizard_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_common_keys_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cli_test.cpp
  LIBS quor_runtime)

# Any bytes given to the loader give a record, never a crash.
quor_add_fuzz(NAME fuzz_settings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_settings.cpp
  LIBS quor_runtime
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/settings)
