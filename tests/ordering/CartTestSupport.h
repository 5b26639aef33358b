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

// A catalogue's text with each print format offered in two surfaces ("prints.10x15.glossy",
// "prints.10x15.matt"), as a lab may offer them: the sample's lab does not, the variant
// paths of the cart and the print routines need them.
inline std::string WithPrintSurfaces(std::string catalogue) {
    for (const std::string ratio : {"ratio=\"2-3\"", "ratio=\"3-4\""})
        for (size_t at = catalogue.find(ratio + "/>"); at != std::string::npos; at = catalogue.find(ratio + "/>", at))
            catalogue.replace(at, ratio.size() + 2,
                              ratio + ">\n      <subgroup name=\"Oberfläche\" select=\"radio\" defchild=\"glossy\"/>"
                                      "\n      <item id=\"glossy\" dispname=\"Glänzend\"/>\n      <item id=\"matt\" "
                                      "dispname=\"Matt\"/>\n    </product>");
    return catalogue;
}

// The bundled "data/Products.dat", its print formats in two surfaces (WithPrintSurfaces).
inline std::unique_ptr<TProductItemList> LoadSampleCatalogue() {
    const std::filesystem::path file = testsupport::SandboxFolder() / "Products with surfaces.dat";
    if (!std::filesystem::exists(file))
        testsupport::WriteFile(file, WithPrintSurfaces(testsupport::ReadFile(testsupport::SourceFolder() / "data" /
                                                                             "Products.dat")));
    return ReadProductsXML(file.string());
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
