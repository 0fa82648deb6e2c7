# Installs the built project into a fresh prefix, then configures, builds and runs a client
# against that copy only, as a user of the package would.
#
#   cmake -DBUILD_DIR=<build> -DWORK_DIR=<scratch> -DCLIENT_DIR=<client sources>
#         -DGENERATOR=<generator> -DMAKE_PROGRAM=<program>
#         [-DTOOLCHAIN_FILE=<file>] [-DEMULATOR=<program>] -P InstallClient.cmake
#
# The client is configured with the project's own generator and build program, so it needs no
# other build tool on the machine.

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT result EQUAL 0)
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "${command} failed:\n${out}")
    endif()
    message("${out}")
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")

set(configure "${CMAKE_COMMAND}" -S "${CLIENT_DIR}" -B "${WORK_DIR}/client" -G "${GENERATOR}"
    "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" "-DCMAKE_PREFIX_PATH=${prefix}")
if(TOOLCHAIN_FILE)
    list(APPEND configure "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}")
endif()
run(${configure})
run("${CMAKE_COMMAND}" --build "${WORK_DIR}/client")
run(${EMULATOR} "${WORK_DIR}/client/client")
