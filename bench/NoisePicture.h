#pragma once
// The benchmarks' stand-in for a photo: smooth gradients under a little seeded
// noise, so that JPEG sizes and decode times look like a camera's.
#include "platform/graphics/JpegCodec.h"

#include <QImage>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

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

// Gradients, squares of 64 pixels and fine noise: real work for the coders and the editor's filters.
inline QImage SquaresPicture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    std::minstd_rand noise(11);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int n = static_cast<int>(noise() % 24);
            row[3 * x] = static_cast<uchar>(std::min(255, 30 + x * 190 / width + n));
            row[3 * x + 1] = static_cast<uchar>(std::min(255, 40 + y * 180 / height + n));
            row[3 * x + 2] = static_cast<uchar>(std::min(255, (((x / 64) ^ (y / 64)) & 1) * 110 + 70 + n));
        }
    }
    return image;
}

// Writes the files that are not there yet as noise pictures (the n-th with seed n) in JPEG quality
// 90 on a few threads, then reads them all once, so that what is measured reads from the page cache.
inline void WriteNoisePictures(const std::vector<std::string>& files, int width, int height, int threads) {
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < std::max(1, threads); ++t)
        workers.emplace_back([&] {
            for (size_t i = next++; i < files.size(); i = next++)
                if (!std::filesystem::exists(files[i]))
                    platform::graphics::SaveJpeg(NoisePicture(width, height, static_cast<unsigned>(i)), files[i], 90);
        });
    for (auto& w : workers)
        w.join();
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        char buffer[1 << 16];
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        }
    }
}

}  // namespace bench
