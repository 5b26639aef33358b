#pragma once
#include <cstdint>

namespace platform {

// A window handle as the message layer hands it out; 0 is no window.
using WindowHandle = std::uintptr_t;

}  // namespace platform
