// The picture-usage database with sources that report as the open photo book
// and the cart do.
#include "core/FileUsageDB.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TUse {
    std::string File;
    TFileUsageEntry Entry;
};

class FileUsageDB : public ::testing::Test {
protected:
    void SetUp() override {
        db.SetPhotoBook([this](TFileUsageDB& d) {
            ++bookCollections;
            for (const TUse& use : book) d.AddUsage(use.File, use.Entry);
        });
        db.SetCart([this](TFileUsageDB& d) {
            for (const TUse& use : cart) d.AddUsage(use.File, use.Entry);
        });
    }
    std::vector<TFileUsageEntry> EntriesOf(const std::string& file) {
        std::vector<TFileUsageEntry> entries;
        const int line = db.FindFile(file);
        if (const TFileUsageList* list = db.GetList(line))
            for (int i = 0; i < list->Count(); ++i) entries.push_back(*list->Get(i));
        return entries;
    }
    static TUse Page(const std::string& file, int page) { return {file, {"Photobook", page, "", 1}}; }
    static TUse Item(const std::string& file, const std::string& owner, const std::string& detail, int count) {
        return {file, {owner, -1, detail, count}};
    }

    TFileUsageDB db;
    std::vector<TUse> book, cart;
    int bookCollections = 0;
};

TEST_F(FileUsageDB, UsesOfTheBookAndTheCartCollectTogether) {
    book = {Page("/p/a.jpg", 2), Page("/p/a.jpg", 2), Page("/p/a.jpg", 3), Page("/p/b.jpg", 1)};
    cart = {Item("/p/b.jpg", "prints", "10x15", 3), Item("/p/b.jpg", "prints", "10x15", 2),
            Item("/p/c.jpg", "products", "Tasse", 1)};

    // Two uses on one page: one entry counting 2; a second page: its own entry.
    const std::vector<TFileUsageEntry> a = EntriesOf("/p/a.jpg");
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].Page, 2);
    EXPECT_EQ(a[0].Count, 2);
    EXPECT_EQ(a[1].Page, 3);
    EXPECT_EQ(a[1].Count, 1);
    // A page and cart items on one file: the book's entry and one for the format (counts added).
    const std::vector<TFileUsageEntry> b = EntriesOf("/p/b.jpg");
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].Owner, "Photobook");
    EXPECT_EQ(b[1].Owner, "prints");
    EXPECT_EQ(b[1].Detail, "10x15");
    EXPECT_EQ(b[1].Count, 5);
    EXPECT_GE(db.FindFile("/p/c.jpg"), 0);
    EXPECT_EQ(bookCollections, 1) << "one collection serves every lookup";
    // Names are compared exactly.
    EXPECT_EQ(db.FindFile("/p/A.jpg"), -1);
    EXPECT_EQ(db.FindFile("/p/a.jpg "), -1);
    EXPECT_EQ(db.FindFile("/p/none.jpg"), -1);
}

TEST_F(FileUsageDB, InvalidateCollectsAnewWithOrWithoutViews) {
    book = {Page("/p/a.jpg", 1)};
    EXPECT_GE(db.FindFile("/p/a.jpg"), 0);
    book = {Page("/p/b.jpg", 1)};
    EXPECT_GE(db.FindFile("/p/a.jpg"), 0) << "the lists stay until a change is told";
    db.Invalidate();
    EXPECT_EQ(db.FindFile("/p/a.jpg"), -1);
    EXPECT_GE(db.FindFile("/p/b.jpg"), 0);
    EXPECT_EQ(bookCollections, 2);
    // Views repaint on a change.
    int repaints = 0;
    db.AddView([&] { ++repaints; });
    db.Invalidate();
    EXPECT_EQ(repaints, 1);
    // The book closes: only the cart reports.
    cart = {Item("/p/c.jpg", "prints", "13x18", 1)};
    db.ClearPhotoBook();
    EXPECT_EQ(db.FindFile("/p/b.jpg"), -1);
    EXPECT_GE(db.FindFile("/p/c.jpg"), 0);
}

TEST_F(FileUsageDB, TheOwnerFilterNarrowsLookupsOnly) {
    book = {Page("/p/a.jpg", 4)};
    cart = {Item("/p/a.jpg", "prints", "10x15", 1), Item("/p/d.jpg", "prints", "10x15", 1)};
    db.OwnerFilter = "prints";
    const int line = db.FindFile("/p/a.jpg");
    ASSERT_GE(line, 0);
    EXPECT_EQ(db.GetList(line)->Count(), 2) << "one line holds the book's and the cart's use";
    EXPECT_EQ(db.Count(), 2) << "no file is split over lines";
    db.OwnerFilter = "Photobook";
    EXPECT_EQ(db.FindFile("/p/a.jpg"), line);
    EXPECT_EQ(db.FindFile("/p/d.jpg"), -1);
    // A use added while a filter is set joins the file's line.
    db.AddUsage("/p/d.jpg", {"Photobook", 7, "", 1});
    EXPECT_EQ(db.Count(), 2);
    EXPECT_GE(db.FindFile("/p/d.jpg"), 0);
    db.OwnerFilter.clear();
    ASSERT_NE(db.GetFileName(line), nullptr);
    EXPECT_EQ(*db.GetFileName(line), "/p/a.jpg");
    EXPECT_EQ(db.GetList(-1), nullptr);
    EXPECT_EQ(db.GetList(db.Count()), nullptr);
}

TEST_F(FileUsageDB, ASourceThatChangesWhileReportingIsAskedAgain) {
    // A report that tells of a change (a picture read while collecting) leaves nothing stale behind.
    bool first = true;
    db.SetPhotoBook([&](TFileUsageDB& d) {
        ++bookCollections;
        d.AddUsage("/p/a.jpg", {"Photobook", 1, "", 1});
        if (first) d.Invalidate();
        first = false;
    });
    EXPECT_GE(db.FindFile("/p/a.jpg"), 0);
    EXPECT_GE(db.FindFile("/p/a.jpg"), 0);
    EXPECT_EQ(bookCollections, 2);
    EXPECT_EQ(db.GetList(db.FindFile("/p/a.jpg"))->Get(0)->Count, 1);
}

}  // namespace
