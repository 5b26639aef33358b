// The background id of a book print and the text of a label as the order documents carry them.
#include "ordering/xtci/XTCIRoutines.h"

#include "photobook/ProductDef.h"

#include <gtest/gtest.h>

namespace {

TEST(XTCIBackgroundId, NumberOfThePictureAndItsPosition) {
    struct Case {
        std::string file;
        double centre;  // of the background, in the print's frame; the print is 100 mm wide
        std::string id;
    };
    const std::vector<Case> table{
        {"/data/Images/Backgrounds/Blue/4711.jpg", 75, "5711"},   // more than 20 right
        {"/data/Images/Backgrounds/Blue/4711.jpg", 25, "7711"},   // more than 20 left
        {"/data/Images/Backgrounds/Blue/4711.jpg", 70, "6711"},   // 20 right is still the middle
        {"/data/Images/Backgrounds/Blue/4711.jpg", 30, "6711"},
        {"/data/Images/Backgrounds/Blue/sky.png", 50, "2000"},    // not a number
    };
    for (const auto& c : table) {
        TPrintDef print(nullptr);
        print.ClientHSize = 100;
        print.ClientHCenter = 300;  // where the print sits on its page does not count
        print.Photo->FileName = c.file;
        print.Photo->HasFile = true;
        print.Photo->ClientHCenter = c.centre;
        EXPECT_EQ(GetBackgroundId(print), c.id) << c.file << " " << c.centre;
    }
    TPrintDef empty(nullptr);
    EXPECT_EQ(GetBackgroundId(empty), "");
}

TEST(XTCILabelText, DoublesBackslashesTrimsAndJoinsLines) {
    TLabelDef label(nullptr);
    label.Lines = {"  Summer 2026 ", "C:\\Photos\\", "last"};
    EXPECT_EQ(GetLabelText(label), "Summer 2026\\nC:\\\\Photos\\\\\\nlast");
    label.Lines.clear();
    EXPECT_EQ(GetLabelText(label), "");
}

}  // namespace
