// Whether this build runs under the sanitizers, which need memory and descriptors of their own:
// CORVWAIT_SANITIZED is defined then, for tests that set limits the sanitizers cannot live in.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define CORVWAIT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVWAIT_SANITIZED 1
#endif
#endif
