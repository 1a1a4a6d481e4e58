# SPDX-License-Identifier: GPL-3.0-or-later
# The fuzz targets in the test build: each replays its seeds and the inputs of fixed findings
# once, with the build's sanitizers, as `tools/fuzz.sh --replay` does with clang and libFuzzer.
# The targets take their input apart with libFuzzer's header, which is all they need of it;
# it is copied alone, since clang's folder of headers would stand in for the compiler's own.
file(GLOB quenlar_fuzz_header /usr/lib/llvm-*/lib/clang/*/include/fuzzer/FuzzedDataProvider.h)
if(NOT quenlar_fuzz_header)
    message(FATAL_ERROR "FuzzedDataProvider.h not found: install libclang-rt-14-dev")
endif()
list(GET quenlar_fuzz_header 0 quenlar_fuzz_header)
configure_file(${quenlar_fuzz_header} ${CMAKE_CURRENT_BINARY_DIR}/fuzz_include/fuzzer/FuzzedDataProvider.h
               COPYONLY)

set(quenlar_fuzz_seeds ${CMAKE_CURRENT_BINARY_DIR}/fuzz_seeds)
add_test(NAME fuzz.seeds
         COMMAND python3 ${PROJECT_SOURCE_DIR}/tests/fuzz/make_seeds.py ${PROJECT_SOURCE_DIR}
                 ${quenlar_fuzz_seeds})
set_tests_properties(fuzz.seeds PROPERTIES FIXTURES_SETUP fuzz_seeds LABELS fuzz)

# quenlar_fuzz_replay(NAME [LIBRARY...]): NAME.cpp with the replaying main, and its test.
function(quenlar_fuzz_replay name)
    add_executable(${name}_replay ${PROJECT_SOURCE_DIR}/tests/fuzz/${name}.cpp
                                  ${PROJECT_SOURCE_DIR}/tests/fuzz/ReplayMain.cpp)
    target_include_directories(${name}_replay PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/fuzz_include)
    target_link_libraries(${name}_replay PRIVATE random_source test_support_core ${ARGN})
    set(inputs ${quenlar_fuzz_seeds}/${name})
    if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/tests/fuzz/regressions/${name})
        list(APPEND inputs ${PROJECT_SOURCE_DIR}/tests/fuzz/regressions/${name})
    endif()
    add_test(NAME fuzz.${name} COMMAND ${name}_replay ${inputs})
    set_tests_properties(fuzz.${name} PROPERTIES FIXTURES_REQUIRED fuzz_seeds LABELS fuzz
                                                 TIMEOUT 300)
endfunction()

quenlar_fuzz_replay(fuzz_reader)
quenlar_fuzz_replay(fuzz_hextext)
quenlar_fuzz_replay(fuzz_catalogue)
quenlar_fuzz_replay(fuzz_retry_after)
quenlar_fuzz_replay(fuzz_request_plan)
quenlar_fuzz_replay(fuzz_draw_options draw_tool)
