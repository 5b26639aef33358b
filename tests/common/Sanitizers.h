#pragma once
// Whether the system's code under test runs with AddressSanitizer. The tests themselves are
// built without it, so they ask the running program rather than the compiler.
#include <dlfcn.h>

namespace testsupport {

// Freed memory waits in the sanitizer's quarantine and every allocation carries its shadow: the
// process's peak resident size then says nothing of what the code itself holds.
inline bool UnderAddressSanitizer() { return dlsym(RTLD_DEFAULT, "__asan_init") != nullptr; }

}  // namespace testsupport
