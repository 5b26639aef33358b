#pragma once
// Damaged picture files: a JPEG or PNG cut off before its end (a copy broken off,
// a card pulled too early) still decodes in part, and the rest comes out grey.
// The check reads the file's structure, not its pixels.
#include <string>

namespace platform::graphics {

// A JPEG whose scan data is not followed by its end marker, or a PNG without its
// end chunk. False for a whole file, a missing one and other formats. The answer
// is kept for the file as it is (a changed file is checked again); any thread.
bool IsDamagedPicture(const std::string& file);

}  // namespace platform::graphics
