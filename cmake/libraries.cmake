# What every library of the program gets, called from the library's own CMakeLists.txt.
#
# Under FSEQ2WS2_FUZZ the code under test gets coverage instrumentation and both sanitizers; only
# the fuzz targets themselves link libFuzzer's main. Anything else linking these libraries (the
# console tool) gets the sanitizer runtimes, which also answer the coverage hooks.
set(FSEQ2WS2_FUZZ_SANITIZERS
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)

function(fseq2ws2_library_options target)
  if(FSEQ2WS2_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link ${FSEQ2WS2_FUZZ_SANITIZERS})
    target_link_options(${target} INTERFACE -fsanitize=address,undefined)
  endif()
endfunction()
