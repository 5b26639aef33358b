#pragma once
// Colour profiles (ICC) of pictures, and the pixels a profile describes turned
// into sRGB: what a lab takes a file without a profile to be in, and what every
// picture without a profile is taken to be in here as well.
#include <cstdint>
#include <memory>
#include <string>

namespace platform::colour {

// What pixels a profile describes, by its header.
enum class TProfilePixels { None, Rgb, Grey, Cmyk, Other };

// None for data that is no readable profile.
TProfilePixels ProfilePixels(const std::string& profile);

// What a row handed to TToSrgb holds.
enum class TRowPixels {
    Rgb,          // three bytes a pixel: red, green, blue
    GreyAsRgb,    // three bytes a pixel, all three the grey value (as the decoders give grey)
    Cmyk,         // four bytes a pixel, 0 = no ink
    CmykInverted  // four bytes a pixel, 255 = no ink (as written with the Adobe marker)
};

// Turns rows of pixels in the colours of one profile into sRGB (perceptual
// intent with black point compensation). Made once for a picture; Convert may
// be called from several threads at once.
class TToSrgb {
public:
    // Not Valid when the profile cannot be read or does not describe such rows
    // (an RGB profile for grey rows, a grey one for CMYK).
    TToSrgb(const std::string& profile, TRowPixels rows);
    ~TToSrgb();
    TToSrgb(const TToSrgb&) = delete;
    TToSrgb& operator=(const TToSrgb&) = delete;

    bool Valid() const;
    // pixels of the input rows (3 or 4 bytes each) into three bytes of sRGB each;
    // out may be in itself for three-byte rows.
    void Convert(const uint8_t* in, uint8_t* out, int pixels) const;

private:
    struct TState;
    std::unique_ptr<TState> state_;
};

// The conversion of a profile's rows, made once and shared: making one for a printer's
// profile takes tens of milliseconds, and the pictures of a folder mostly share theirs,
// so the last few are kept. Null when the profile describes other rows or cannot be read.
std::shared_ptr<const TToSrgb> SharedToSrgb(const std::string& profile, TRowPixels rows);

}  // namespace platform::colour
