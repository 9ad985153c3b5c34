# Only what fseq2ws2 asks of Boost: the headers and a stack-trace backend for Windows.
set(_root "${CMAKE_CURRENT_LIST_DIR}/../../..")
if(NOT TARGET Boost::headers)
  add_library(Boost::headers INTERFACE IMPORTED)
  set_target_properties(Boost::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_root}/include")
endif()
if(NOT TARGET Boost::stacktrace_backtrace)
  add_library(Boost::stacktrace_backtrace STATIC IMPORTED)
  set_target_properties(Boost::stacktrace_backtrace PROPERTIES
    IMPORTED_LOCATION "${_root}/lib/libboost_stacktrace_windbg.a"
    INTERFACE_LINK_LIBRARIES "Boost::headers;ole32;dbgeng")
endif()
set(Boost_stacktrace_backtrace_FOUND TRUE)
set(Boost_FOUND TRUE)
set(Boost_VERSION 1.74.0)
