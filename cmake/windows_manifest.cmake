# fseq2ws2_windows_manifest(TARGET DESCRIPTION): on Windows, embeds the application manifest
# (cmake/fseq2ws2.manifest.in) in the program TARGET through a resource script for the
# resource compiler (mingw's windres). Elsewhere nothing. Included from the top folder, where the
# resource compiler's language has to be enabled.
if(WIN32)
  enable_language(RC)
endif()

function(fseq2ws2_windows_manifest target description)
  if(NOT WIN32)
    return()
  endif()
  set(FSEQ2WS2_MANIFEST_NAME ${target})
  set(FSEQ2WS2_MANIFEST_DESCRIPTION "${description}")
  set(manifest "${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest")
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}-manifest.rc")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/fseq2ws2.manifest.in" "${manifest}" @ONLY)
  # 1 is the program's own manifest (CREATEPROCESS_MANIFEST_RESOURCE_ID), 24 is RT_MANIFEST.
  file(CONFIGURE OUTPUT "${script}" CONTENT "1 24 \"${manifest}\"\n")
  target_sources(${target} PRIVATE "${script}")
  # The script names the manifest by path, which the resource compiler does not follow by itself.
  set_source_files_properties("${script}" PROPERTIES OBJECT_DEPENDS "${manifest}")
endfunction()
