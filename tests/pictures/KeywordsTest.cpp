// Picture keywords: copy-on-write changes, comparison ignoring case, saving with
// umlauts, a failing writer, and which files are opened for them at all.
#include "pictures/imageserver/Keywords.h"
#include "pictures/ImageUtils.h"
#include "tests/pictures/ImageServerSupport.h"

#include <gtest/gtest.h>

using namespace imageserver_test;
using Lines = std::vector<std::string>;

namespace {

TStringList KeywordLines(const Lines& lines) {
    TStringList list;
    for (const auto& l : lines)
        list.Add(l);
    return list;
}

// The keywords are written straight through TImageUtils, so a test starts from a known file
// without relying on TKeywords::Save.
std::string WithKeywords(const std::string& relative, const Lines& keywords) {
    const std::string file = Jpeg(relative);
    TImageUtils::WriteKeywords(file, KeywordLines(keywords));
    return file;
}

}  // namespace

TEST(Keywords, ChangesAreKeptApartUntilSaved) {
    const std::string file = WithKeywords("k.jpg", {"Urlaub", "Strand"});
    TKeywords keywords;
    keywords.Load(file);
    EXPECT_FALSE(keywords.IsModified());
    EXPECT_EQ(keywords.GetKeywords().Lines(), (Lines{"Urlaub", "Strand"}));
    EXPECT_EQ(keywords.GetKeyword(1), "Strand");
    // An index past the end gives an empty string instead of an error; with two keywords, 2 is the
    // first such index.
    EXPECT_EQ(keywords.GetKeyword(2), "");

    // The result is what the add or remove call returns: true only in the steps where the list
    // changes.
    struct Step {
        const char* what;
        bool add;
        const char* keyword;
        bool result;
        Lines after;
    };
    // The steps build on one another: each starts from the list the step before it left, so their
    // order matters. A refused add leaves the spelling already in the list, here "Urlaub" and not
    // "URLAUB".
    const std::vector<Step> steps = {
        {"a new keyword", true, "Berg", true, {"Urlaub", "Strand", "Berg"}},
        {"one that is there, in other case", true, "URLAUB", false, {"Urlaub", "Strand", "Berg"}},
        {"an empty one", true, "", false, {"Urlaub", "Strand", "Berg"}},
        {"removing ignores case too", false, "strand", true, {"Urlaub", "Berg"}},
        {"removing one that is not there", false, "Meer", false, {"Urlaub", "Berg"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(step.add ? keywords.AddKeyword(step.keyword) : keywords.RemoveKeyword(step.keyword), step.result);
        EXPECT_EQ(keywords.GetKeywords().Lines(), step.after);
    }
    EXPECT_TRUE(keywords.IsModified());
    // The file is untouched until Save.
    EXPECT_EQ(TImageUtils::ReadKeywords(file)->Lines(), (Lines{"Urlaub", "Strand"}));
    // Nothing has been saved up to here, so it is the discard alone that clears the modified
    // state.
    keywords.DiscardChanges();
    EXPECT_FALSE(keywords.IsModified());
    EXPECT_EQ(keywords.Count(), 2);
}

TEST(Keywords, UmlautsAreSavedAndCompareIgnoringCase) {
    const std::string file = Jpeg("umlaut.jpg");
    TKeywords keywords;
    keywords.Load(file);
    EXPECT_EQ(keywords.Count(), 0);
    EXPECT_TRUE(keywords.AddKeyword("Käse"));
    EXPECT_TRUE(keywords.AddKeyword("Grüße aus Köln"));
    // The upper-case Ä lies outside ASCII, so folding only A to Z would take this for a new
    // keyword.
    EXPECT_FALSE(keywords.AddKeyword("KÄSE"));
    EXPECT_TRUE(keywords.Contains("grüße aus köln"));
    keywords.Save(file);
    EXPECT_FALSE(keywords.IsModified());

    // A second object loads the file, so what it lists comes from the disk and not from the first
    // object's memory.
    TKeywords again;
    again.Load(file);
    EXPECT_EQ(again.GetKeywords().Lines(), (Lines{"Käse", "Grüße aus Köln"}));

    // Removing every keyword leaves none in the file.
    EXPECT_TRUE(again.RemoveKeyword("käse"));
    EXPECT_TRUE(again.RemoveKeyword("Grüße aus Köln"));
    again.Save(file);
    EXPECT_EQ(again.Count(), 0);
    // No keyword block at all and a block without entries both count as none, hence the empty list
    // as fallback.
    EXPECT_TRUE(TImageUtils::ReadKeywords(file).value_or(TStringList{}).Empty());
}

TEST(Keywords, AFailingWriterReachesTheCallerAndTheChangesStay) {
    const std::string file = WithKeywords("gone.jpg", {"Alt"});
    TKeywords keywords;
    keywords.Load(file);
    ASSERT_TRUE(keywords.AddKeyword("Neu"));
    // The file goes only after loading and changing, so the failure falls on Save. The changes and
    // the modified state must outlive it, or the caller could not try again.
    fs::remove(file);
    EXPECT_ANY_THROW(keywords.Save(file));
    EXPECT_TRUE(keywords.IsModified());
    EXPECT_EQ(keywords.GetKeywords().Lines(), (Lines{"Alt", "Neu"}));

    // Not a picture at all.
    testsupport::WriteFile(file, "no picture");
    // This time the file exists but its content cannot take keywords; the outcome for the caller
    // is the same.
    EXPECT_ANY_THROW(keywords.Save(file));
    EXPECT_TRUE(keywords.IsModified());
    // Nothing to write: nothing happens, whatever the file.
    keywords.DiscardChanges();
    // The file still holds "no picture", on which Save threw just above. That it now passes shows
    // that an unmodified object does not try to write.
    EXPECT_NO_THROW(keywords.Save(file));
}

TEST(Keywords, UnreadableFilesGiveNoKeywords) {
    TKeywords keywords;
    // A missing file is no error for Load: it gives an empty list and throws nothing. The same
    // object is then loaded again from another file.
    keywords.Load(InSandbox("missing.jpg"));
    EXPECT_EQ(keywords.Count(), 0);
    testsupport::WriteFile(InSandbox("broken.jpg"), "\xFF\xD8\xFF\xED\x00\x10Photoshop 3.0");
    keywords.Load(InSandbox("broken.jpg"));
    EXPECT_EQ(keywords.Count(), 0);
    EXPECT_FALSE(keywords.IsModified());
}

TEST(Keywords, OnlyFilesWithAnIptcBlockAreOpenedForKeywords) {
    const QImage picture = fixtures::Solid(20, 10, 0x00FF00FF);
    picture.save(QString::fromStdString(InSandbox("p.png")));
    picture.save(QString::fromStdString(InSandbox("p.bmp")));
    struct Case {
        std::string file;
        bool mayHold;
    };
    // Building this list also writes the JPEG files it names, and tagged.jpg is read again at the
    // end of the test. True means only that keywords are possible: the PNG has been given none and
    // still answers true.
    const std::vector<Case> cases = {
        {Jpeg("plain.jpg"), false},
        {fixtures::WriteCameraJpeg(InSandbox("camera.jpg")), false},  // EXIF and a thumbnail, no IPTC
        {WithKeywords("tagged.jpg", {"Urlaub"}), true},
        {InSandbox("p.png"), true},   // left to the metadata reader
        {InSandbox("p.bmp"), false},  // carries none
        {InSandbox("missing.jpg"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(MayHoldIptc(c.file), c.mayHold);
    }
    TKeywords keywords;
    keywords.Load(InSandbox("tagged.jpg"));
    EXPECT_EQ(keywords.GetKeywords().Lines(), Lines{"Urlaub"});
}
