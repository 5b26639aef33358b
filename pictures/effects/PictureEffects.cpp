// The picture editor's own effects on 24-bit pictures, in place. Pixels are
// Format_RGB888: the bytes of a pixel are red, green, blue; rows are
// bytesPerLine() apart. The long effects split the rows over the cores.
#include "core/DebugUtils.h"
#include "pictures/ImageUtilsImpl.h"
#include "pictures/effects/EffectMath.h"

#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr int R = 0, G = 1, B = 2;  // channel offsets within a pixel

bool Usable(const QImage& gp) { return !gp.isNull() && gp.format() == QImage::Format_RGB888; }

// The products of the grey formulas, so that a pixel costs three look-ups and
// the sums come out exactly as the formulas compute them.
struct GreyTables {
    std::array<double, 256> Red, Green, Blue;
    GreyTables() {
        for (int v = 0; v < 256; ++v) {
            Red[v] = 0.299 * v;
            Green[v] = 0.587 * v;
            Blue[v] = 0.114 * v;
        }
    }
};
const GreyTables& Grey() {
    static const GreyTables tables;
    return tables;
}

// Black and white: Round(0.114 blue + 0.587 green + 0.299 red).
inline uint8_t GreyOf(const uint8_t* px, const GreyTables& t) {
    return EffectClamp(EffectRound(t.Blue[px[B]] + t.Green[px[G]] + t.Red[px[R]]));
}

}  // namespace

bool TImageUtilsGDIPlus::InvertGP(QImage& gp) {
    if (!Usable(gp))
        return false;
    try {
        const int w = gp.width(), h = gp.height();
        uchar* bits = gp.bits();
        const qsizetype stride = gp.bytesPerLine();
        ForEffectBands(h, 3 * int64_t(w), [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                uint8_t* row = bits + y * stride;
                for (int i = 0; i < 3 * w; ++i)
                    row[i] = static_cast<uint8_t>(255 - row[i]);
            }
        });
        return true;
    } catch (...) {
        return false;
    }
}

bool TImageUtilsGDIPlus::GrayscaleGP(QImage& gp) {
    if (!Usable(gp))
        return false;
    try {
        const GreyTables& t = Grey();
        const int w = gp.width(), h = gp.height();
        uchar* bits = gp.bits();
        const qsizetype stride = gp.bytesPerLine();
        ForEffectBands(h, w, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                uint8_t* px = bits + y * stride;
                for (int x = 0; x < w; ++x, px += 3)
                    px[R] = px[G] = px[B] = GreyOf(px, t);
            }
        });
        return true;
    } catch (...) {
        return false;
    }
}

bool TImageUtilsGDIPlus::ColorizeGP(QImage& gp, uint8_t hue, uint8_t saturation) {
    if (!Usable(gp))
        return false;
    try {
        std::array<std::array<uint8_t, 3>, 256> table;
        for (int l = 0; l < 256; ++l)
            HSLBytesToRGB(hue, saturation, static_cast<uint8_t>(l), table[l][R], table[l][G], table[l][B]);
        const GreyTables& t = Grey();
        const int w = gp.width(), h = gp.height();
        uchar* bits = gp.bits();
        const qsizetype stride = gp.bytesPerLine();
        ForEffectBands(h, w, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                uint8_t* px = bits + y * stride;
                for (int x = 0; x < w; ++x, px += 3) {
                    // Round(0.299 red + 0.587 green + 0.114 blue), clamped.
                    const int g = EffectClamp(EffectRound(t.Red[px[R]] + t.Green[px[G]] + t.Blue[px[B]]));
                    px[R] = table[g][R];
                    px[G] = table[g][G];
                    px[B] = table[g][B];
                }
            }
        });
        return true;
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------- colour run

