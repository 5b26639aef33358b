// The thumbnail list view base, driven offscreen: defaults, the selection-border
// image, the added and thumbnail-made events, selection by mouse and keys, the
// tracked item.
#include "pictures/listviews/CustomListViewEx.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace {

// Drives the list view base and its image list through real Qt events and direct calls, with no
// thumbnail loading behind them. The subclass opens up the notification calls and adds gray items
// at chosen positions, so a test knows which pixels belong to which item. Mouse input goes to the
// viewport and key input to the view itself; handlers set by the tests count what comes back. The
// image size has to be set before items are added, because a change of size empties the image
// list.
class TestView : public TCustomListViewEx {
public:
    using TCustomListViewEx::DoAdded;
    using TCustomListViewEx::DoThumbnailMade;
    TListItem* Add(QPoint position) {
        TListItem* item = AddItem();
        QImage image(LargeImages().Width(), LargeImages().Height(), QImage::Format_RGB888);
        image.fill(Qt::gray);
        item->ImageIndex = LargeImages().Add(image);
        item->Position = position;
        // Comes last, when the item has its image and position: this call raises OnAdded and, if
        // the border is in use, builds the border image.
        DoAdded(item, Count() - 1);
        return item;
    }
};

// Delivers the event synchronously, so a test can check the result on the next line. A move
// carries no button, which makes it a hover; other types carry the left button.
void Send(QWidget* target, QEvent::Type type, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, modifiers);
    QApplication::sendEvent(target, &event);
}

TEST(CustomListViewEx, Defaults) {
    TestView view;
    EXPECT_EQ(view.ThumbWidth(), 128);
    EXPECT_EQ(view.ThumbHeight(), 128);
    EXPECT_EQ(view.SelectionBorderColor(), 0);
    EXPECT_EQ(view.SelectionBorderWidth(), 3);
    EXPECT_FALSE(view.UseSelectionBorder());
    EXPECT_EQ(view.SelectionBorderImage(), -1);
    EXPECT_EQ(view.TrackedItem(), nullptr);
    // The setters only store: nothing is built.
    view.SetSelectionBorderWidth(5);
    view.SetSelectionBorderColor(0x0000FF);
    view.SetThumbWidth(64);
    EXPECT_EQ(view.SelectionBorderWidth(), 5);
    EXPECT_EQ(view.ThumbWidth(), 64);
    EXPECT_EQ(view.SelectionBorderImage(), -1);
}

TEST(CustomListViewEx, FirstAddedItemBuildsTheBorderImageOnce) {
    TestView view;
    view.LargeImages().SetSize(40, 40);
    view.SetThumbWidth(40);
    view.SetThumbHeight(40);
    int added = 0;
    view.OnAdded = [&](TListItem*) { ++added; };
    view.Add(QPoint(0, 0));
    EXPECT_EQ(view.SelectionBorderImage(), -1);  // not used: not built
    view.SetUseSelectionBorder(true);
    // The low byte of the colour is red, so 0x0000FF has to come out below as qRgb(255, 0, 0).
    view.SetSelectionBorderColor(0x0000FF);
    view.Add(QPoint(50, 0));
    const int border = view.SelectionBorderImage();
    ASSERT_GE(border, 0);
    view.Add(QPoint(100, 0));
    EXPECT_EQ(view.SelectionBorderImage(), border);
    EXPECT_EQ(added, 3);
    EXPECT_TRUE(view.LargeImages().Masked);
    // The border image is an ordinary entry of the large image list, registered as overlay 1.
    EXPECT_EQ(view.LargeImages().OverlayImage(1), border);
    const QImage image = view.LargeImages().Image(border);
    EXPECT_EQ(image.pixel(1, 20), qRgb(255, 0, 0));   // the pen, twice the border width, on the edge
    EXPECT_EQ(qAlpha(image.pixel(20, 20)), 0);        // white became see-through
    EXPECT_EQ(image.pixel(38, 20), qRgb(255, 0, 0));  // the rectangle reaches one past the thumbnail

    // Clear forgets items, images and the tracked item; the next item builds it again.
    view.resize(300, 100);
    view.show();
    // The second item starts at x = 50 and is 40 wide, so x = 60 falls on it.
    Send(view.viewport(), QEvent::MouseMove, QPoint(60, 10));
    EXPECT_EQ(view.TrackedItem(), view.Item(1));
    view.Clear();
    EXPECT_EQ(view.TrackedItem(), nullptr);
    EXPECT_EQ(view.Count(), 0);
    EXPECT_EQ(view.LargeImages().Count(), 0);
    EXPECT_EQ(view.SelectionBorderImage(), -1);
}

