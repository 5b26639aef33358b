// The editor's entry points on real pictures: the page gate, what an area holds
// after each way of saving, the view picture, and a text drawn into a camera's
// picture as a person draws it, down to the file the lab gets of a mug.
#include "pictures/screens/PictureEditor.h"

#include "core/UVOErrors.h"
#include "ordering/cart/CartItems.h"
#include "photobook/ProductDef.h"
#include "photobook/ProductItem.h"
#include "photobook/TempFileManager.h"
#include "pictures/editor/EditPictureDialog.h"
#include "pictures/editor/EditorHost.h"
#include "pictures/editor/ZoomImage.h"
#include "pictures/imageserver/AbstractImage.h"
#include "pictures/views/ImageInfo.h"
#include "platform/graphics/PictureFile.h"
#include "tests/common/TestSupport.h"
#include "tests/photobook/DefTestSupport.h"
#include "tests/pictures_screens/EditorTextWalk.h"
#include "ui/XVButton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QPainter>
#include <QRadioButton>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace {

std::string Photo(const std::string& name, int w, int h) {
    const fs::path file = testsupport::SandboxFolder() / name;
    QImage image(w, h, QImage::Format_RGB888);
    QPainter p(&image);
    p.fillRect(0, 0, w, h, QColor(90, 140, 200));
    p.fillRect(w / 4, h / 4, w / 2, h / 2, QColor(220, 180, 60));
    p.end();
    EXPECT_TRUE(image.save(QString::fromStdString(file.string()), "JPG", 92));
    return file.string();
}

bool WaitIdle(TEditPictureDialog_2& dialog) {
    QElapsedTimer timer;
    timer.start();
    while (dialog.ZoomImage->Busy() && timer.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return !dialog.ZoomImage->Busy();
}

// A picture item of a view, without the image server behind it.
class TFileImage : public TAbstractImage {
public:
    explicit TFileImage(const std::string& file) { SetFileName(file); }
    QImage GetBitmap(int32_t) override { return {}; }
    QImage GetBitmapAvailable(int32_t, const TImageRequest&) override { return {}; }
    void Preload(int32_t, const TImageRequest&) override {}
    bool IsPlaceholder(const QImage&) const override { return false; }
    std::unique_ptr<TAbstractImage> Clone() const override { return std::make_unique<TFileImage>(FileName); }
};

class PictureEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        PictureEditorHost() = {};
        // The user's part: the test drives each modal window the editor opens.
        PictureEditorHost().ShowModal = [this](QDialog* dialog) {
            if (auto* editor = dynamic_cast<TEditPictureDialog_2*>(dialog)) {
                ++opened;
                lastPage = editor->GetPage();
                return user ? user(*editor) : 2;
            }
            if (auto* save = dynamic_cast<QFileDialog*>(dialog))
                return saveAnswer ? saveAnswer(*save) : int(QDialog::Rejected);
            return other ? other(dialog) : 0;
        };
        SetRect(area, 50, 50, 100, 100);
        original = Photo("IMG_1.jpg", 400, 300);
        area.Photo->SetPhoto({original, original, false, "", paOutsideDefault});
    }
    void TearDown() override {
        PictureEditorHost() = {};
        GetTempFileManager().ReleaseAll();
    }
    // One step through a tool button, then OK with the given save mode.
    static std::function<int(TEditPictureDialog_2&)> StepThenOK(
        std::function<TXVButton*(TEditPictureDialog_2&)> tool, int mode) {
        return [tool, mode](TEditPictureDialog_2& editor) {
            tool(editor)->Click();
            EXPECT_TRUE(WaitIdle(editor));
            QRadioButton* radios[] = {editor.XVRadioButton1, editor.XVRadioButton2, editor.XVRadioButton3};
            radios[mode - 1]->setChecked(true);
            editor.OKButton->Click();
            EXPECT_TRUE(WaitIdle(editor));
            return editor.result();
        };
    }

    TPictureDef area{nullptr};
    std::string original;
    std::function<int(TEditPictureDialog_2&)> user;
    std::function<int(QFileDialog&)> saveAnswer;
    std::function<int(QDialog*)> other;  // the editor's own dialogs
    int opened = 0;
    int lastPage = 0;
};

TEST_F(PictureEditorTest, TheEditorOpensOnlyOnAStartPageOfThePageSet) {
    struct Case {
        uint8_t pages;
        int start;
        bool opens;
    };
    const Case cases[] = {{6, 3, false}, {16, 3, true}, {16, 1, true}, {6, 1, true}, {8, 3, true}, {8, 2, false}};
    for (const Case& c : cases) {
        opened = 0;
        EXPECT_FALSE(EditPhotoDefPicture(area.Photo.get(), 5, nullptr, c.pages, c.start));  // cancelled
        EXPECT_EQ(opened, c.opens ? 1 : 0) << int(c.pages) << " " << c.start;
        if (c.opens) {
            EXPECT_EQ(lastPage, c.start);
        }
    }
    EXPECT_FALSE(EditPhotoDefPicture(nullptr, 5, nullptr, 16, 1));
    EXPECT_EQ(area.Photo->FileName, original);
}