namespace {

// Rows [y0, y1) of the median of src into dst. The window slides along each
// row, one column of the square leaving and one coming in, over a histogram
// per channel. With each histogram goes its median m and the count of window
// values below it, so that the median is the value m with
// below <= rank < below + count[m]; it moves only a few levels per pixel.
bool MedianRows(const QImage& src, uchar* dstBits, qsizetype dstStride, int radius, int y0, int y1,
                TEffectProgressCounter& progress) {
    const int w = src.width(), h = src.height(), n = 2 * radius + 1;
    const int32_t rank = n * n / 2;
    const uchar* bits = src.constBits();
    const qsizetype stride = src.bytesPerLine();
    // Byte offset of column x + radius + 1, the columns beyond the edges taking the edge pixel.
    std::vector<int> column(size_t(w) + 2 * radius + 2);
    for (size_t i = 0; i < column.size(); ++i)
        column[i] = 3 * std::clamp(int(i) - radius - 1, 0, w - 1);
    const int* col = column.data() + radius + 1;
    std::vector<const uint8_t*> rows(n);
    // Kept apart from the running values below so that the compiler can hold
    // those in registers: a store into a count cannot change them.
    std::vector<int32_t> counts(3 * 256);
    int32_t* const cr = counts.data();
    int32_t* const cg = cr + 256;
    int32_t* const cb = cg + 256;
    for (int y = y0; y < y1; ++y) {
        for (int i = 0; i < n; ++i)
            rows[i] = bits + std::clamp(y - radius + i, 0, h - 1) * stride;
        std::fill(counts.begin(), counts.end(), 0);
        for (int dx = -radius; dx <= radius; ++dx)
            for (int i = 0; i < n; ++i) {
                const uint8_t* px = rows[i] + col[dx];
                ++cr[px[R]];
                ++cg[px[G]];
                ++cb[px[B]];
            }
        int mr = 0, mg = 0, mb = 0;         // medians
        int32_t br = 0, bg = 0, bb = 0;     // window values below them
        const auto find = [rank](const int32_t* c, int& m, int32_t& below) {
            while (below > rank)
                below -= c[--m];
            while (below + c[m] <= rank)
                below += c[m++];
        };
        uint8_t* out = dstBits + y * dstStride;
        for (int x = 0; x < w; ++x, out += 3) {
            find(cr, mr, br);
            find(cg, mg, bg);
            find(cb, mb, bb);
            out[R] = static_cast<uint8_t>(mr);
            out[G] = static_cast<uint8_t>(mg);
            out[B] = static_cast<uint8_t>(mb);
            if (x + 1 == w)
                break;
            const int leaving = col[x - radius], entering = col[x + radius + 1];
            if (leaving == entering)
                continue;
            for (int i = 0; i < n; ++i) {
                const uint8_t* a = rows[i] + leaving;
                const uint8_t* b = rows[i] + entering;
                const int ar = a[R], ag = a[G], ab = a[B], er = b[R], eg = b[G], eb = b[B];
                --cr[ar];
                --cg[ag];
                --cb[ab];
                ++cr[er];
                ++cg[eg];
                ++cb[eb];
                br += (er < mr) - (ar < mr);
                bg += (eg < mg) - (ag < mg);
                bb += (eb < mb) - (ab < mb);
            }
        }
        if (!progress.Add(w))
            return false;
    }
    return true;
}

}  // namespace

bool TImageUtilsGDIPlus::MedianFilterGP(QImage& gp, int radius, TEffectCallback callback, void* owner) {
    if (!Usable(gp) || radius < 0)
        return false;
    WriteReport("MedianCut start");
    const QImage source = gp.copy();
    if (source.isNull())
        return false;
    // The source's first and last byte and its row stride, as offsets.
    ReportInts("MedianCut source", {0, int64_t(source.sizeInBytes()) - 1, int64_t(source.bytesPerLine())});
    TEffectProgressCounter progress(int64_t(gp.width()) * gp.height(), callback, owner);
    uchar* bits = gp.bits();
    const qsizetype stride = gp.bytesPerLine();
    try {
        ForEffectBands(gp.height(), int64_t(gp.width()) * (2 * radius + 1) * 6, [&](int y0, int y1) {
            MedianRows(source, bits, stride, radius, y0, y1, progress);
        });
    } catch (...) {
        WriteReport("MedianCut end");
        throw;
    }
    WriteReport("MedianCut end");
    return !progress.Cancelled();
}

// ---------------------------------------------------------------- mosaic

