# Cross-builds corvwait for 64-bit ARM (arm64: Raspberry Pi OS 64-bit, Debian arm64) with
# Debian's g++-aarch64-linux-gnu; qemu-aarch64 (qemu-user) runs the tests.
#
#   cmake -S . -B build/arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CORVWAIT_CROSS_TRIPLET aarch64-linux-gnu)
set(CORVWAIT_QEMU qemu-aarch64)
set(CORVWAIT_DEB_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
