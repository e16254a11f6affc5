# The image module: decoders, PNG writer and the Lanczos3 resampler.
quor_add_test(NAME image_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_lanczos_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/image_decode_test.cpp
  LIBS quor_runtime PkgConfig::PNG PkgConfig::TURBOJPEG z)

# Every format behind load_image; pictures are written at run time by
# ImageMagick's convert, OpenEXR and QOI (image_files.hpp).
quor_add_test(NAME image_formats_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_formats_test.cpp
  LIBS quor_runtime quor_harness PkgConfig::OPENEXR z)

# The peak resident memory of one decode per format, each in a child.
quor_add_test(NAME image_peak_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_peak_test.cpp
  LIBS quor_runtime quor_harness PkgConfig::OPENEXR z)

quor_add_bench(NAME bench_image
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_bench.cpp
  LIBS quor_runtime)

# One libFuzzer target per decoder; make test replays each one's seeds, small
# files of the format written by convert (OpenEXR, QOI and farbfeld by hand)
# and copies of them cut in half. PNG and JPEG are fuzzed on the RGBA road
# that load_image takes.
foreach(format png jpeg gif webp bmp tga tiff exr pnm farbfeld qoi ico dds hdr)
  set(decoder decode_${format})
  if(format STREQUAL "png" OR format STREQUAL "jpeg")
    set(decoder decode_${format}_rgba)
  endif()
  quor_add_fuzz(NAME fuzz_image_${format}
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_fuzz_decoder.cpp
    LIBS quor_runtime
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/fixtures/images/${format})
  target_compile_definitions(fuzz_image_${format} PRIVATE QUOR_FUZZ_DECODER=${decoder})
endforeach()

# bench/image_fit.sh runs this whole-process picture road beside convert.
if(QUOR_BENCH)
  add_executable(image_fit_tool ${CMAKE_CURRENT_LIST_DIR}/image_fit_tool.cpp)
  target_link_libraries(image_fit_tool PRIVATE quor_runtime)
  set_target_properties(image_fit_tool PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-tools)
  # bench/image_peak.sh: the peak memory and time of picture bombs and of a
  # 121-megapixel PNG.
  add_executable(image_peak_tool ${CMAKE_CURRENT_LIST_DIR}/image_peak_tool.cpp)
  target_link_libraries(image_peak_tool PRIVATE quor_runtime z)
  set_target_properties(image_peak_tool PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-tools)
endif()
