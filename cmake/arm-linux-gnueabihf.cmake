# Cross-builds corvwait for 32-bit ARM with hardware floating point (armhf: Raspberry Pi OS
# 32-bit, Debian armhf) with Debian's g++-arm-linux-gnueabihf; qemu-arm (qemu-user) runs the
# tests.
#
#   cmake -S . -B build/armhf -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CORVWAIT_CROSS_TRIPLET arm-linux-gnueabihf)
set(CORVWAIT_QEMU qemu-arm)
set(CORVWAIT_DEB_ARCHITECTURE armhf)
# Without the notes that GCC 7.1 changed how some arguments are passed on 32-bit ARM: they
# matter only to code that links with objects of an older GCC, which nothing here does.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
