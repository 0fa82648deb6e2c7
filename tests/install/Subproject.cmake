# SPDX-License-Identifier: Apache-2.0
# How the tree configures where it is not alone, or not all is installed:
#
#   cmake -DSOURCE_DIR=<tree> -DWORK_DIR=<scratch> -DGENERATOR=<generator>
#         -DMAKE_PROGRAM=<program> [-DTOOLCHAIN_FILE=<file>] [-DEMULATOR=<program>]
#         -P Subproject.cmake
#
# 1. A parent project adds the tree with add_subdirectory: with GoogleTest, Google Benchmark,
#    CLI11, nlohmann-json and pkg-config all made unfindable, it still configures, builds and
#    runs a client of the library.
# 2. The tree itself, configured with no Google Benchmark: the tool and the tests are still
#    there, and the benchmarks are not.

include("${CMAKE_CURRENT_LIST_DIR}/Run.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
set(common -G "${GENERATOR}" "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
if(TOOLCHAIN_FILE)
    list(APPEND common "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}")
endif()
set(unfindable)
foreach(package GTest benchmark CLI11 nlohmann_json PkgConfig)
    list(APPEND unfindable "-DCMAKE_DISABLE_FIND_PACKAGE_${package}=ON")
endforeach()

run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}/tests/install/parent" -B "${WORK_DIR}/parent"
    ${common} "-DQUENDRA_SOURCE_DIR=${SOURCE_DIR}" ${unfindable})
run("${CMAKE_COMMAND}" --build "${WORK_DIR}/parent")
run(${EMULATOR} "${WORK_DIR}/parent/client")

run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/alone" ${common}
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
if(NOT RUN_OUTPUT MATCHES "Google Benchmark not found")
    message(FATAL_ERROR "the configure did not say the benchmarks are left out:\n${RUN_OUTPUT}")
endif()
if(EXISTS "${WORK_DIR}/alone/bench")
    message(FATAL_ERROR "benchmarks configured with no Google Benchmark")
endif()
# Not built, each test program stands for its tests in ctest's list as one entry.
run("${CMAKE_CTEST_COMMAND}" --test-dir "${WORK_DIR}/alone" -N)
foreach(test codec_id_test tool_test)
    if(NOT RUN_OUTPUT MATCHES "Test +#[0-9]+: ${test}_NOT_BUILT\n")
        message(FATAL_ERROR "${test} is missing from a build with no Google Benchmark:\n${RUN_OUTPUT}")
    endif()
endforeach()
