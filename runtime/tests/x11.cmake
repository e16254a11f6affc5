# Popup placement and close events (pure), then the X layer, the popup and
# the dock loop against a real X server.
quor_add_test(NAME runtime_popup_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/popup_place_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/popup_events_test.cpp
  LIBS quor_runtime)

# quor_harness is defined later (tests/harness); the link resolves at the end.
quor_add_test(NAME runtime_x11_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/x11_test.cpp
  LIBS quor_harness LABELS x11 TIMEOUT 120)

# The shared start-up of a dockapp (start_dockapp) against a real server.
quor_add_test(NAME runtime_dock_start_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/dock_start_test.cpp
  LIBS quor_harness LABELS x11 TIMEOUT 120)
