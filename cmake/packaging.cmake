# The Debian package: `cmake --build build --target package` (or `cpack` in the build folder)
# writes fseq2ws2_<version>_<arch>.deb with both programs and the desktop integration.
include(GNUInstallDirs)

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
install(FILES ${PROJECT_SOURCE_DIR}/THIRD_PARTY.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fseq2ws2)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The fseq2ws2 authors <fseq2ws2@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "FSEQ to WS2 converter for ESP32/ESP8266 LED controllers")
set(CPACK_PACKAGE_DESCRIPTION
    "Turns xLights light-show sequences (.fseq) into WS2 files: a 256-colour palette and one \
palette index per LED per frame, played by ESP32 and ESP8266 controllers. Ships the window \
(fseq2ws2) and the console tool (fseq2ws2-cli).")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Staged through DESTDIR, which tells the window's install rule to leave the desktop caches alone:
# they belong to the system, not to the package.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from what the binaries really link, so apt pulls Qt, zstd, expat and the rest.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window asks for these families by name; without them it falls back to whatever is there.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, fonts-noto-color-emoji")
# No maintainer scripts: the menu, MIME and icon caches are refreshed by the file triggers of
# desktop-file-utils, shared-mime-info and hicolor-icon-theme when this package adds or removes
# files under their folders.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)

# The package's own test: builds it from this build folder in a temporary folder (a few seconds),
# so it needs both programs and the Debian tools CPack uses; sanitizer builds are not packaged.
find_program(FSEQ2WS2_DPKG_DEB dpkg-deb)
find_program(FSEQ2WS2_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(FSEQ2WS2_BUILD_TESTS AND TARGET fseq2ws2 AND TARGET fseq2ws2-cli AND NOT FSEQ2WS2_SANITIZE
   AND FSEQ2WS2_DPKG_DEB AND FSEQ2WS2_DPKG_SHLIBDEPS)
  add_test(NAME deb_package
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/package/deb_test.sh ${CMAKE_BINARY_DIR}
                   ${PROJECT_VERSION})
endif()
