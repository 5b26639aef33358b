/*
 * Checks the list of selected pictures: its Selected flags, its change notices and the update
 * bracket that joins several changes into one notice. TItems supplies the pictures and the items
 * that point to them. The notices are counted through OnChange, and a bracket is judged by
 * comparing the selection at its outermost end with the one at its start.
 */
#include "pictures/views/ImageInfo.h"

#include "tests/pictures/views/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using viewtest::MakeList;

struct TItems {
    explicit TItems(int n) : pictures(MakeList(n)) {
        for (int i = 0; i < n; ++i) {
            auto item = std::make_unique<TImageInfo>();
            item->Image = pictures->Items(i);
            items.push_back(std::move(item));
        }
    }
    TImageInfo* operator[](int i) { return items[static_cast<size_t>(i)].get(); }
    // Declared before items because they hold plain pointers into this list; members are destroyed
    // in reverse, so the items go first.
    std::unique_ptr<TAbstractImageList> pictures;
    std::vector<std::unique_ptr<TImageInfo>> items;
};

TEST(ImageInfoSelectedList, AddAndRemoveKeepTheSelectedFlags) {
    TItems items(3);
    TImageInfoSelectedList list(true);
    int notices = 0;
    list.OnChange = [&](TImageInfoSelectedList*) { ++notices; };
    EXPECT_EQ(list.Add(items[0]), 0);
    EXPECT_EQ(list.Add(items[1]), 1);
    EXPECT_EQ(list.Add(items[0]), 0);  // already there
    EXPECT_TRUE(items[0]->Selected);
    // The repeated Add returned the index the item already had and gave no notice.
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(list.Remove(items[0]), 0);
    EXPECT_FALSE(items[0]->Selected);
    EXPECT_EQ(list.Remove(nullptr), -1);
    EXPECT_EQ(list.Remove(items[2]), -1);
    EXPECT_EQ(notices, 3);
}

TEST(ImageInfoSelectedList, ABracketGivesOneNoticeAndNoneForTheSameFiles) {
    TItems items(4);
    TImageInfoSelectedList list(true);
    int notices = 0;
    list.OnChange = [&](TImageInfoSelectedList*) { ++notices; };
    list.Add(items[0]);
    list.Add(items[1]);
    notices = 0;

    list.BeginUpdate();
    list.Clear();
    list.Add(items[2]);
    list.Add(items[3]);
    list.BeginUpdate();  // nested
    list.Remove(items[3]);
    list.EndUpdate();
    EXPECT_EQ(notices, 0);
    list.EndUpdate();
    // Only the outermost EndUpdate reports: the selection went from items 0 and 1 to item 2 alone,
    // since item 3 was taken out again.
    EXPECT_EQ(notices, 1);

    // The same files again, in another order: no notice.
    list.BeginUpdate();
    list.Clear();
    list.Add(items[2]);
    list.EndUpdate();
    EXPECT_EQ(notices, 1);
}

TEST(ImageInfoSelectedList, WithoutTrackingFlagsStayAndNothingIsTold) {
    TItems items(2);
    TImageInfoSelectedList list(false);
    int notices = 0;
    list.OnChange = [&](TImageInfoSelectedList*) { ++notices; };
    list.Add(items[0]);
    list.Clear();
    EXPECT_FALSE(items[0]->Selected);
    EXPECT_EQ(notices, 0);
}

TEST(ImageInfoSelectedList, ComparingLargeSelectionsIsQuick) {
    TItems items(20000);
    TImageInfoSelectedList list(true);
    for (int i = 0; i < 20000; ++i)
        list.Add(items[i]);
    // Refilling in reverse makes the order differ while the members stay the same, which must not
    // count as a change.
    list.BeginUpdate();
    list.Clear();
    for (int i = 19999; i >= 0; --i)
        list.Add(items[i]);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(list.SelectionDiffers());
    // The comparison has to stay right while the bracket is open and items come and go, not just
    // after a refill.
    list.Remove(items[7]);
    list.Add(items[7]);
    EXPECT_FALSE(list.SelectionDiffers());
    list.Remove(items[7]);
    EXPECT_TRUE(list.SelectionDiffers());
    // Pairwise comparison would take seconds here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    list.EndUpdate();
}

}  // namespace