TEST(CustomListViewEx, MouseAndKeysSelect) {
    TestView view;
    view.LargeImages().SetSize(40, 40);
    view.resize(300, 100);
    view.show();
    for (int k = 0; k < 3; ++k) view.Add(QPoint(k * 50, 0));
    // The handlers are attached after the items are added, so the counts cover only the input that
    // follows.
    int changes = 0, keys = 0;
    view.OnSelectionChanged = [&] { ++changes; };
    view.OnKeyDown = [&](QKeyEvent*) { ++keys; };
    Send(view.viewport(), QEvent::MouseButtonPress, QPoint(60, 10));
    EXPECT_EQ(view.Selected(), view.Item(1));
    EXPECT_EQ(changes, 1);
    Send(view.viewport(), QEvent::MouseButtonPress, QPoint(110, 10));
    EXPECT_EQ(view.Selected(), view.Item(2));
    EXPECT_EQ(view.SelectedCount(), 1);  // one at a time
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    // Left moves from the third item to the second, and OnKeyDown is raised as well as the
    // selection moving.
    QApplication::sendEvent(&view, &left);
    EXPECT_EQ(view.Selected(), view.Item(1));
    EXPECT_EQ(keys, 1);
    Send(view.viewport(), QEvent::MouseButtonPress, QPoint(290, 90));  // nothing there
    EXPECT_EQ(view.Selected(), nullptr);
    EXPECT_EQ(view.ItemAt(QPoint(5, 5)), view.Item(0));
    EXPECT_EQ(view.ItemAt(QPoint(45, 5)), nullptr);  // between two images

    view.MultiSelect = true;
    Send(view.viewport(), QEvent::MouseButtonPress, QPoint(10, 10));
    // With MultiSelect on, Control adds the third item to the first one, where a plain press would
    // have left one selected.
    Send(view.viewport(), QEvent::MouseButtonPress, QPoint(110, 10), Qt::ControlModifier);
    EXPECT_EQ(view.SelectedCount(), 2);
}

TEST(CustomListViewEx, ThumbnailMadeAndItemChangeEvents) {
    TestView view;
    TListItem* item = view.Add(QPoint(0, 0));
    TListItem* made = nullptr;
    int changed = 0;
    view.OnThumbnailMade = [&](TListItem* i) { made = i; };
    view.OnChange = [&](TListItem*) { ++changed; };
    // One call raises both OnThumbnailMade, with the same item, and OnChange, once.
    view.DoThumbnailMade(item);
    EXPECT_EQ(made, item);
    EXPECT_EQ(changed, 1);
}

TEST(ImageList, FitsImagesAndKeepsOverlays) {
    TImageList list;
    list.SetSize(20, 10);
    QImage big(30, 30, QImage::Format_RGB888);
    big.fill(Qt::red);
    const int a = list.Add(big);
    // The 30 x 30 picture is brought to the list's 20 x 10 on adding.
    EXPECT_EQ(list.Image(a).size(), QSize(20, 10));
    const int b = list.Add(big);
    list.SetOverlay(b, 1);
    // Removing index 0 shifts the second image from 1 to 0, and the overlay has to follow it.
    list.Delete(a);
    EXPECT_EQ(list.OverlayImage(1), 0);  // moved down with its image
    list.SetSize(20, 10);                // the same size keeps the images
    EXPECT_EQ(list.Count(), 1);
    list.SetSize(16, 16);
    EXPECT_EQ(list.Count(), 0);
    // A real change of size drops the overlays with the images; -1 stands for no overlay, and an
    // index out of range gives a null image.
    EXPECT_EQ(list.OverlayImage(1), -1);
    EXPECT_TRUE(list.Image(5).isNull());
}

}  // namespace