TEST_F(PictureEditorTest, ABrightenedPictureSavedForTheOrderKeepsItsPlacement) {
    SetRect(*area.Photo, 55, 48, 140, 105);  // the user's own placement
    user = StepThenOK([](TEditPictureDialog_2& e) { return e.BrightnessPlusButton; }, 1);
    ASSERT_TRUE(EditPhotoDefPicture(area.Photo.get(), 0, nullptr, 16, 1));
    TPhotoDef& photo = *area.Photo;
    EXPECT_NE(photo.FileName, original);
    EXPECT_TRUE(photo.IsTemp);
    EXPECT_EQ(photo.OriginalFileName, original);
    EXPECT_EQ(photo.UneditedFileName, original);
    EXPECT_EQ(GetTempFileManager().RefCount(photo.FileName), 1);
    EXPECT_EQ(photo.PixelWidth, 400);
    EXPECT_DOUBLE_EQ(photo.ClientHCenter, 55);  // paNone: the placement stays
    EXPECT_DOUBLE_EQ(photo.ClientHSize, 140);

    // Edited again: the editor shows the edited copy, the original stays the original.
    const std::string firstCopy = photo.FileName;
    std::string shown;
    user = [&](TEditPictureDialog_2& e) {
        shown = e.CurrentFile;
        EXPECT_EQ(e.OriginalFile, original);
        return StepThenOK([](TEditPictureDialog_2& d) { return d.RotateRightButton; }, 1)(e);
    };
    ASSERT_TRUE(EditPhotoDefPicture(area.Photo.get(), 0, nullptr, 16, 1));
    EXPECT_EQ(shown, firstCopy);
    EXPECT_EQ(photo.OriginalFileName, original);
    EXPECT_EQ(photo.UneditedFileName, original);
    EXPECT_EQ(photo.PixelWidth, 300);  // turned
    EXPECT_EQ(photo.PixelHeight, 400);
    // paOutsideDefault: placed anew to cover the 100 x 100 area.
    EXPECT_DOUBLE_EQ(photo.ClientHCenter, 50);
    EXPECT_DOUBLE_EQ(photo.ClientHSize, 100);
    EXPECT_NEAR(photo.ClientVSize, 400.0 / 3, 1e-9);
    EXPECT_FALSE(fs::exists(firstCopy));  // the first copy went when no area used it
}

TEST_F(PictureEditorTest, ACroppedPictureIsPlacedAnew) {
    SetRect(*area.Photo, 55, 48, 140, 105);
    user = [](TEditPictureDialog_2& e) {
        e.SetPage(3);
        e.MinusButton->Click();
        return StepThenOK([](TEditPictureDialog_2& d) { return d.CutSelectionButton; }, 1)(e);
    };
    ASSERT_TRUE(EditPhotoDefPicture(area.Photo.get(), 0, nullptr, 16, 3));
    EXPECT_LT(area.Photo->PixelWidth, 400);
    EXPECT_DOUBLE_EQ(area.Photo->ClientHCenter, 50);
}

TEST_F(PictureEditorTest, AsACopyTheAreaTakesTheCopyAsItsOwnPicture) {
    saveAnswer = [](QFileDialog&) { return int(QDialog::Accepted); };
    user = StepThenOK([](TEditPictureDialog_2& e) { return e.NegativeButton; }, 2);
    ASSERT_TRUE(EditPhotoDefPicture(area.Photo.get(), 3, nullptr, 16, 1));
    const std::string copy = (testsupport::SandboxFolder() / "Neu_1_IMG_1.jpg").string();
    EXPECT_EQ(area.Photo->FileName, copy);
    EXPECT_EQ(area.Photo->OriginalFileName, copy);
    EXPECT_FALSE(area.Photo->IsTemp);
    EXPECT_TRUE(fs::exists(copy));
}

TEST_F(PictureEditorTest, TheUndoLevelsArgumentOrTheRegistryValueSetTheCapacity) {
    int levels = 0;
    user = [&](TEditPictureDialog_2& e) {
        levels = e.ZoomImage->UndoLevels();
        return 2;
    };
    EditPhotoDefPicture(area.Photo.get(), 3, nullptr, 16, 1);
    EXPECT_EQ(levels, 3);
    EditPhotoDefPicture(area.Photo.get(), 0, nullptr, 16, 1);
    EXPECT_EQ(levels, 5);  // "UndoLevels" without a registry: its default
    EditPhotoDefPicture(area.Photo.get(), 99, nullptr, 16, 1);
    EXPECT_EQ(levels, 20);
}

