# Pixel buffer, bevel, font and text: pure code, no X server.
quor_add_test(NAME runtime_drawing_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/pixel_buffer_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/font_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/text_test.cpp
  LIBS quor_runtime)
