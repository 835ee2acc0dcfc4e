# Cross build for 64-bit Arm Linux with Debian's cross compiler, against the
# arm64 multiarch packages (liblog, GoogleTest, ...) installed beside the
# native ones. Programs built here run under qemu-aarch64, so ctest runs the
# whole suite on emulated Arm.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Multiarch: libraries and package configs live under
# /usr/lib/aarch64-linux-gnu, headers in the shared /usr/include.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# pkg-config answers for the arm64 packages, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# libc6:arm64 puts the Arm dynamic loader at /lib/ld-linux-aarch64.so.1 and
# registers /lib/aarch64-linux-gnu with ld.so, so the emulator needs no
# separate sysroot.
find_program(ZUB_CAL_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZUB_CAL_QEMU_AARCH64})
