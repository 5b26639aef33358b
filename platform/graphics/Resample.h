#pragma once
// Scaling of 24-bit pictures with a separable Lanczos filter (three lobes),
// widened when reducing so that every source pixel contributes.
#include <QImage>
#include <QRect>

#include <cstdint>
#include <memory>

namespace platform::graphics {

// A new Format_RGB888 picture of exactly width x height; null for a null source, a side below 1 or
// when memory runs out. With threads above 1 a large result is made in as many bands of rows, each on
// a thread of its own: the same pixels, sooner, for a caller that has the cores to spare.
QImage ResampleRGB(const QImage& source, int width, int height, int threads = 1);

// The part `region` of ResampleRGB(source, width, height), computed alone: the
// same pixels as cutting them from the whole result, for a fraction of the work
// when only that part is shown. Null when the region lies outside the result.
QImage ResampleRGBRegion(const QImage& source, int width, int height, const QRect& region, int threads = 1);

// ResampleRGB for a picture that arrives row by row, top to bottom, as a decoder
// reads it: the same pixels, holding only the result and the few rows the filter
// spans at once instead of the whole source. Push every source row in order
// (3 bytes a pixel, R G B), then take the result. With a region, the result is
// that part of the scaled picture alone (as ResampleRGBRegion), and only its
// rows and columns are computed: a picture scaled to cover a box and cut to it
// costs the box, not the whole scaled picture.
class RowScaler {
public:
    RowScaler(int sourceWidth, int sourceHeight, int width, int height, const QRect& region = QRect());
    ~RowScaler();
    RowScaler(const RowScaler&) = delete;
    RowScaler& operator=(const RowScaler&) = delete;

    // What a scaler of these sizes holds while it works, in bytes (for the decode budget).
    static int64_t MemoryFor(int sourceWidth, int sourceHeight, int width, int height, const QRect& region = QRect());

    // False when a side is below 1, the region lies outside the result or memory
    // ran out; nothing is done then.
    bool Valid() const;
    // The next source row (sourceWidth x 3 bytes). False once every row is in or the scaler is not valid.
    bool Push(const uint8_t* row);
    // Every source row was pushed.
    bool Complete() const;
    // The result once complete; null before.
    QImage Result() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform::graphics