TEST_F(PictureEditorTest, AViewPictureIsEditedInPlaceWithoutATemporaryCopy) {
    TFileImage image(original);
    TImageInfo item;
    item.Image = &image;
    bool temporaryOff = false;
    user = [&](TEditPictureDialog_2& e) {
        temporaryOff = !e.XVRadioButton1->isEnabled() && e.XVRadioButton2->isChecked();
        EXPECT_EQ(e.CurrentFile, original);
        EXPECT_EQ(e.OriginalFile, original);
        return StepThenOK([](TEditPictureDialog_2& d) { return d.XVButton4; }, 3)(e);
    };
    const std::string before = testsupport::ReadFile(original);
    ASSERT_TRUE(EditViewPicture(&item, nullptr, 16, 1));
    EXPECT_TRUE(temporaryOff);
    EXPECT_NE(testsupport::ReadFile(original), before);  // overwritten
    EXPECT_FALSE(EditViewPicture(nullptr, nullptr, 16, 1));
    TImageInfo empty;
    EXPECT_FALSE(EditViewPicture(&empty, nullptr, 16, 1));
}

class PictureEditorTextTest : public PictureEditorTest {
protected:
    void CheckTextOnAMug(const std::string& picture, int size, int zoomLevel, const std::vector<double>& labResolutions);
};

// The text walked on a mug's picture, checked on the screen, in the edited
// picture, in the copy for the order and in the lab's file of the mug.
void PictureEditorTextTest::CheckTextOnAMug(const std::string& picture, int size, int zoomLevel,
                                            const std::vector<double>& labResolutions) {
    using namespace textwalk;
    SCOPED_TRACE(size);
    // The mug of the sample catalogue as the cart holds it, its picture put in.
    const auto catalogue = ReadProductsXML((testsupport::SourceFolder() / "data" / "Products.dat").string());
    TProductItem* product = nullptr;
    ASSERT_TRUE(catalogue->FindById("products.mug", product));
    TProductCartItemData item(product);
    ASSERT_TRUE(item.GetPageDef());
    ASSERT_EQ(item.GetPageDef()->Prints.Count(), 1);
    ASSERT_EQ(item.GetPageDef()->Prints[0]->Pictures.Count(), 1);
    TPictureDef& mug = *item.GetPageDef()->Prints[0]->Pictures[0];
    mug.Photo->SetPhoto({picture, picture, false, "", paOutsideDefault});
    const int pictureWidth = mug.Photo->PixelWidth, pictureHeight = mug.Photo->PixelHeight;
    // Wider than the picture: the field shows the picture's whole width.
    ASSERT_GT(mug.ClientHSize / mug.ClientVSize, double(pictureWidth) / pictureHeight);

    TTextWalk walk;
    walk.size = size;
    walk.zoomLevel = zoomLevel;
    user = Walk(walk, other);
    ASSERT_TRUE(EditPhotoDefPicture(mug.Photo.get(), 0, nullptr, 16, 1));
    ExpectWhole(walk);

    // The copy for the order, as saved.
    const QImage copy = platform::graphics::DecodePicture(mug.Photo->FileName);
    ASSERT_EQ(copy.size(), QSize(pictureWidth, pictureHeight));
    EXPECT_PRED2(CapOf, RedInkHeight(copy, walk.textRect), walk.pictureEm);
    EXPECT_EQ(mug.Photo->OriginalFileName, picture);

    // What the lab gets of the mug: the field's part of the picture at the lab's
    // resolution (0: the picture's own).
    for (double dotsPerMm : labResolutions) {
        const std::string lab = (testsupport::TempFolder() / "mug-lab.jpg").string();
        double cx = 0, cy = 0, width = 0, estimate = 0;
        float fraction = 0;
        ASSERT_TRUE(mug.ExtractPictureTo(lab, false, dotsPerMm, cx, cy, width, estimate, fraction, true, -2));
        const QImage file = platform::graphics::DecodePicture(lab);
        ASSERT_FALSE(file.isNull());
        const double k = double(file.width()) / pictureWidth;
        EXPECT_PRED2(CapOf, RedInkHeight(file, file.rect()), walk.pictureEm * k) << dotsPerMm;
    }
}

TEST_F(PictureEditorTextTest, TextOfTheSmallestAndTheLargestSizeIsDrawnWholeInTheViewTheCopyAndTheMugsLabFile) {
    const std::string picture = textwalk::FlatPhoto((testsupport::SandboxFolder() / "IMG_6000.jpg").string(), 6000, 4000);
    // 8 points looked at 21 times enlarged, 72 points three times.
    CheckTextOnAMug(picture, 8, 20, {0, 12});
    CheckTextOnAMug(picture, 72, 2, {0, 12});
}

TEST_F(PictureEditorTextTest, TextIsDrawnWholeIntoAPictureOfSixtyOneMegapixels) {
    CheckTextOnAMug(textwalk::FlatPhoto((testsupport::SandboxFolder() / "IMG_9504.jpg").string(), 9504, 6336), 72, 2,
                    {0});
}

}  // namespace
