# Frame cost and idle memory of a dockapp (make bench). Needs the X test kit;
# examples/ makes it depend on quorExample when that is configured.
if(QUOR_TESTS)
  quor_add_bench(NAME runtime_frame_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/runtime_frame.cpp
    LIBS quor_harness)
endif()
