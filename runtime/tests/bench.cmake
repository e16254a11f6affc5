# Frame cost and idle memory of a dockapp (make bench). Needs the X test kit;
# examples/ makes it depend on quorExample when that is configured.
if(QUOR_TESTS)
  quor_add_bench(NAME runtime_frame_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/runtime_frame.cpp
    LIBS quor_harness)
endif()

# The start-up figures' timer (bench/idle_figures.sh): a plain program, kept
# out of bench/, whose every file scripts/bench runs as a benchmark.
if(QUOR_BENCH)
  add_executable(map_timer ${CMAKE_SOURCE_DIR}/bench/map_timer.cpp)
  target_link_libraries(map_timer PRIVATE PkgConfig::XCB)
  set_target_properties(map_timer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-tools)
endif()
