#pragma once
// The benchmarks' stand-in for a photo: smooth gradients under a little seeded
// noise, so that JPEG sizes and decode times look like a camera's.
#include <QImage>

#include <random>

namespace bench {

inline QImage NoisePicture(int width, int height, unsigned seed) {
    QImage image(width, height, QImage::Format_RGB888);
    std::minstd_rand noise(seed);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int n = static_cast<int>(noise() % 24);
            row[3 * x] = static_cast<uchar>((x * 255 / width + n + seed * 13) & 0xFF);
            row[3 * x + 1] = static_cast<uchar>((y * 255 / height + n) & 0xFF);
            row[3 * x + 2] = static_cast<uchar>(((x ^ y) >> 3) + n);
        }
    }
    return image;
}

}  // namespace bench
