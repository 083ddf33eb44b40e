# Cross-builds corvwait.exe for 64-bit Windows with Debian's mingw-w64 (the -posix g++, whose
# C++ runtime has std::thread and friends), linked statically so that the program is the one
# file a sysop copies; Wine runs the tests.
#
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CORVWAIT_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CORVWAIT_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CORVWAIT_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${CORVWAIT_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${CORVWAIT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No runtime DLLs beside the program.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(CORVWAIT_WINE NAMES wine wine64)
if(CORVWAIT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CORVWAIT_WINE})
endif()
