# SPDX-License-Identifier: Apache-2.0
# cmake --install: the library, its public header, a CMake package, so that a client needs only
# find_package(quendra) and quendra::quendra, and a pkg-config file for other build systems. The
# host stand-ins that the library needs at run time go to its private folder; they are never part
# of a device build.
include(CMakePackageConfigHelpers)

set(QUENDRA_PACKAGE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/quendra")

install(TARGETS quendra
    EXPORT quendraTargets
    LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
    FILE_SET HEADERS DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(TARGETS stagefright_foundation cutils
    EXPORT quendraTargets
    LIBRARY DESTINATION "${QUENDRA_INSTALL_PRIVATE_LIBDIR}")
install(EXPORT quendraTargets NAMESPACE quendra:: DESTINATION "${QUENDRA_PACKAGE_DIR}")

configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/package/quendraConfig.cmake.in"
    "${PROJECT_BINARY_DIR}/quendraConfig.cmake"
    INSTALL_DESTINATION "${QUENDRA_PACKAGE_DIR}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/quendraConfigVersion.cmake"
    COMPATIBILITY SameMajorVersion)
install(FILES
    "${PROJECT_BINARY_DIR}/quendraConfig.cmake"
    "${PROJECT_BINARY_DIR}/quendraConfigVersion.cmake"
    "${PROJECT_SOURCE_DIR}/cmake/AndroidHostLibraries.cmake"
    DESTINATION "${QUENDRA_PACKAGE_DIR}")

# A linker resolves libquendra.so's own dependencies at link time: -rpath-link in Libs shows it
# where they are, which a cross linker would not find from the library's RUNPATH.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    message(FATAL_ERROR "quendra.pc needs a CMAKE_INSTALL_LIBDIR relative to the prefix")
endif()
file(RELATIVE_PATH QUENDRA_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" QUENDRA_PC_TO_PREFIX "${QUENDRA_PC_TO_PREFIX}")
configure_file("${PROJECT_SOURCE_DIR}/cmake/package/quendra.pc.in"
    "${PROJECT_BINARY_DIR}/quendra.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/quendra.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
