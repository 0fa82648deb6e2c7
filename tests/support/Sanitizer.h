// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace quendra_test {

// Whether this program was built with AddressSanitizer or ThreadSanitizer, whose runtimes need
// what the sandbox otherwise refuses and what some limits leave no room for.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizer = true;
#else
constexpr bool kSanitizer = false;
#endif
#else
constexpr bool kSanitizer = false;
#endif

}  // namespace quendra_test
