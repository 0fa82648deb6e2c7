# SPDX-License-Identifier: Apache-2.0
# The list of what the booted test systems run (scripts/run-system-tests): the test programs,
# each with the GoogleTest filter of what can run there, and the files they read at run time.
# The programs run from the paths they have here, so the paths compiled into them hold there too.

# Puts test program |name| on the list, with |filter| ("" runs all of its tests). The systems run
# as many programs at once as they have processors; a program given FIRST (one of the longest
# there) starts before the others, split into as many runs as there are processors, each of its
# own share of the program's tests (GoogleTest's sharding).
function(quendra_add_system_test name filter)
    cmake_parse_arguments(ARG "FIRST" "" "" ${ARGN})
    if(filter STREQUAL "")
        set(filter "*")
    endif()
    set(entry "program $<TARGET_FILE:${name}> ${filter}")
    if(ARG_FIRST)
        string(APPEND entry " first")
    endif()
    set_property(GLOBAL APPEND PROPERTY QUENDRA_SYSTEM_TESTS "${entry}")
endfunction()

# Puts |command| (a program and its arguments) on the list of what the systems run before the test
# programs, as ctest runs a fixture's setup: the media that a program reads, say.
function(quendra_add_system_setup command)
    set_property(GLOBAL APPEND PROPERTY QUENDRA_SYSTEM_TESTS "setup ${command}")
endfunction()

# Puts a file that a listed program reads, or runs, on the list.
function(quendra_add_system_file path)
    set_property(GLOBAL APPEND PROPERTY QUENDRA_SYSTEM_TESTS "file ${path}")
endfunction()

# Writes the list to |output|, one entry a line, once every program is known.
function(quendra_write_system_tests output)
    get_property(entries GLOBAL PROPERTY QUENDRA_SYSTEM_TESTS)
    list(JOIN entries "\n" content)
    file(GENERATE OUTPUT "${output}" CONTENT "${content}\n")
endfunction()

# Where a cross build's tests run the tool through the emulator: the booted system has the init
# there, which runs the tool natively.
function(quendra_add_system_emulator path)
    set_property(GLOBAL APPEND PROPERTY QUENDRA_SYSTEM_TESTS "emulator ${path}")
endfunction()
