#pragma once
// The sample catalogue and small real pictures for the cart's tests.
#include "photobook/ProductItem.h"
#include "photobook/TextMeasurer.h"
#include "platform/graphics/JpegCodec.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <memory>
#include <string>

namespace carttest {

// The bundled "data/Products.dat".
inline std::unique_ptr<TProductItemList> LoadSampleCatalogue() {
    return ReadProductsXML((testsupport::SourceFolder() / "data" / "Products.dat").string());
}

inline TProductItem* Find(const TProductItemList& catalogue, const std::string& id) {
    TProductItem* item = nullptr;
    EXPECT_TRUE(catalogue.FindById(id, item)) << id;
    return item;
}

// A small JPEG in the test's temporary folder.
inline std::string MakeJpeg(const std::string& name, int shade = 100) {
    const std::filesystem::path file = testsupport::TempFolder() / name;
    std::filesystem::create_directories(file.parent_path());
    QImage image(32, 24, QImage::Format_RGB888);
    image.fill(QColor(shade, 120, 200));
    EXPECT_TRUE(platform::graphics::SaveJpeg(image, file.string(), 90));
    return file.string();
}

// Text fields measure with a fixed advance while a test runs.
struct FixedMeasurer {
    FixedMeasurer() { SetTextMeasurer(std::make_unique<TFixedAdvanceMeasurer>(0.5)); }
    ~FixedMeasurer() { SetTextMeasurer(nullptr); }
};

}  // namespace carttest
