# Cross-build for 64-bit Windows with Debian's mingw-w64 (the -posix variant, whose libstdc++
# has std::thread on winpthreads). Libraries are looked up only in the mingw sysroot and in the
# folder the Windows script fills with what it built for the target, never on the host.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(DEFINED ENV{FSEQ2WS2_WINDOWS_DEPS})
  set(_fseq2ws2_deps "$ENV{FSEQ2WS2_WINDOWS_DEPS}")
else()
  get_filename_component(_fseq2ws2_deps "${CMAKE_CURRENT_LIST_DIR}/../build-windows/deps" ABSOLUTE)
endif()
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${_fseq2ws2_deps}")
list(APPEND CMAKE_PREFIX_PATH "${_fseq2ws2_deps}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Lets CMake (test discovery, ctest) start the programs it built.
find_program(FSEQ2WS2_WINE NAMES wine wine64)
if(FSEQ2WS2_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${FSEQ2WS2_WINE}")
endif()
