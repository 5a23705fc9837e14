# Cross-building for 64-bit Arm on a Debian machine: Debian's cross
# compiler, arm64's libraries installed beside the machine's own (multiarch,
# scripts/install-deps.sh --cross), the machine's Qt code generators, and
# qemu-user to run what was built (tests, test discovery, build-time tools).
#   cmake -S . -B build-aarch64 --toolchain cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Multiarch: the target's libraries live under the machine's own root, in
# lib/aarch64-linux-gnu; programs are the machine's.
set(CMAKE_FIND_ROOT_PATH /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config would otherwise answer with the machine's own .pc files.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})

# moc, uic and rcc from the machine's Qt (qt6-base-dev-tools), of the same
# version as arm64's libraries.
set(QT_HOST_PATH /usr CACHE PATH "Qt for the build machine")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake
    CACHE PATH "Qt's CMake packages for the build machine")

# What was built runs on arm64's own loader and libraries (libc6:arm64 and
# the rest, multiarch under /). Not the cross toolchain's copies under
# /usr/aarch64-linux-gnu: with that prefix qemu 7.2 hangs in a forked
# child before it can exec, and the tests start helper programs.
find_program(ONDRELLE_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ONDRELLE_QEMU_AARCH64} -L /)

# The install tests read the version resource back out of the executable:
# with the binutils that know the target's format.
find_program(OBJCOPY aarch64-linux-gnu-objcopy REQUIRED)
