# Small helpers so that adding a program, a test, a benchmark or a fuzz target
# takes a few lines in its directory.

# quor_add_program(NAME quorEarth SOURCES main.cpp ... [LIBS ...] [NO_RUNTIME]
#                  [NO_INSTALL])
# NO_INSTALL is for programs that are not part of the suite (the example).
function(quor_add_program)
  cmake_parse_arguments(P "NO_RUNTIME;NO_INSTALL" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${P_NAME} ${P_SOURCES})
  target_link_libraries(${P_NAME} PRIVATE ${P_LIBS})
  if(NOT P_NO_RUNTIME)
    target_link_libraries(${P_NAME} PRIVATE quor_runtime)
  endif()
  set_target_properties(${P_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  # The C++ runtime linked in: only the parts a program uses are mapped, where
  # the shared libstdc++ costs every long-running dockapp over a megabyte of
  # resident memory. The sanitizers bring their own shared runtime instead.
  if(NOT QUOR_SANITIZE)
    target_link_options(${P_NAME} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  if(NOT P_NO_INSTALL)
    install(TARGETS ${P_NAME} RUNTIME DESTINATION bin)
    set_property(GLOBAL APPEND PROPERTY QUOR_PROGRAMS ${P_NAME})
  endif()
endfunction()

# quor_add_dockapp(NAME quorCPU CORE cpu SOURCES face.cpp ... [CLI_TESTS]
#                  [X11_TESTS] [BENCH])
# A dockapp as each is laid out: everything but main.cpp is the static
# library quor_<CORE>_core over the runtime, so that the tests, fuzz targets
# and benchmark run the code the program runs, and the program NAME is
# main.cpp over it. The targets most dockapps have besides, when asked for:
#   CLI_TESTS  <CORE>_cli_tests, tests/cli_test.cpp: the command-line paths
#              that end before any window;
#   X11_TESTS  <CORE>_x11_tests, tests/x11_test.cpp, labelled x11: the
#              program started as a user starts it, under the harness's Xvfb;
#   BENCH      bench_<CORE>, bench/<CORE>_bench.cpp.
# Both tests link quor_harness and the core and wait for the program. Its
# other tests, and any of these that differ, are added beside it as usual.
function(quor_add_dockapp)
  cmake_parse_arguments(D "CLI_TESTS;X11_TESTS;BENCH" "NAME;CORE" "SOURCES" ${ARGN})
  set(core quor_${D_CORE}_core)
  add_library(${core} STATIC ${D_SOURCES})
  target_link_libraries(${core} PUBLIC quor_runtime)
  quor_add_program(NAME ${D_NAME} SOURCES main.cpp LIBS ${core})
  if(D_CLI_TESTS)
    quor_add_test(NAME ${D_CORE}_cli_tests SOURCES tests/cli_test.cpp
      LIBS quor_harness ${core} DEPENDS ${D_NAME})
  endif()
  if(D_X11_TESTS)
    quor_add_test(NAME ${D_CORE}_x11_tests SOURCES tests/x11_test.cpp
      LIBS quor_harness ${core} LABELS x11 DEPENDS ${D_NAME} TIMEOUT 300)
  endif()
  if(D_BENCH)
    quor_add_bench(NAME bench_${D_CORE} SOURCES ${CMAKE_SOURCE_DIR}/bench/${D_CORE}_bench.cpp
      LIBS ${core})
  endif()
endfunction()

# quor_add_test(NAME earth_tests SOURCES a.cpp ... [LIBS ...] [LABELS x11 ...]
#               [DEPENDS quorEarth ...] [TIMEOUT seconds])
# One CTest test per binary. X tests (label x11) start their own Xvfb through
# tests/harness, so binaries run in parallel safely.
function(quor_add_test)
  if(NOT QUOR_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;DEPENDS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(T_DEPENDS)
    add_dependencies(${T_NAME} ${T_DEPENDS})
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QUOR_BIN_DIR=${CMAKE_BINARY_DIR}/bin;QUOR_SOURCE_DIR=${CMAKE_SOURCE_DIR};QUOR_BUILD_DIR=${CMAKE_BINARY_DIR}")
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# quor_add_bench(NAME bench_font SOURCES ... [LIBS ...]): a Google Benchmark
# binary; `make bench` runs every one of them.
function(quor_add_bench)
  if(NOT QUOR_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# quor_add_fuzz(NAME fuzz_settings SOURCES target.cpp [LIBS ...] [CORPUS dir])
# The source defines LLVMFuzzerTestOneInput. With QUOR_FUZZ (clang) it becomes a
# libFuzzer binary, and fuzz-seeds/NAME in the build folder links to its seed
# corpus, from which scripts/fuzz starts it; otherwise it is linked with a
# small driver that replays the seed corpus, and that replay runs as a test.
function(quor_add_fuzz)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(QUOR_FUZZ)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    if(F_CORPUS)
      file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-seeds)
      file(CREATE_LINK ${F_CORPUS} ${CMAKE_BINARY_DIR}/fuzz-seeds/${F_NAME} SYMBOLIC)
    endif()
  else()
    target_sources(${F_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
    if(QUOR_TESTS AND F_CORPUS)
      add_test(NAME ${F_NAME}_replay COMMAND ${F_NAME} ${F_CORPUS})
      set_tests_properties(${F_NAME}_replay PROPERTIES LABELS fuzz TIMEOUT 120)
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY QUOR_FUZZ_TARGETS ${F_NAME})
endfunction()

# quor_embed(target file symbol): links the bytes of `file` into `target`.
# Use it as:  #include "embedded/<symbol>.hpp"  ->  quor::embedded::<symbol>()
function(quor_embed target file symbol)
  get_filename_component(abs "${file}" ABSOLUTE)
  set(dir ${CMAKE_BINARY_DIR}/embedded_src)
  set(hpp ${dir}/embedded/${symbol}.hpp)
  set(cpp ${dir}/${symbol}.cpp)
  file(WRITE ${hpp}.in
"#pragma once
#include <cstdint>
#include <span>
namespace quor::embedded {
std::span<const std::uint8_t> ${symbol}();
}
")
  configure_file(${hpp}.in ${hpp} COPYONLY)
  file(WRITE ${cpp}.in
"#include \"embedded/${symbol}.hpp\"
// The bytes come in through the assembler, so a large picture costs nothing
// at compile time.
asm(\".section .rodata\\n\"
    \".balign 16\\n\"
    \"quor_embedded_${symbol}_begin:\\n\"
    \".incbin \\\"${abs}\\\"\\n\"
    \"quor_embedded_${symbol}_end:\\n\"
    \".byte 0\\n\"
    \".previous\\n\");
extern \"C\" const std::uint8_t quor_embedded_${symbol}_begin[];
extern \"C\" const std::uint8_t quor_embedded_${symbol}_end[];
namespace quor::embedded {
std::span<const std::uint8_t> ${symbol}() {
  return {quor_embedded_${symbol}_begin, quor_embedded_${symbol}_end};
}
}
")
  configure_file(${cpp}.in ${cpp} COPYONLY)
  set_source_files_properties(${cpp} PROPERTIES OBJECT_DEPENDS ${abs})
  target_sources(${target} PRIVATE ${cpp})
  target_include_directories(${target} PUBLIC ${dir})
endfunction()
