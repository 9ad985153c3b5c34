# Cross-build for 64-bit Windows with Debian's mingw-w64 (the -posix variant, whose libstdc++
# has std::thread on winpthreads). Libraries are looked up only in the mingw sysroot and in the
# folder the dependency build (deps/CMakeLists.txt) fills, never on the host: FSEQ2WS2_WINDOWS_DEPS
# in the environment, else build-windows/deps. The programs built run under Wine (wine-run).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(DEFINED ENV{FSEQ2WS2_WINDOWS_DEPS})
  set(FSEQ2WS2_WINDOWS_DEPS "$ENV{FSEQ2WS2_WINDOWS_DEPS}")
else()
  get_filename_component(FSEQ2WS2_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../../build-windows/deps"
                         ABSOLUTE)
endif()
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${FSEQ2WS2_WINDOWS_DEPS}")
list(APPEND CMAKE_PREFIX_PATH "${FSEQ2WS2_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Lets CMake (test discovery, ctest) start the programs it built: Wine, in prefixes kept beside
# the dependencies (build-windows/wine ...), with the DLLs found where they were built.
find_program(FSEQ2WS2_WINE NAMES wine wine64)
if(FSEQ2WS2_WINE)
  get_filename_component(_fseq2ws2_wine_state "${FSEQ2WS2_WINDOWS_DEPS}" DIRECTORY)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      "${CMAKE_CURRENT_LIST_DIR}/wine-run;${_fseq2ws2_wine_state};${FSEQ2WS2_WINDOWS_DEPS}")
endif()
