# SPDX-License-Identifier: Apache-2.0
# Debian builds liblog and libbase from the Android sources and installs them under
# /usr/lib/<multiarch>/android with headers under /usr/include/android. find_library searches the
# multiarch directory of the target (CMAKE_LIBRARY_ARCHITECTURE), so the same lines find the
# x86-64 libraries natively and the arm64 ones in a cross build.

function(quendra_import_android_library target name)
    find_library(QUENDRA_${name}_LIBRARY NAMES ${name} PATH_SUFFIXES android REQUIRED
                 NO_CMAKE_ENVIRONMENT_PATH NO_CMAKE_PATH)
    get_filename_component(_dir "${QUENDRA_${name}_LIBRARY}" DIRECTORY)
    add_library(${target} SHARED IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES
        IMPORTED_LOCATION "${QUENDRA_${name}_LIBRARY}"
        INTERFACE_INCLUDE_DIRECTORIES "${QUENDRA_ANDROID_INCLUDE_DIR}")
    set(QUENDRA_ANDROID_LIBRARY_DIR "${_dir}" CACHE INTERNAL "")
endfunction()

find_path(QUENDRA_ANDROID_INCLUDE_DIR NAMES log/log.h PATH_SUFFIXES android REQUIRED)
quendra_import_android_library(android::log log)
quendra_import_android_library(android::base base)
