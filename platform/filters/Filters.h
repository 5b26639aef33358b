#pragma once
// The picture editor's filters on 24-bit RGB buffers (three bytes red, green,
// blue per pixel; rows Stride bytes apart). Each returns false for an empty or
// mismatched buffer and leaves it untouched then.
#include <cstdint>

namespace platform::filters {

struct RgbBuffer {
    uint8_t* Pixels = nullptr;
    int Width = 0;
    int Height = 0;
    int Stride = 0;
};

// Brightness and contrast from -1 to 1 (0 = unchanged), in place.
bool AdjustBrightnessContrast(const RgbBuffer& image, double brightness, double contrast);
// The same from input into output (same size); output may be input itself. One pass over both:
// no copy of the picture is made first.
bool AdjustBrightnessContrast(const RgbBuffer& input, const RgbBuffer& output, double brightness, double contrast);

// Blur and sharpen write output (same size); output may be input itself (in place).
// Their working memory is a few rows of the picture; tall pictures are shared out
// in bands of rows to the processors this thread may use.

// Gaussian blur of the given radius in pixels (sigma radius / 2).
bool GaussianBlur(const RgbBuffer& input, const RgbBuffer& output, double radius);

// Unsharp mask: amount in percent of the difference to a slightly blurred copy is added.
bool Sharpen(const RgbBuffer& input, const RgbBuffer& output, int amount);

// Turns the picture about its centre by angle degrees (clockwise on the screen) onto a canvas of
// canvasWidth x canvasHeight whose pixel centres are sampled bilinearly, the picture's centre at
// (centreX, centreY) of the canvas; canvas pixels outside the picture take the background (three
// bytes red, green, blue). Output receives the part of the canvas from (left, top) on, its own size;
// what of it lies beyond the canvas is background too. Rows are shared out in bands to the
// processors this thread may use; nothing but output is written.
struct Rotation {
    double Angle = 0;
    int CanvasWidth = 0, CanvasHeight = 0;
    double CentreX = 0, CentreY = 0;
    int Left = 0, Top = 0;
    uint8_t Background[3] = {255, 255, 255};
};
bool RotateBilinear(const RgbBuffer& input, const RgbBuffer& output, const Rotation& rotation);

// Red-eye reduction inside the rectangle [left, right) x [top, bottom), in place:
// sensitivity (0 to 100) widens what counts as a red pupil, strength (0 to 100,
// 50 and above replace fully) sets how far red is pulled to the other channels.
bool ApplyRedEye(const RgbBuffer& image, int left, int top, int right, int bottom, int sensitivity, int strength);

}  // namespace platform::filters
