#pragma once
// Whether this test binary runs under AddressSanitizer, whose shadow memory and quarantine
// make memory figures and address-space limits mean something else.
namespace fseq2ws2::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool under_asan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool under_asan = true;
#else
inline constexpr bool under_asan = false;
#endif
#else
inline constexpr bool under_asan = false;
#endif

}  // namespace fseq2ws2::testing
