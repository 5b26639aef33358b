/*
 * Reads a picture's pixel size from its file and sorts sizes by side ratio.
 */
#include "photobook/DefPictures.h"

#include <QImageReader>
#include <QString>

bool DefGetPictureInfo(const std::string& fileName, int32_t& width, int32_t& height) {
    QImageReader reader(QString::fromStdString(fileName));
    QSize size = reader.size();
    // An unreadable picture gives 0 by 0, which DefGetImageRatioFormat answers with 4.
    if (!size.isValid()) {
        width = height = 0;
        return false;
    }
    width = size.width();
    height = size.height();
    return true;
}

int DefGetImageRatioFormat(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 4;
    float shortSide = static_cast<float>(std::min(width, height));
    float longSide = static_cast<float>(std::max(width, height));
    // Rounds to three decimals, regardless of orientation: 3000 by 4000 gives 0.75 and format 0,
    // 3000 by 2000 gives 0.667 and format 1, a square gives 4.
    float d = static_cast<float>(static_cast<int>(shortSide / longSide * 1000 + 0.5f)) / 1000;
    if (std::abs(d - 0.75f) <= 0.004f && std::abs(d - 0.75f) < std::abs(d - 0.666f)) return 0;
    if (std::abs(d - 0.666f) <= 0.006f) return 1;
    return 4;
}
