# Install-time part of the zip (packaging.cmake): copies in every DLL that the programs and
# plugins installed so far import, and the DLLs those import, from FSEQ2WS2_DLL_FOLDERS (the
# dependencies' bin/, the mingw runtime), and strips them: Debian's mingw runtime keeps its debug
# information (libstdc++ is 23 MB with it, 2 without) and Qt's DLLs a symbol table that Windows
# never reads (Qt6Gui 12.4 MB, 8.8 without). A DLL found nowhere must be one of Windows' own,
# which Wine has too; any other stops the packing, since the zip would not start without it.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
file(GLOB programs "${root}/*.exe")
file(GLOB_RECURSE plugins "${root}/plugins/*.dll")

# Windows resolves DLL names without regard to case and CMake looks them up in lower case, which
# a Linux folder does not answer for Qt6Core.dll: the folders are offered through links with
# lower-case names, each taken back to its file's own name.
set(links "${root}.dll-links")
file(REMOVE_RECURSE "${links}")
set(folders)
set(index 0)
foreach(folder ${FSEQ2WS2_DLL_FOLDERS})
  math(EXPR index "${index} + 1")
  file(GLOB dlls "${folder}/*.dll")
  foreach(dll ${dlls})
    get_filename_component(name "${dll}" NAME)
    string(TOLOWER "${name}" lower)
    file(MAKE_DIRECTORY "${links}/${index}")
    file(CREATE_LINK "${dll}" "${links}/${index}/${lower}" SYMBOLIC)
  endforeach()
  list(APPEND folders "${links}/${index}")
endforeach()

set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND "${FSEQ2WS2_OBJDUMP}")
file(GET_RUNTIME_DEPENDENCIES
  EXECUTABLES ${programs}
  MODULES ${plugins}
  DIRECTORIES ${folders}
  # API sets name groups of Windows functions, not files.
  PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-"
  RESOLVED_DEPENDENCIES_VAR found
  UNRESOLVED_DEPENDENCIES_VAR system)

set(wine_dlls /usr/lib/x86_64-linux-gnu/wine/x86_64-windows)
foreach(dll ${system})
  if(IS_DIRECTORY "${wine_dlls}" AND NOT EXISTS "${wine_dlls}/${dll}")
    message(FATAL_ERROR "${dll}: imported, but neither built nor one of Windows' own DLLs")
  endif()
endforeach()
foreach(link ${found})
  file(REAL_PATH "${link}" dll)
  get_filename_component(name "${dll}" NAME)
  message(STATUS "Installing: ${root}/${name}")
  file(COPY_FILE "${dll}" "${root}/${name}")
  if(name MATCHES "^Qt6")
    execute_process(COMMAND "${FSEQ2WS2_STRIP}" "${root}/${name}" COMMAND_ERROR_IS_FATAL ANY)
  else()
    execute_process(COMMAND "${FSEQ2WS2_STRIP}" --strip-debug "${root}/${name}"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
foreach(plugin ${plugins})
  execute_process(COMMAND "${FSEQ2WS2_STRIP}" "${plugin}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(REMOVE_RECURSE "${links}")
