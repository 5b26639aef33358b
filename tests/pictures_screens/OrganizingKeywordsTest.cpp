// The organising screen's keywords on a real folder through the image server:
// the filter with its check states, the keyword rows of the selection, adding,
// renaming and the save with its failure message and its progress rule.
#include "tests/pictures_screens/OrganizingSupport.h"

#include "pictures/screens/RenameKeywordDialog.h"
#include "platform/exif/Exif.h"
#include "ui/XVButton.h"
#include "ui/XVImage.h"

#include <QListWidget>
#include <QProcess>

#include <algorithm>
#include <map>

namespace organizing_test {

Lines OrganizingTest::FileKeywords(const fs::path& file) {
    platform::exif::PictureMetadata meta;
    platform::exif::ReadMetadata(file.string(), meta);
    return meta.Keywords;
}

namespace {

using OrganizingKeywords = OrganizingTest;

TEST_F(OrganizingKeywords, TheFilterListsEveryKeywordWithItsCountAndUncheckingHidesItsPictures) {
    HolidayFolder();
    Open(6);
    EXPECT_EQ(FilterTexts(), (Lines{"Bilder ohne Keyword (2)", "Meer (1)", "Urlaub (4)"}));
    EXPECT_EQ(FilterChecks(), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(VisibleRows(), 2);  // Meer and Urlaub; the pictures without keyword have no row
    EXPECT_EQ(Row("Meer"), 0);
    EXPECT_EQ(Row("Urlaub"), 1);

    // Unchecking Urlaub keeps D, which Meer still shows.
    SetChecked("Urlaub", false);
    EXPECT_EQ(Shown(), (Lines{"D.jpg", "E.jpg", "F.jpg"}));
    SetChecked("Bilder ohne Keyword", false);
    EXPECT_EQ(Shown(), (Lines{"D.jpg"}));
    ctx->SelectAllKeywords();
    EXPECT_EQ(Shown().size(), 6u);
    ctx->SelectNoKeyword();
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(FilterChecks(), (std::vector<bool>{false, false, false}));
}

// IPTC keeps 64 bytes of a keyword: a longer one (umlauts count twice) is
// refused with a message naming it, and the edit keeps it to be shortened.
TEST_F(OrganizingKeywords, AKeywordLongerThanIptcHoldsIsRefusedWithAMessage) {
    HolidayFolder();
    Open(6);
    Select({"E.jpg"});
    const std::string fits = std::string(62, 'a') + "\u00fc";  // 64 bytes
    const std::string tooLong = std::string(63, 'a') + "\u00fc";  // 65 bytes
    frame->NewKeywordEdit->setText(QString::fromStdString(tooLong));
    frame->NewKeywordButton->Click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Kind, 1);
    EXPECT_NE(messages[0].Text.find("ist zu lang"), std::string::npos) << messages[0].Text;
    EXPECT_NE(messages[0].Text.find(tooLong), std::string::npos);
    EXPECT_NE(messages[0].Text.find("64"), std::string::npos);
    EXPECT_EQ(frame->NewKeywordEdit->text().toStdString(), tooLong);
    EXPECT_TRUE(FileKeywords(folder / "E.jpg").empty());

    frame->NewKeywordEdit->setText(QString::fromStdString(fits));
    frame->NewKeywordButton->Click();
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(FileKeywords(folder / "E.jpg"), (Lines{fits}));
}

TEST_F(OrganizingKeywords, AddingKeepsTheCheckStatesAndANewKeywordComesInChecked) {
    HolidayFolder();
    Open(6);
    SetChecked("Urlaub", false);
    ASSERT_EQ(Shown(), (Lines{"D.jpg", "E.jpg", "F.jpg"}));
    Select({"E.jpg"});
    frame->NewKeywordEdit->setText("Strand");
    ASSERT_TRUE(frame->NewKeywordButton->isEnabled());
    frame->NewKeywordButton->Click();
    EXPECT_TRUE(frame->NewKeywordEdit->text().isEmpty());
    EXPECT_EQ(FilterTexts(), (Lines{"Bilder ohne Keyword (1)", "Meer (1)", "Strand (1)", "Urlaub (4)"}));
    EXPECT_EQ(FilterChecks(), (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(Shown(), (Lines{"D.jpg", "E.jpg", "F.jpg"}));
    EXPECT_EQ(FileKeywords(folder / "E.jpg"), (Lines{"Strand"}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(OrganizingKeywords, RowsShowTheSelectionsCountsInTheSelVariantWithTheirButtons) {
    HolidayFolder();
    Open(6);
    Select({"E.jpg"});
    ctx->AddKeywordClick(ctx->KeywordRows[size_t(Row("Meer"))].AddButton);  // E joins D under Meer
    ASSERT_EQ(FilterTexts()[size_t(FilterIndex("Meer"))], "Meer (2)");

    Select({"A.jpg", "B.jpg", "D.jpg", "E.jpg", "F.jpg"});
    ASSERT_EQ(View().Selection().Count(), 5);
    struct Case {
        const char* keyword;
        std::string count, style;
        bool add, remove;
    };
    const std::vector<Case> cases = {
        {"Meer", "(2)", "KeywordEditSel", true, true},
        {"Urlaub", "(3)", "KeywordEditSel", true, true},
    };
    for (const Case& c : cases) {
        const TKeywordRow& row = ctx->KeywordRows[size_t(Row(c.keyword))];
        EXPECT_EQ(row.CountLabel->Caption(), c.count) << c.keyword;
        EXPECT_EQ(row.KeywordLabel->Style(), c.style) << c.keyword;
        EXPECT_EQ(row.AddButton->isEnabled(), c.add) << c.keyword;
        EXPECT_EQ(row.RemoveButton->isEnabled(), c.remove) << c.keyword;
    }
    Select({"A.jpg"});
    const TKeywordRow& meer = ctx->KeywordRows[size_t(Row("Meer"))];
    EXPECT_EQ(meer.CountLabel->Caption(), "(0)");
    EXPECT_EQ(meer.KeywordLabel->Style(), "KeywordEdit");
    EXPECT_TRUE(meer.AddButton->isEnabled());
    EXPECT_FALSE(meer.RemoveButton->isEnabled());
    // The count stands right of the keyword.
    EXPECT_EQ(meer.CountLabel->x(), meer.KeywordLabel->x() + meer.KeywordLabel->width() + 4);

    // Removing through the row of the selection.
    Select({"D.jpg", "E.jpg"});
    ctx->RemoveKeywordClick(ctx->KeywordRows[size_t(Row("Meer"))].RemoveButton);
    EXPECT_EQ(FilterIndex("Meer"), -1);
    EXPECT_EQ(FileKeywords(folder / "D.jpg"), (Lines{"Urlaub"}));
    EXPECT_EQ(VisibleRows(), 1);
}

TEST_F(OrganizingKeywords, AKeywordInAnotherCaseIsTheSameRow) {
    HolidayFolder();
    Open(6);
    Select({"E.jpg", "A.jpg"});
    ctx->ChangeSelectionKeyword("urlaub", true);
    EXPECT_EQ(FilterTexts(), (Lines{"Bilder ohne Keyword (1)", "Meer (1)", "Urlaub (5)"}));
    EXPECT_EQ(VisibleRows(), 2);
    EXPECT_EQ(Row("Urlaub"), 1);
    EXPECT_EQ(FileKeywords(folder / "A.jpg"), (Lines{"Urlaub"}));  // A had it already
    EXPECT_EQ(FileKeywords(folder / "E.jpg"), (Lines{"urlaub"}));
    // The filter treats both spellings as one.
    SetChecked("Urlaub", false);
    EXPECT_EQ(Shown(), (Lines{"D.jpg", "F.jpg"}));
}

TEST_F(OrganizingKeywords, RenamingRewritesEveryPictureOfTheFolder) {
    HolidayFolder();
    Open(6);
    Select({"A.jpg"});  // renaming is not limited to the selection
    std::string offered;
    ctx->Hooks.ShowRenameDialog = [&](TRenameKeywordDialog& dialog) {
        offered = dialog.Keyword();
        dialog.KeywordEdit->clear();
        EXPECT_FALSE(dialog.OKButton->isEnabled());
        dialog.KeywordEdit->setText("Ferien");
        EXPECT_TRUE(dialog.OKButton->isEnabled());
        return int(QDialog::Accepted);
    };
    ctx->RenameKeywordClick(ctx->KeywordRows[size_t(Row("Urlaub"))].KeywordLabel);
    EXPECT_EQ(offered, "Urlaub");
    for (const char* name : {"A.jpg", "B.jpg", "C.jpg"})
        EXPECT_EQ(FileKeywords(folder / name), (Lines{"Ferien"})) << name;
    Lines d = FileKeywords(folder / "D.jpg");
    std::sort(d.begin(), d.end());
    EXPECT_EQ(d, (Lines{"Ferien", "Meer"}));
    EXPECT_TRUE(FileKeywords(folder / "E.jpg").empty());
    EXPECT_EQ(FilterTexts(), (Lines{"Bilder ohne Keyword (2)", "Ferien (4)", "Meer (1)"}));

    // The same text changes nothing; a cancelled dialog neither.
    const auto before = fs::last_write_time(folder / "A.jpg");
    ctx->RenameKeyword("Ferien", "Ferien");
    ctx->Hooks.ShowRenameDialog = [](TRenameKeywordDialog&) { return int(QDialog::Rejected); };
    ctx->RenameKeywordClick(ctx->KeywordRows[size_t(Row("Ferien"))].KeywordLabel);
    EXPECT_EQ(fs::last_write_time(folder / "A.jpg"), before);
    EXPECT_TRUE(messages.empty());
}

TEST_F(OrganizingKeywords, AFileGoneAfterTheScanIsReportedAndKeepsItsKeywords) {
    HolidayFolder();
    Open(6);
    Select({"A.jpg", "B.jpg", "E.jpg"});
    std::shared_ptr<TKeywords> gone;
    for (TImageInfo* item : View().Selection())
        if (fs::path(item->FileName()).filename() == "B.jpg")
            gone = static_cast<TISImage*>(item->Image)->Keywords;
    ASSERT_TRUE(gone);
    fs::remove(folder / "B.jpg");  // before the watcher's notice is handled
    ctx->ChangeSelectionKeyword("Strand", true);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Kind, 1);
    EXPECT_EQ(messages[0].Text,
              "Bei 1 von 3 Dateien konnten die Stichworte nicht gespeichert werden.<br><br>"
              "Nicht mehr vorhanden: B.jpg");
    EXPECT_EQ(gone->GetKeywords().Lines(), (Lines{"Urlaub"}));
    EXPECT_FALSE(gone->IsModified());
    Lines a = FileKeywords(folder / "A.jpg");
    std::sort(a.begin(), a.end());
    EXPECT_EQ(a, (Lines{"Strand", "Urlaub"}));
    EXPECT_TRUE(frame->isEnabled());
}

TEST_F(OrganizingKeywords, TheProgressShowsOnlyForASaveEstimatedAboveThreeSeconds) {
    HolidayFolder();
    Open(6);
    struct Case {
        int64_t stepMs;  // the clock's advance per reading
        bool progress;
    };
    // Four files: 4 x 100 ms is estimated at 400 ms; 1000 ms after the first file at 4000 ms.
    const std::vector<Case> cases = {{100, false}, {700, false}, {1000, true}};
    int round = 0;
    for (const Case& c : cases) {
        int64_t now = 0;
        ctx->Hooks.Clock = [&] {
            const int64_t value = now;
            now += c.stepMs;
            return value;
        };
        notices.clear();
        Select({"A.jpg", "B.jpg", "C.jpg", "D.jpg"});
        ctx->ChangeSelectionKeyword("Runde" + std::to_string(++round), true);
        const bool shown = std::any_of(notices.begin(), notices.end(),
                                       [](const auto& n) { return n.first == AppNotify::Calculate; });
        EXPECT_EQ(shown, c.progress) << c.stepMs;
        if (c.progress) {
            ASSERT_FALSE(notices.empty());
            EXPECT_EQ(notices.back().first, AppNotify::Done);
            EXPECT_FLOAT_EQ(notices[notices.size() - 2].second, 1.0f);
        }
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(OrganizingKeywords, TheRecursiveScanWarnsOnlyWhenTheSettingAsks) {
    HolidayFolder();
    fs::create_directories(folder / "Unter");
    Photo(folder / "Unter" / "G.jpg", QColor(200, 200, 20), {"Berge"});
    Open(6);
    frame->RecursiveSearchCheckBox->click();
    EXPECT_TRUE(View().Recursive());
    EXPECT_TRUE(messages.empty());  // "show_recursive_scan_warning" is false without settings
    ASSERT_TRUE(PumpUntil([&] { return View().Count() == 7; }));
    ASSERT_TRUE(PumpUntil([&] { return FilterIndex("Berge") >= 0; }));
}

TEST_F(OrganizingKeywords, OrderingPrintsHandsTheSelectionOnAndOpensThePrintsPage) {
    HolidayFolder();
    Open(6);
    std::string asked;
    std::vector<std::string> added;
    std::vector<std::pair<int32_t, std::string>> pages;
    ctx->Hooks.SelectOrderProduct = [&](const std::string& id) {
        asked = id;
        return true;
    };
    ctx->Hooks.AddPrints = [&](const std::vector<std::string>& files) { added = files; };
    ctx->Hooks.Navigate = [&](int32_t page, const std::string& arguments) { pages.emplace_back(page, arguments); };
    Select({"B.jpg", "D.jpg"});
    ASSERT_TRUE(frame->OrderButton->isEnabled());
    frame->OrderButton->Click();
    EXPECT_EQ(asked, "Prints");
    EXPECT_EQ(added.size(), 2u);
    EXPECT_EQ(pages, (std::vector<std::pair<int32_t, std::string>>{{4, "Prints"}}));
    // A prints group the cart refuses adds nothing and stays.
    ctx->Hooks.SelectOrderProduct = [](const std::string&) { return false; };
    added.clear();
    pages.clear();
    frame->OrderButton->Click();
    EXPECT_TRUE(added.empty());
    EXPECT_TRUE(pages.empty());
}

// A picture as ImageMagick writes it.
void Made(const fs::path& file, const std::vector<std::string>& options) {
    QStringList arguments{"-size", "64x48", "gradient:#3060c0-#c06030"};
    for (const std::string& option : options)
        arguments << QString::fromStdString(option);
    arguments << QString::fromStdString(file.string());
    ASSERT_EQ(QProcess::execute("/usr/bin/convert", arguments), 0) << file;
}

// Keywords go into every kind that can hold them; the message names the files that
// could not take them, grouped by why: gone since the scan, no readable picture
// (empty, garbage), a kind that takes no keywords.
TEST_F(OrganizingKeywords, TheFailureMessageGroupsTheFilesByWhyTheyKeptTheirKeywords) {
    Made(folder / "scan.png", {});
    Made(folder / "page.tif", {});
    Made(folder / "big.jp2", {});
    Made(folder / "rle8.bmp", {"-colors", "16", "-compress", "RLE", "-type", "Palette"});
    Photo(folder / "gone.jpg", QColor(20, 90, 160), {});
    testsupport::WriteFile(folder / "empty.jpg", "");
    testsupport::WriteFile(folder / "garbage.jpg", "\xFF\xD8 no picture at all");
    Open(7);
    Select({"scan.png", "page.tif", "big.jp2", "rle8.bmp", "gone.jpg", "empty.jpg", "garbage.jpg"});
    ASSERT_EQ(View().Selection().Count(), 7);
    fs::remove(folder / "gone.jpg");
    frame->NewKeywordEdit->setText("Familie");
    frame->NewKeywordButton->Click();
    for (const char* kept : {"scan.png", "page.tif", "big.jp2"})
        EXPECT_EQ(FileKeywords(folder / kept), (Lines{"Familie"})) << kept;
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Text,
              "Bei 4 von 7 Dateien konnten die Stichworte nicht gespeichert werden.<br><br>"
              "Nicht mehr vorhanden: gone.jpg<br>"
              "Kein lesbares Bild: empty.jpg, garbage.jpg<br>"
              "Dateityp nimmt keine Stichworte auf (nur JPEG, JPEG 2000, PNG und TIFF): rle8.bmp");
    EXPECT_EQ(fs::file_size(folder / "empty.jpg"), 0u);
}

// The folder of the refused pictures and one sound one, as the screen lists it, and the message of a keyword
// save for all of them.
constexpr int KeywordFolderCount = 5;
std::string KeywordFolderMessage(int tried) {
    return "Bei 4 von " + std::to_string(tried) +
           " Dateien konnten die Stichworte nicht gespeichert werden.<br><br>"
           "Kein lesbares Bild: app2-length.jpg, broken-header.png, ftyp.jpg<br>"
           "Das Bild wäre beim Speichern verändert worden, die Datei bleibt, wie sie war: no-strip-byte-counts.tif";
}

// Pictures that the metadata library would read without end or rewrite into
// something else (tests/fixtures/keywords): the folder is listed, a keyword for all
// of them reaches only the sound one, each other file stays byte for byte and is
// named in the message with its cause; a second try finds them as they were.
TEST_F(OrganizingKeywords, AKeywordNeverTurnsAPictureIntoAnotherAndEachRefusedFileIsNamed) {
    const char* refused[] = {"ftyp.jpg", "no-strip-byte-counts.tif", "app2-length.jpg", "broken-header.png"};
    std::map<std::string, std::string> before;
    for (const char* name : refused) {
        fs::copy_file(testsupport::FixturesFolder() / "keywords" / name, folder / name);
        before[name] = testsupport::ReadFile(folder / name);
    }
    Photo(folder / "A.jpg", QColor(60, 110, 180), {});
    Open(KeywordFolderCount);
    Select({"A.jpg", "ftyp.jpg", "no-strip-byte-counts.tif", "app2-length.jpg", "broken-header.png"});
    const int selected = View().Selection().Count();
    ASSERT_GE(selected, 2);
    for (const char* keyword : {"Familie", "Urlaub"}) {
        SCOPED_TRACE(keyword);
        messages.clear();
        frame->NewKeywordEdit->setText(keyword);
        frame->NewKeywordButton->Click();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].Text, KeywordFolderMessage(selected)) << messages[0].Text;
        for (const char* name : refused)
            EXPECT_EQ(testsupport::ReadFile(folder / name), before[name]) << name;
    }
    EXPECT_EQ(FileKeywords(folder / "A.jpg"), (Lines{"Familie", "Urlaub"}));
}

// Removing through a row's remove button reports its failures in the same words.
TEST_F(OrganizingKeywords, RemovingAKeywordThatCannotBeSavedSaysWhyAndAddsNothing) {
    HolidayFolder();
    Open(6);
    Select({"A.jpg", "B.jpg"});
    fs::remove(folder / "B.jpg");
    ctx->KeywordRows[size_t(Row("Urlaub"))].RemoveButton->Click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Text,
              "Bei 1 von 2 Dateien konnten die Stichworte nicht gespeichert werden.<br><br>"
              "Nicht mehr vorhanden: B.jpg");
    EXPECT_TRUE(FileKeywords(folder / "A.jpg").empty());

    testsupport::TWriteAccessTaken taken(folder);
    if (!taken.Taken())
        GTEST_SKIP() << "the write access to the folder cannot be taken here";
    Select({"D.jpg"});
    ctx->KeywordRows[size_t(Row("Meer"))].RemoveButton->Click();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].Text,
              "Bei 1 von 1 Dateien konnten die Stichworte nicht gespeichert werden.<br><br>"
              "Keine Schreibrechte: D.jpg");
    Lines d = FileKeywords(folder / "D.jpg");
    std::sort(d.begin(), d.end());
    EXPECT_EQ(d, (Lines{"Meer", "Urlaub"}));
}

}  // namespace
}  // namespace organizing_test
