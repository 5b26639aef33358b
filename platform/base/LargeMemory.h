#pragma once
// Large buffers (pictures of several megabytes) are best backed by the
// processor's large pages: the first touch of a fresh buffer then costs one
// fault every 2 MB instead of one every 4 KB, which on some machines takes
// longer than decoding into it. The advice is given before the buffer is first
// written; where the system does not follow it nothing changes.
#include <cstddef>

namespace platform {

// Advises large pages for the whole 2 MB blocks inside [data, data + size); small buffers are left alone.
void AdviseLargePages(void* data, size_t size);

}  // namespace platform
