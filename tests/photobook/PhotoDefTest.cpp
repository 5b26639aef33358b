// Picture placement: modes, derived mode, pan and zoom limits, quality check,
// temporary pictures.
#include "photobook/ProductDef.h"
#include "photobook/TempFileManager.h"
#include "tests/common/TestSupport.h"
#include "tests/photobook/DefTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

#include <QImage>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// A real 4:3 picture file of the given pixel size in the test's sandbox.
std::string MakePicture(const std::string& name, int width, int height) {
    // The pixel size is what matters to callers: tests that load the file compare PixelWidth and
    // PixelHeight with these arguments and derive placements from their ratio.
    fs::path file = testsupport::TempFolder() / name;
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(Qt::darkGreen);
    // A function that returns a value can use the EXPECT form but not ASSERT, so a failed save is
    // reported here and the path still goes back to the caller.
    EXPECT_TRUE(image.save(QString::fromStdString(file.string()), "JPG", 30));
    return file.string();
}

// Each mode is tried on a fresh 100 x 100 field. A 4:3 picture that covers it keeps the height of
// 100 and gets a width of 100 x 4/3 = 133.33; one that fits inside keeps the width of 100 and gets
// a height of 75; paExact gives up the ratio and takes 100 x 100.
TEST(PhotoDef, PlacementModesOnA4000x3000Picture) {
    std::string file = MakePicture("big.jpg", 4000, 3000);
    struct Case {
        TPosAlign mode;
        double cx, cy, w, h;
    };
    const Case cases[] = {
        {paOutsideDefault, 50, 50, 400.0 / 3, 100},
        {paInsideDefault, 50, 50, 100, 75},
        {paExact, 50, 50, 100, 100},
        {paOutside, 0, 0, 0, 0},  // modes below 6 place nothing
        {paFree, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        TPictureDef field(nullptr);
        // The field's centre is 60, 60 while the expected picture centre is 50, 50. Picture
        // coordinates therefore count from the field's own corner, and a placement made in the
        // parent's coordinates would show up as 60.
        SetRect(field, 60, 60, 100, 100);
        EventLog log;
        field.SetOnChange(log.Handler());
        // The fourth value, the unedited name, is empty here, and UneditedFileName is then
        // expected to be the file itself.
        field.Photo->SetPhoto({file, file, false, "", c.mode});
        const TPhotoDef& p = *field.Photo;
        EXPECT_TRUE(p.HasPicture());
        EXPECT_EQ(p.PixelWidth, 4000);
        EXPECT_EQ(p.PixelHeight, 3000);
        EXPECT_GT(p.FileSize, 0);
        EXPECT_EQ(p.UneditedFileName, file);
        EXPECT_NEAR(p.ClientHCenter, c.cx, 1e-9);
        EXPECT_NEAR(p.ClientVCenter, c.cy, 1e-9);
        EXPECT_NEAR(p.ClientHSize, c.w, 1e-9);
        EXPECT_NEAR(p.ClientVSize, c.h, 1e-9);
        // This check is fatal because back() on an empty vector is undefined.
        ASSERT_FALSE(log.Events.empty());
        EXPECT_EQ(log.Events.back().second, 1);
    }
}

// paDefault is resolved when the picture is set, from the owning book and from the page's position
// in it. The fields get their size from AddPicture, so the expected 100 rests on that default and
// not on the 200 x 200 print.
TEST(PhotoDef, AdaptAndDefaultPlacementFollowTheBook) {
    std::string file = MakePicture("big.jpg", 4000, 3000);
    TPhotoBookDef book;
    book.DefaultPosAlign = paAdaptPicture;
    for (int i = 0; i < 3; ++i) {
        auto page = std::make_unique<TPageDef>(&book);
        auto print = std::make_unique<TPrintDef>(page.get());
        SetRect(*print, 100, 100, 200, 200);
        // The picture is added before the print is moved into its page, because the local pointer
        // is null after the move.
        print->AddPicture(nullptr, -1);
        page->AddPrint(std::move(print), -1);
        book.AddPage(std::move(page), -1);
    }
    auto field = [&](int page) { return book.Pages[page]->Prints[0]->Pictures[0]; };
    // Inner page: the field takes the picture's aspect ratio.
    field(1)->Photo->SetPhoto({file, file, false, "", paDefault});
    // The field itself shrinks from 100 to 75 in height to match 4000 x 3000, so the picture fills
    // it with nothing cut off.
    EXPECT_NEAR(field(1)->ClientHSize, 100, 1e-9);
    EXPECT_NEAR(field(1)->ClientVSize, 75, 1e-9);
    EXPECT_NEAR(field(1)->Photo->ClientHSize, 100, 1e-9);
    EXPECT_NEAR(field(1)->Photo->ClientVSize, 75, 1e-9);
    // The cover is covered centred instead.
    field(0)->Photo->SetPhoto({file, file, false, "", paDefault});
    EXPECT_NEAR(field(0)->ClientVSize, 100, 1e-9);
    EXPECT_NEAR(field(0)->Photo->ClientHSize, 400.0 / 3, 1e-9);
    // Outside a book paDefault is paOutsideDefault.
    TPictureDef loose(nullptr);
    SetRect(loose, 50, 50, 100, 100);
    loose.Photo->SetPhoto({file, file, false, "", paDefault});
    EXPECT_NEAR(loose.Photo->ClientHSize, 400.0 / 3, 1e-9);
    // A book default of paNone leaves the picture unplaced.
    book.DefaultPosAlign = paNone;
    // Page 2 was built under paAdaptPicture but gets its picture after the change, and it follows
    // the new value. Having a picture and having a placement are separate states: the size stays 0
    // while HasPicture is true.
    field(2)->Photo->SetPhoto({file, file, false, "", paDefault});
    EXPECT_EQ(field(2)->Photo->ClientHSize, 0);
    EXPECT_TRUE(field(2)->Photo->HasPicture());
}

// An empty name and a name without a file both end without a picture. They differ in what stays
// behind: the names of the file that was not found are kept, so a photo can carry a FileName while
// HasPicture is false.
TEST(PhotoDef, EmptyOrMissingFilesLeaveThePhotoEmpty) {
    TPictureDef field(nullptr);
    SetRect(field, 50, 50, 100, 100);
    field.Photo->SetPhoto({"", "", false, "", paOutsideDefault});
    EXPECT_FALSE(field.Photo->HasFile);
    EXPECT_EQ(field.Photo->ClientHSize, 0);
    std::string missing = (testsupport::TempFolder() / "gone.jpg").string();
    field.Photo->SetPhoto({missing, missing, false, "", paOutsideDefault});
    EXPECT_FALSE(field.Photo->HasPicture());
    EXPECT_EQ(field.Photo->FileName, missing);
    EXPECT_EQ(field.Photo->OriginalFileName, missing);
}

// GetPosAlign works back from the rectangles to a mode, comparing in hundredths. A centre of
// 50.004 rounds to 50.00 and still counts as exact; 50.01 stays different, and the picture then
// runs from 0.01 to 100.01, neither covering nor inside, so it is paFree. For "covering, flush,
// off centre" the edges are -15 and 135 across and exactly 0 and 100 down, which gives
// paOutsideFit.
TEST(PhotoDef, DerivedModeRoundsToHundredths) {
    struct Case {
        const char* name;
        double cx, cy, w, h;
        TPosAlign mode;
    };
    // In a 100 x 100 area.
    const Case cases[] = {
        {"exact", 50, 50, 100, 100, paExact},
        {"shifted by 0.004", 50.004, 50, 100, 100, paExact},
        {"shifted by 0.01", 50.01, 50, 100, 100, paFree},
        {"1 mm wider", 50, 50, 101, 100, paOutsideDefault},
        {"covering, flush, off centre", 60, 50, 150, 100, paOutsideFit},
        {"covering", 60, 50, 150, 120, paOutside},
        {"inside, centred", 50, 50, 100, 75, paInsideDefault},
        {"inside, flush, off centre", 30, 50, 50, 100, paInsideFit},
        {"inside", 30, 30, 50, 50, paInside},
        {"neither", 0, 0, 50, 50, paFree},
        // Sizes from a damaged file: far beyond any whole number, still a defined answer.
        {"covering by 2e19 mm", 60, 50, 2e19, 3e300, paOutside},
        {"covering by infinity", 50, 50, INFINITY, INFINITY, paOutside},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TAreaDef area(nullptr);
        SetRect(area, 50, 50, 100, 100);
        SetRect(*area.Photo, c.cx, c.cy, c.w, c.h);
        EXPECT_EQ(area.Photo->GetPosAlign(), c.mode);
    }
    // A photo without an area has nothing to be compared with, which gives paNone.
    TPhotoDef loose(nullptr);
    EXPECT_EQ(loose.GetPosAlign(), paNone);
}

class PanZoom : public ::testing::Test {
protected:
    void SetUp() override {
        SetRect(area, 50, 50, 100, 100);
        // The photo is made to look loaded by setting its fields directly; no file is read. The
        // pixel size gives the 4:3 ratio needed by the modes that compute a placement afresh.
        area.Photo->FileName = "/p.jpg";
        area.Photo->HasFile = true;
        area.Photo->PixelWidth = 4000;
        area.Photo->PixelHeight = 3000;
    }
    TPhotoDef& photo() { return *area.Photo; }
    TAreaDef area{nullptr};
};

// The pan functions return the part of the wanted move that the mode permits. At 110 wide and
// centred, the picture spans -5 to 105, so it can go 5 either way before an edge of the area
// shows. Its height is flush, which leaves no vertical room. paOutsideDefault does not move at
// all, and paFree has no limit here.
TEST_F(PanZoom, PanLimitsByMode) {
    SetRect(photo(), 50, 50, 110, 100);  // left edge 5 mm left of the area
    EXPECT_DOUBLE_EQ(photo().GetPanX(paOutside, 10), 5);
    EXPECT_DOUBLE_EQ(photo().GetPanX(paOutside, -10), -5);
    EXPECT_DOUBLE_EQ(photo().GetPanX(paOutsideFit, 3), 3);
    EXPECT_DOUBLE_EQ(photo().GetPanY(paOutside, 4), 0);
    EXPECT_DOUBLE_EQ(photo().GetPanX(paOutsideDefault, 4), 0);
    EXPECT_DOUBLE_EQ(photo().GetPanX(paFree, 40), 40);
    EXPECT_TRUE(photo().CanMoveLeft(paOutside));
    EXPECT_TRUE(photo().CanMoveRight(paOutside));
    EXPECT_FALSE(photo().CanMoveUp(paOutside));
    SetRect(photo(), 30, 50, 50, 50);  // inside, 5 mm from the left edge
    EXPECT_DOUBLE_EQ(photo().GetPanX(paInside, -10), -5);
    // The picture spans 5 to 55, so its right edge has 100 - 55 = 45 left to go.
    EXPECT_DOUBLE_EQ(photo().GetPanX(paInside, 100), 45);
    // The log is attached after the SetRect calls, so it counts just the events that Pan raises.
    EventLog log;
    photo().SetOnChange(log.Handler());
    // Both axes are cut to their limits: -10 becomes -5 across, and 100 becomes 25 down because
    // the picture spans 25 to 75 there.
    photo().Pan(paInside, -10, 100);
    EXPECT_DOUBLE_EQ(photo().ClientHCenter, 25);
    EXPECT_DOUBLE_EQ(photo().ClientVCenter, 75);
    EXPECT_EQ(log.Events.size(), 2u);
    // At the limits both moves are cut to 0, and a move of nothing raises no event.
    photo().Pan(paInside, -10, 100);
    EXPECT_EQ(log.Events.size(), 2u);
}

TEST_F(PanZoom, ZoomLimits) {
    SetRect(photo(), 50, 50, 100, 100);  // just covers
    EXPECT_FALSE(photo().CanZoomOut(paOutside));
    EXPECT_TRUE(photo().CanZoomIn(paOutside));
    EXPECT_TRUE(photo().CanZoomOut(paFree));
    SetRect(photo(), 50, 50, 700, 500);
    // Growth stops at a width of 800: 700 x 800/700 = 800, although a factor of 2 was asked for. A
    // picture already wider than that, as in the next step, is not forced back; its factor is 1
    // and it can still shrink.
    EXPECT_NEAR(photo().GetZoomFactor(paFree, 2), 800.0 / 700, 1e-12);
    SetRect(photo(), 50, 50, 900, 500);
    EXPECT_DOUBLE_EQ(photo().GetZoomFactor(paFree, 2), 1);
    EXPECT_FALSE(photo().CanZoomIn(paFree));
    EXPECT_TRUE(photo().CanZoomOut(paFree));
    SetRect(photo(), 50, 50, 50, 50);
    EXPECT_DOUBLE_EQ(photo().GetZoomFactor(paInside, 4), 2);  // stays inside
    EXPECT_DOUBLE_EQ(photo().GetZoomFactor(paOutside, 0.5), 1);  // must grow to cover
    photo().HasFile = false;
    EXPECT_FALSE(photo().CanZoomIn(paFree));
}

// Zooming limits the factor first, then scales about the point, then moves the picture back if it
// no longer covers the area. From 100 wide about the corner (0, 0), a factor of 2 puts the centre
// at 100 and the picture over 0 to 200.
TEST_F(PanZoom, ZoomAboutAPointKeepsTheAreaCovered) {
    SetRect(photo(), 50, 50, 100, 100);
    photo().Zoom({0, 0}, paOutside, 2);
    EXPECT_DOUBLE_EQ(photo().ClientHSize, 200);
    // About the corner the centre would be (100, 100); it stays where it covers.
    EXPECT_DOUBLE_EQ(photo().ClientHCenter, 100);
    // The factor 0.25 is raised to 0.5, giving a width of 100. The fixed point is the picture's
    // own centre, so it would stay at 100 and span 50 to 150; it is shifted to 50 to cover the
    // area again.
    photo().Zoom({100, 100}, paOutside, 0.25);  // cannot shrink below covering
    EXPECT_DOUBLE_EQ(photo().ClientHSize, 100);
    EXPECT_DOUBLE_EQ(photo().ClientHCenter, 50);
    SetRect(photo(), 10, 10, 10, 10);
    // Neither the size 10 nor the factor 3 survives: the result is computed from 4000 x 3000 as
    // 100 x 4/3.
    photo().Zoom({0, 0}, paOutsideFit, 3);  // fitted modes re-apply their default
    EXPECT_NEAR(photo().ClientHSize, 400.0 / 3, 1e-9);
}

TEST(PhotoDef, PrintQualityCheck) {
    struct Call {
        int64_t w, h;
        double factor;
        int32_t pw, ph;
        int levels;
    } call{};
    int answer = 0;
    // The rating hook is global and this lambda holds references to locals of the test, so it has
    // to be cleared before the test ends. The checks up to that line are all non-fatal, so none of
    // them can return early and skip it.
    PBPrintQualityRating = [&](int64_t w, int64_t h, double f, int32_t pw, int32_t ph, int levels) {
        call = {w, h, f, pw, ph, levels};
        return answer;
    };
    TPictureDef field(nullptr);
    SetRect(*field.Photo, 10, 10, 120.5, 89.5);
    field.Photo->FileName = "/p.jpg";
    field.Photo->HasFile = true;
    field.Photo->PixelWidth = 1200;
    field.Photo->PixelHeight = 900;
    struct Case {
        int level;
        bool poor;
    };
    // The lambda reads answer at the time of the call, so setting it first steers the rating.
    // Ratings of 3 and up make FindProblem return the photo; 0 and 2 do not.
    for (const Case& c : {Case{0, false}, Case{2, false}, Case{3, true}, Case{4, true}}) {
        answer = c.level;
        EXPECT_EQ(field.FindProblem(0) == field.Photo.get(), c.poor);
    }
    EXPECT_EQ(call.w, 120);  // ties to even
    EXPECT_EQ(call.h, 90);
    EXPECT_EQ(call.factor, 10.0);
    EXPECT_EQ(call.pw, 1200);
    EXPECT_EQ(call.levels, 5);
    // The poor picture is the field's single problem, found at index 0, so index 1 finds nothing.
    EXPECT_EQ(field.FindProblem(1), nullptr);
    // A text field reports only its text.
    TLabelDef label(nullptr);
    // The rating still answers 4 here, so the same photo in a picture field would be reported.
    label.Photo->Assign(*field.Photo);
    EXPECT_EQ(label.FindProblem(0), nullptr);
    PBPrintQualityRating = nullptr;
    EXPECT_EQ(field.FindProblem(0), nullptr);
}

// ---- temporary pictures ----------------------------------------------------

class TempPictures : public ::testing::Test {
protected:
    // The files are made anew for each test, since releasing the last reference deletes them from
    // disk.
    void SetUp() override {
        edited = MakePicture("edited.jpg", 40, 30);
        other = MakePicture("other.jpg", 40, 30);
        SetRect(a, 50, 50, 100, 100);
        SetRect(b, 50, 50, 100, 100);
    }
    // The manager is shared by the tests, so entries left behind would upset the next test's
    // counts. This runs before the fields a and b are destroyed.
    void TearDown() override { GetTempFileManager().ReleaseAll(); }
    // The true marks the file as temporary, which puts it under the manager's reference count. The
    // original under /orig need not exist.
    static TPhotoDef::TPhotoSource Temp(const std::string& file) {
        return {file, "/orig/x.jpg", true, "/orig/x.jpg", paOutsideDefault};
    }
    std::string edited, other;
    TPictureDef a{nullptr}, b{nullptr};
};

TEST_F(TempPictures, ReferenceTable) {
    TTempFileManager& m = GetTempFileManager();
    a.Photo->SetPhoto(Temp(edited));
    EXPECT_EQ(m.RefCount(edited), 1);
    EXPECT_EQ(a.Photo->UneditedFileName, "/orig/x.jpg");
    b.Photo->Assign(*a.Photo);
    EXPECT_EQ(m.RefCount(edited), 2);
    // The reference a gives up and the one it takes cancel out, so the count stays at 2 and the
    // file stays on disk.
    a.Photo->SetPhoto(Temp(edited));  // the same picture again
    EXPECT_EQ(m.RefCount(edited), 2);
    EXPECT_TRUE(fs::exists(edited));
    a.Photo->Assign(*a.Photo);  // onto itself
    EXPECT_EQ(m.RefCount(edited), 2);
    a.ClearPicture();
    EXPECT_EQ(m.RefCount(edited), 1);
    EXPECT_TRUE(fs::exists(edited));
    b.ClearPicture();
    EXPECT_EQ(m.RefCount(edited), 0);
    EXPECT_FALSE(fs::exists(edited));
    EXPECT_FALSE(m.Release(edited));  // no longer listed
}

// The scratch photo holds a second reference to the first picture during the swap. Without it,
// giving a the other picture would drop the last reference and delete the file before b could take
// it. The count of edited goes 1, 2, 1, 2, 1 and that of other 1, 2, 1.
TEST_F(TempPictures, SwappingTwoFieldsKeepsBothEdits) {
    a.Photo->SetPhoto(Temp(edited));
    b.Photo->SetPhoto(Temp(other));
    TPictureDef scratch(nullptr);
    scratch.Photo->Assign(*a.Photo);
    a.Photo->SetPhoto(Temp(b.Photo->FileName));
    b.Photo->SetPhoto(Temp(scratch.Photo->FileName));
    scratch.ClearPicture();
    EXPECT_EQ(a.Photo->FileName, other);
    EXPECT_EQ(b.Photo->FileName, edited);
    EXPECT_TRUE(fs::exists(edited));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_EQ(GetTempFileManager().RefCount(edited), 1);
    EXPECT_EQ(GetTempFileManager().RefCount(other), 1);
}

TEST_F(TempPictures, DestroyedPhotosReleaseTheirPictures) {
    {
        TPictureDef field(nullptr);
        SetRect(field, 50, 50, 100, 100);
        field.Photo->SetPhoto(Temp(edited));
        EXPECT_TRUE(fs::exists(edited));
    }
    EXPECT_FALSE(fs::exists(edited));
    TTempFileManager& m = GetTempFileManager();
    // The field's entry is gone by now, so this one lands at index 0 and index 5 is out of range.
    // DeleteEntry removes the entry together with its file.
    m.AddRef(other);
    EXPECT_FALSE(m.DeleteEntry(5));
    EXPECT_TRUE(m.DeleteEntry(0));
    EXPECT_FALSE(fs::exists(other));
    EXPECT_EQ(m.Count(), 0);
}

}  // namespace
