# SPDX-License-Identifier: Apache-2.0
# Installs the built project into a fresh prefix, then configures, builds and runs a client
# against that copy only, as a user of the package would.
#
#   cmake -DBUILD_DIR=<build> -DWORK_DIR=<scratch> -DCLIENT_DIR=<client sources>
#         -DGENERATOR=<generator> -DMAKE_PROGRAM=<program> -DCXX=<compiler>
#         -DBINDIR=<dir> -DLIBDIR=<dir> -DMANDIR=<dir> -DDATADIR=<dir> -DLIBEXECDIR=<dir>
#         [-DTOOL=ON [-DMEDIA=ON]] [-DTOOLCHAIN_FILE=<file>] [-DEMULATOR=<program>]
#         -P InstallClient.cmake
#
# The client is built twice: by CMake through the package, with the project's own generator and
# build program, and by make through quendra.pc. With TOOL, the installed quendra runs from the
# prefix, and its manual page and bash completion are where man and bash-completion look; with
# MEDIA too, probe starts its parser from the installed parser program, which finds its
# libraries from there.

include("${CMAKE_CURRENT_LIST_DIR}/Run.cmake")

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

set(make_dir "${WORK_DIR}/make-client")
file(MAKE_DIRECTORY "${make_dir}")
run("${CMAKE_COMMAND}" -E env "PKG_CONFIG_LIBDIR=${prefix}/${LIBDIR}/pkgconfig"
    make -C "${make_dir}" -f "${CLIENT_DIR}/Makefile" "CXX=${CXX}")
run(${EMULATOR} "${make_dir}/client")

if(TOOL)
    run(${EMULATOR} "${prefix}/${BINDIR}/quendra" mime WMV3)
    foreach(file "${MANDIR}/man1/quendra.1" "${DATADIR}/bash-completion/completions/quendra")
        if(NOT EXISTS "${prefix}/${file}")
            message(FATAL_ERROR "not installed: ${file}")
        endif()
    endforeach()
    run(bash -c "source \"$1\" && complete -p quendra" bash
        "${prefix}/${DATADIR}/bash-completion/completions/quendra")
endif()

# The manual page is no media: the parser's own answer for it says the parser ran. Not under an
# emulator, which cannot hold the parser's system-call filter.
if(TOOL AND MEDIA AND NOT EMULATOR)
    if(NOT EXISTS "${prefix}/${LIBEXECDIR}/quendra/quendra-parser")
        message(FATAL_ERROR "not installed: ${LIBEXECDIR}/quendra/quendra-parser")
    endif()
    execute_process(COMMAND "${prefix}/${BINDIR}/quendra" probe --json
                            "${prefix}/${MANDIR}/man1/quendra.1"
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT result EQUAL 1 OR NOT out MATCHES "\"error\":\"cannot probe: ")
        message(FATAL_ERROR "the installed probe did not run its parser (status ${result}):\n${out}")
    endif()
endif()
