# The part that the Linux cross builds share (cmake/aarch64-linux-gnu.cmake and its like set
# CORVWAIT_CROSS_TRIPLET and CORVWAIT_QEMU, then include this): Debian's cross g++ of the
# triplet, its sysroot /usr/<triplet>, and qemu-user to run what the build made, so that CTest
# runs the unit tests under QEMU.
#
# With -DCORVWAIT_CROSS_STATIC=ON the programs are linked statically and QEMU runs them as
# they are. Without it (the packaged programs, linked against the target's shared libraries)
# QEMU is told the sysroot with -L, to find the dynamic loader and the libraries; -L then also
# redirects every absolute path that exists under the sysroot, such as / itself, so a test that
# looks at such a path sees the sysroot instead.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${CORVWAIT_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CORVWAIT_CROSS_TRIPLET}-g++)
set(CORVWAIT_CROSS_SYSROOT /usr/${CORVWAIT_CROSS_TRIPLET})

set(CMAKE_FIND_ROOT_PATH ${CORVWAIT_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

option(CORVWAIT_CROSS_STATIC "Link the programs statically, for running them under QEMU" OFF)
if(CORVWAIT_CROSS_STATIC)
  set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
endif()

find_program(CORVWAIT_QEMU_PROGRAM ${CORVWAIT_QEMU})
if(CORVWAIT_QEMU_PROGRAM)
  if(CORVWAIT_CROSS_STATIC)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CORVWAIT_QEMU_PROGRAM})
  else()
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CORVWAIT_QEMU_PROGRAM} -L ${CORVWAIT_CROSS_SYSROOT})
  endif()
endif()
