# The Windows zip: `cpack` in the build folder writes fseq2ws2-windows.zip, a folder of that name
# holding the programs, every DLL they load that Windows itself does not have (found from their
# imports at packing time, runtime_dlls.cmake), for the window Qt's platform and style plugins,
# qt.conf, Qt's Russian texts and the fonts it asks for, and the licences of all of it. Nothing
# is installed: the folder is unpacked anywhere and run from there.
#
# Only the zip's own component is packed; the other install rules (the Linux layout of bin/ and
# share/) stay out of it.
set(zip windows_zip)
set(deps "${FSEQ2WS2_WINDOWS_DEPS}")
set(programs fseq2ws2-cli)
if(TARGET fseq2ws2)
  list(APPEND programs fseq2ws2)
endif()
install(TARGETS ${programs} RUNTIME DESTINATION . COMPONENT ${zip})

if(TARGET fseq2ws2)
  # Qt loads the Windows platform plugin (without it no window opens) and the native style at run
  # time, finds both and its translations through qt.conf, and draws text only with a font it can
  # find, which a bare system may not have: the families the window asks for after Segoe UI and
  # Consolas, in the styles it uses.
  install(FILES "${deps}/plugins/platforms/qwindows.dll" DESTINATION plugins/platforms
          COMPONENT ${zip})
  install(FILES "${deps}/plugins/styles/qwindowsvistastyle.dll" DESTINATION plugins/styles
          COMPONENT ${zip})
  file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/qt.conf" CONTENT "[Paths]\nPrefix = .\n"
       NEWLINE_STYLE CRLF)
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/qt.conf" DESTINATION . COMPONENT ${zip})
  install(FILES /usr/share/qt6/translations/qtbase_ru.qm DESTINATION translations COMPONENT ${zip})
  install(FILES /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
                /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
                /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
          DESTINATION fonts COMPONENT ${zip})
  install(FILES /usr/share/doc/fonts-dejavu-core/copyright DESTINATION licenses
          RENAME dejavu-fonts.txt COMPONENT ${zip})
  install(FILES "${deps}/licenses/qt-LGPL-3.0.txt" "${deps}/licenses/qt-GPL-3.0.txt"
                "${deps}/licenses/qt-source.txt" DESTINATION licenses COMPONENT ${zip})
endif()
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_SOURCE_DIR}/THIRD_PARTY.md" DESTINATION .
        COMPONENT ${zip})
foreach(name zstd expat libpng zlib fmt cli11 boost gcc-runtime mingw-w64)
  install(FILES "${deps}/licenses/${name}.txt" DESTINATION licenses COMPONENT ${zip})
endforeach()

# Last, over what was installed above: the DLLs the programs and plugins import.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                OUTPUT_VARIABLE gcc_libs OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(gcc_libs "${gcc_libs}" DIRECTORY)
install(CODE "
  set(FSEQ2WS2_DLL_FOLDERS [[${deps}/bin;${gcc_libs};/usr/x86_64-w64-mingw32/lib;/usr/x86_64-w64-mingw32/bin]])
  set(FSEQ2WS2_OBJDUMP [[${CMAKE_OBJDUMP}]])
  set(FSEQ2WS2_STRIP [[${CMAKE_STRIP}]])
  include([[${CMAKE_CURRENT_LIST_DIR}/runtime_dlls.cmake]])
" COMPONENT ${zip})

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME fseq2ws2)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME fseq2ws2-windows)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${zip})
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
# The programs lose their symbol tables (runtime_dlls.cmake strips the DLLs).
set(CPACK_STRIP_FILES ON)
include(CPack)

# The zip's own test: packs it from this build folder in a temporary folder, unpacks it and runs
# what it holds under Wine, without the build's WINEPATH: the demo show, also under a Cyrillic
# name, must convert to the bytes the Linux console tool (FSEQ2WS2_LINUX_CLI) writes, its Russian
# messages must reach the console as UTF-8, and the window must open and convert the demo show.
set(FSEQ2WS2_LINUX_CLI "" CACHE FILEPATH "The Linux build's fseq2ws2-cli, for the zip's test")
if(FSEQ2WS2_BUILD_TESTS AND FSEQ2WS2_WINE)
  if(EXISTS "${FSEQ2WS2_LINUX_CLI}")
    get_filename_component(wine_state "${deps}" DIRECTORY)
    add_test(NAME windows_zip
             COMMAND bash ${PROJECT_SOURCE_DIR}/tests/package/windows_zip_test.sh
                     ${CMAKE_BINARY_DIR} ${FSEQ2WS2_LINUX_CLI} ${wine_state})
    # The window's first start in a new Wine prefix scans its fonts, which can take minutes.
    set_tests_properties(windows_zip PROPERTIES TIMEOUT 900)
  else()
    message(STATUS "No windows_zip test: FSEQ2WS2_LINUX_CLI names no Linux fseq2ws2-cli")
  endif()
endif()
