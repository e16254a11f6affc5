# Frame cost and idle memory of a dockapp (make bench). Needs the X test kit.
if(QUOR_TESTS)
  quor_add_bench(NAME runtime_frame_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/runtime_frame.cpp
    LIBS quor_harness)
  if(TARGET runtime_frame_bench)
    add_dependencies(runtime_frame_bench quorExample)
  endif()
endif()
