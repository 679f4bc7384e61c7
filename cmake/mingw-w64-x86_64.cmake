# Cross-compiles kodrik.exe for 64-bit Windows with Debian's MinGW-w64
# (package g++-mingw-w64-x86-64). The firmware image is still built by SDCC on
# the build machine; only the host program is compiled for Windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KODRIK_MINGW_PREFIX x86_64-w64-mingw32)
# The posix thread model flavour is what Debian installs as the default g++;
# either flavour builds kodrik, which uses no threads.
find_program(CMAKE_C_COMPILER NAMES ${KODRIK_MINGW_PREFIX}-gcc-posix ${KODRIK_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${KODRIK_MINGW_PREFIX}-g++-posix ${KODRIK_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${KODRIK_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KODRIK_MINGW_PREFIX})
# Programs (sdcc, makebin) come from the build machine; libraries and headers
# only from the Windows sysroot.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A console program that needs no MinGW runtime DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
