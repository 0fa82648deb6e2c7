# SPDX-License-Identifier: Apache-2.0
# Fails when the libquendra module in Android.bp lists other sources or another export map than
# the CMake build uses, so the platform build and the host build cannot drift apart, or when it
# builds anything but the 64-bit library.
#
#   cmake -DANDROID_BP=<file> "-DSOURCES=<a;b;...>" -DEXPORT_MAP=<file> -P CheckAndroidBpSources.cmake
#
# SOURCES and EXPORT_MAP are paths relative to the project's root, as Android.bp gives them.

file(READ "${ANDROID_BP}" bp)
string(REGEX MATCH "name: \"libquendra\"[^}]*" module "${bp}")
if(NOT module)
    message(FATAL_ERROR "no libquendra module in ${ANDROID_BP}")
endif()
string(REGEX MATCH "srcs: \\[[^]]*\\]" srcs_block "${module}")
string(REGEX MATCHALL "\"[^\"]+\"" bp_sources "${srcs_block}")
list(TRANSFORM bp_sources REPLACE "\"" "")
list(SORT bp_sources)

set(cmake_sources ${SOURCES})
list(FILTER cmake_sources INCLUDE REGEX "\\.(c|cc|cpp)$")
list(SORT cmake_sources)

if(NOT bp_sources STREQUAL cmake_sources)
    message(FATAL_ERROR "library sources differ\n  Android.bp: ${bp_sources}\n  CMake:      ${cmake_sources}")
endif()
string(REGEX MATCH "version_script: \"([^\"]+)\"" _ "${module}")
if(NOT CMAKE_MATCH_1 STREQUAL EXPORT_MAP)
    message(FATAL_ERROR "export maps differ\n  Android.bp: ${CMAKE_MATCH_1}\n  CMake:      ${EXPORT_MAP}")
endif()

# The target is a 64-bit Arm library: a device with a 32-bit second architecture must not get a
# 32-bit copy as well.
string(REGEX MATCH "compile_multilib: \"([^\"]+)\"" _ "${module}")
if(NOT CMAKE_MATCH_1 STREQUAL "64")
    message(FATAL_ERROR "Android.bp builds libquendra for \"${CMAKE_MATCH_1}\" (expected compile_multilib: \"64\")")
endif()

list(LENGTH bp_sources count)
message(STATUS "Android.bp and CMake list the same ${count} library sources and ${EXPORT_MAP}")
