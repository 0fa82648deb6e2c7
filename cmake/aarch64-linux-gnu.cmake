# SPDX-License-Identifier: Apache-2.0
# Cross build for 64-bit Arm Linux with Debian's cross compiler, against the arm64 builds of
# liblog, libbase, GoogleTest, libseccomp and FFmpeg that Debian's multiarch packages install
# under /usr/lib/aarch64-linux-gnu: in a build root of the release (scripts/build-release), so
# that this machine's own packages stay as they are. Tests run under qemu-user, which loads the
# arm64 C library from the same multiarch tree.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

find_program(QUENDRA_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${QUENDRA_QEMU_AARCH64}")

# pkg-config reads the arm64 builds' .pc files (libseccomp's), from the same multiarch tree.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig:/usr/share/pkgconfig")