bool TImageUtilsGDIPlus::MosaicGP(QImage& gp, int half) {
    if (!Usable(gp) || half < 0)
        return false;
    WriteReport("MosaicEffect start");
    const int n = 2 * half + 1, w = gp.width(), h = gp.height();
    const int tileRows = (h + n - 1) / n, tileColumns = (w + n - 1) / n;
    uchar* bits = gp.bits();
    const qsizetype stride = gp.bytesPerLine();
    // Tiles do not overlap: each is summed and then painted over in place.
    ForEffectBands(tileRows, int64_t(w) * n, [&](int t0, int t1) {
        std::vector<std::array<uint64_t, 3>> sums(tileColumns);
        for (int t = t0; t < t1; ++t) {
            const int top = t * n, bottom = std::min(h, top + n);
            std::fill(sums.begin(), sums.end(), std::array<uint64_t, 3>{0, 0, 0});
            for (int y = top; y < bottom; ++y) {
                const uint8_t* px = bits + y * stride;
                for (int u = 0, x = 0; u < tileColumns; ++u) {
                    uint64_t r = 0, g = 0, b = 0;
                    for (const int right = std::min(w, x + n); x < right; ++x, px += 3) {
                        r += px[R];
                        g += px[G];
                        b += px[B];
                    }
                    sums[u][R] += r;
                    sums[u][G] += g;
                    sums[u][B] += b;
                }
            }
            for (int u = 0; u < tileColumns; ++u) {
                const int left = u * n, right = std::min(w, left + n);
                const uint64_t count = uint64_t(right - left) * (bottom - top);
                const uint8_t colour[3] = {uint8_t(sums[u][R] / count), uint8_t(sums[u][G] / count),
                                           uint8_t(sums[u][B] / count)};
                for (int y = top; y < bottom; ++y) {
                    uint8_t* px = bits + y * stride + 3 * left;
                    for (int x = left; x < right; ++x, px += 3) {
                        px[R] = colour[R];
                        px[G] = colour[G];
                        px[B] = colour[B];
                    }
                }
            }
        }
    });
    WriteReport("MosaicEffect finished");
    return true;
}

// ---------------------------------------------------------------- automatic contrast

bool TImageUtilsGDIPlus::AutoContrastGP(QImage& gp, TEffectCallback callback, void* owner) {
    if (!Usable(gp))
        return false;
    const int w = gp.width(), h = gp.height();
    const GreyTables& t = Grey();
    // The black-and-white copy: one grey byte per pixel.
    std::vector<uint8_t> grey(size_t(w) * h);
    std::mutex histogramLock;
    std::array<int64_t, 256> histogram{};
    const uchar* bits = gp.constBits();
    const qsizetype stride = gp.bytesPerLine();
    ForEffectBands(h, w, [&](int y0, int y1) {
        std::array<int64_t, 256> local{};
        for (int y = y0; y < y1; ++y) {
            const uint8_t* px = bits + y * stride;
            uint8_t* g = grey.data() + size_t(y) * w;
            for (int x = 0; x < w; ++x, px += 3) {
                g[x] = GreyOf(px, t);
                ++local[g[x]];
            }
        }
        std::lock_guard lock(histogramLock);
        for (int v = 0; v < 256; ++v)
            histogram[v] += local[v];
    });
    // The levels that clip a twentieth per mille of the pixels at each end: low
    // is the first level by which that many pixels are counted from black, high
    // the same from white. Without clipping (small pictures) they are 0 and 255.
    const int64_t clip = EffectRound(double(w) * h * 0.00005);
    int low = 0, high = 255;
    for (int64_t sum = histogram[0]; sum < clip && low < 255;)
        sum += histogram[++low];
    for (int64_t sum = histogram[255]; sum < clip && high > 0;)
        sum += histogram[--high];
    if ((low == 0 && high == 255) || high <= low)
        return true;  // already full range, or a flat picture: nothing to stretch
    const double scale = 255.0 / (high - low);
    TEffectProgressCounter progress(int64_t(w) * h, callback, owner);
    uchar* out = gp.bits();
    ForEffectBands(h, int64_t(w) * 8, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            uint8_t* px = out + y * stride;
            const uint8_t* g = grey.data() + size_t(y) * w;
            for (int x = 0; x < w; ++x, px += 3) {
                const int stretched = EffectClamp(EffectRound((g[x] - low) * scale));
                const int delta = stretched - g[x];
                uint8_t hue, saturation, lightness;
                RGBToHSLBytes(px[R], px[G], px[B], hue, saturation, lightness);
                lightness = EffectClamp(EffectRound((delta / 255.0 + 1) * lightness));
                HSLBytesToRGB(hue, saturation, lightness, px[R], px[G], px[B]);
            }
            if (!progress.Add(w))
                return;
        }
    });
    return !progress.Cancelled();
}
