# Cross-builds corvwait for IBM Z (s390x) with Debian's g++-s390x-linux-gnu; qemu-s390x
# (qemu-user) runs the tests. No board runs there: it is the big-endian target that shows that
# no result depends on the byte order of a word.
#
#   cmake -S . -B build/s390x -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CORVWAIT_CROSS_TRIPLET s390x-linux-gnu)
set(CORVWAIT_QEMU qemu-s390x)
set(CORVWAIT_DEB_ARCHITECTURE s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
