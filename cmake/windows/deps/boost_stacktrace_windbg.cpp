// Boost.Stacktrace has no libbacktrace on Windows: the component the project asks for is served
// by the Windows debugger-engine backend (windbg, as Boost builds it for MSVC), compiled from
// Boost's own headers.
#define BOOST_STACKTRACE_INTERNAL_BUILD_LIBS
#define BOOST_STACKTRACE_LINK
#include <boost/stacktrace/detail/frame_msvc.ipp>
#include <boost/stacktrace/safe_dump_to.hpp>
