# Cross-compiling for 64-bit Windows with Debian's mingw-w64. The -posix compilers are needed:
# their C++ library has std::thread and std::mutex. The test programs run under wine, so ctest
# runs them unchanged.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MORL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MORL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MORL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MORL_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${MORL_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${MORL_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers come from the mingw sysroot and the folders given in CMAKE_PREFIX_PATH
# (the Windows builds of the dependencies); programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${MORL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program is linked statically, so it needs none of the compiler's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(MORL_WINE NAMES wine64 wine)
if(MORL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MORL_WINE})
endif()

# The Windows builds of the dependencies (scripts/windows-deps) are searched like the sysroot.
if(DEFINED MORL_WIN64_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${MORL_WIN64_DEPS})
endif()
