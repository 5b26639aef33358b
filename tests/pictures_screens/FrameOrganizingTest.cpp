// The organising screen on a real picture folder through the program's image
// server: the grid fills from the scan, "Bild bearbeiten" follows the
// selection and opens the editor on the chosen picture, and a copy saved by the
// editor shows up in the grid.
#include "pictures/screens/FrameOrganizing.h"

#include "pictures/editor/EditPictureDialog.h"
#include "pictures/editor/EditorHost.h"
#include "pictures/editor/ZoomImage.h"
#include "pictures/imageserver/ImageServer.h"
#include "pictures/views/ImageInfo.h"
#include "pictures/views/XVImageView.h"
#include "platform/messages/Messages.h"
#include "tests/common/EventWaits.h"
#include "tests/common/TestSupport.h"
#include "ui/XVButton.h"
#include "ui/XVImage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QPainter>
#include <QRadioButton>
#include <QTest>

#include <filesystem>
#include <functional>
#include <set>

namespace fs = std::filesystem;

namespace {

// Writes a 320 x 240 JPEG in one colour with a yellow block of half the width and height in its
// middle. A failed ASSERT leaves only this function: SetUp still runs to its end, and gtest then
// skips the test body.
void Photo(const fs::path& file, QColor colour) {
    QImage image(320, 240, QImage::Format_RGB888);
    QPainter p(&image);
    p.fillRect(image.rect(), colour);
    p.fillRect(80, 60, 160, 120, QColor(240, 220, 80));
    // Painting has to be finished before the image is read for saving.
    p.end();
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "JPG", 92));
}

using testsupport::PumpUntil;

// The names without their folders, as a set: the grid's order does not matter to the callers. A
// picture listed twice would not show here, which is why they check Count() as well.
std::set<std::string> Names(const TImageView& view) {
    std::set<std::string> names;
    for (const std::string& file : view.GetFileNames(true))
        names.insert(fs::path(file).filename().string());
    return names;
}

// Gives each test a folder with three photos and a shown frame. Modal dialogs are answered by a
// function instead of a person, so no test blocks on one.
class FrameOrganizingTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = testsupport::SandboxFolder() / "Bilder";
        fs::create_directories(folder);
        Photo(folder / "IMG_1.jpg", QColor(60, 110, 180));
        Photo(folder / "IMG_2.jpg", QColor(40, 140, 60));
        Photo(folder / "IMG_3.jpg", QColor(170, 60, 50));
        PictureEditorHost() = {};
        // Answers by the dialog's type. An editor is recorded in `edited` and then handed to
        // `user`, or answered with 2 if the test set none; a file dialog is accepted as it stands;
        // other dialogs get 0. The function holds `this`, so TearDown has to take it out again.
        PictureEditorHost().ShowModal = [this](QDialog* dialog) {
            if (auto* editor = dynamic_cast<TEditPictureDialog_2*>(dialog)) {
                edited.push_back(editor->CurrentFile);
                return user ? user(*editor) : 2;
            }
            if (dynamic_cast<QFileDialog*>(dialog))
                return int(QDialog::Accepted);  // the proposed name
            return 0;
        };
        frame = std::make_unique<TFrameOrganizing>();
        frame->resize(800, 600);
        frame->show();
    }
    void TearDown() override {
        // The frame goes first, while the image server behind its grid still exists; then the
        // server, and last the dialog answers that refer to this fixture.
        frame.reset();
        FreeImageServer();
        PictureEditorHost() = {};
    }

    fs::path folder;
    std::unique_ptr<TFrameOrganizing> frame;
    // Plays the person in the editor; its result becomes the dialog's. Empty means the answer 2.
    std::function<int(TEditPictureDialog_2&)> user;
    std::vector<std::string> edited;
};

TEST_F(FrameOrganizingTest, TheGridShowsTheFolderAndEditOpensTheOneSelectedPicture) {
    frame->ShowFolder(folder.string());
    TImageView& view = *frame->ImageViewer;
    // The scan goes on after ShowFolder returns, so the events are pumped until all three pictures
    // are there.
    ASSERT_TRUE(PumpUntil([&] { return view.Count() == 3; }));
    EXPECT_EQ(Names(view), (std::set<std::string>{"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg"}));
    EXPECT_EQ(frame->Folder(), folder.string());

    EXPECT_FALSE(frame->EditButton->isEnabled());
    view.SelectAll();
    EXPECT_FALSE(frame->EditButton->isEnabled());  // one picture at a time
    view.ClearSelection();
    view.SelectItemAt(view.CellOfIndex(1), false);
    ASSERT_EQ(view.Selection().Count(), 1);
    EXPECT_TRUE(frame->EditButton->isEnabled());
    // Which photo sits in cell 1 is not assumed: its name is read from the selection and compared
    // with what the editor was given.
    const std::string chosen = view.Selection().GetItem(0)->FileName();

    int page = 0, pages = 0;
    // Runs inside the Click() below, so page and pages are filled by the time the checks read
    // them.
    user = [&](TEditPictureDialog_2& editor) {
        page = editor.GetPage();
        pages = editor.AllowedPages;
        return 2;
    };
    frame->EditButton->Click();
    ASSERT_EQ(edited.size(), 1u);
    EXPECT_EQ(edited[0], chosen);
    EXPECT_EQ(page, 1);
    EXPECT_EQ(pages, EditorPagesAll);
}

TEST_F(FrameOrganizingTest, ACopySavedByTheEditorShowsUpInTheGrid) {
    frame->ShowFolder(folder.string());
    TImageView& view = *frame->ImageViewer;
    ASSERT_TRUE(PumpUntil([&] { return view.Count() == 3; }));
    view.SelectItemAt(view.CellOfIndex(0), false);
    const std::string chosen = view.Selection().GetItem(0)->FileName();
    user = [](TEditPictureDialog_2& editor) {
        EXPECT_TRUE(editor.XVRadioButton2->isChecked());  // "Als Kopie" for a picture of the view
        editor.NegativeButton->Click();
        // The effect has to be finished before OK is pressed, and the saving before the result is
        // read.
        PumpUntil([&] { return !editor.ZoomImage->Busy(); });
        editor.OKButton->Click();
        PumpUntil([&] { return !editor.ZoomImage->Busy(); });
        return editor.result();
    };
    frame->EditButtonClick();
    // For IMG_1.jpg this is Neu_1_IMG_1.jpg, the name the file dialog proposed and the fixture
    // accepted.
    const std::string copy = "Neu_1_" + fs::path(chosen).filename().string();
    EXPECT_TRUE(fs::exists(folder / copy));
    // The copy is already on the disk here, but the grid learns of it only while events run: 3 + 1
    // = 4.
    ASSERT_TRUE(PumpUntil([&] { return view.Count() == 4; }));
    EXPECT_EQ(Names(view).count(copy), 1u);
}

// "Computer" chosen in the tree after a folder of pictures: the folder line names it as
// the tree does, not by its inner name, and the grid keeps none of the folder's pictures.
TEST_F(FrameOrganizingTest, ComputerChosenInTheTreeIsNamedAsTheTreeNamesItAndShowsNoPictures) {
    frame->MyComputerTabButton->Click();
    frame->ShowFolder(folder.string());
    // Without pictures in the grid first, the count of 0 at the end would prove nothing.
    ASSERT_TRUE(PumpUntil([&] { return frame->ImageViewer->Count() == 3; }));
    TShellTreeNode* computer = nullptr;
    // The tree may have no top node or children yet, so the search starts anew on each round. The
    // ASSERT stops the test before a null node could reach IndexOf.
    ASSERT_TRUE(PumpUntil([&] {
        for (int i = 0; frame->TreeView->TopNode() && i < frame->TreeView->TopNode()->Count(); ++i)
            if (frame->TreeView->TopNode()->Item(i)->Text() == "Computer")
                computer = frame->TreeView->TopNode()->Item(i);
        return computer != nullptr;
    }));
    const QModelIndex index = frame->TreeView->Model()->IndexOf(computer);
    // The row has to be in view first, or its rectangle could lie outside the viewport and the
    // click would miss it.
    frame->TreeView->scrollTo(index);
    QTest::mouseClick(frame->TreeView->viewport(), Qt::LeftButton, {}, frame->TreeView->visualRect(index).center());
    ASSERT_TRUE(PumpUntil([&] { return frame->TreeView->Selected() == computer; }));
    EXPECT_EQ(frame->FolderLabel->Caption(), "Computer");
    // The caption has to be right as soon as the node is selected; the grid may take some more
    // events to empty.
    EXPECT_TRUE(PumpUntil([&] { return frame->ImageViewer->Count() == 0; }));
}

TEST_F(FrameOrganizingTest, AnEmptyOrMissingFolderLeavesTheGridEmpty) {
    frame->ShowFolder((testsupport::SandboxFolder() / "gibt-es-nicht").string());
    // The count is 0 from the start, so waiting for it would pass at once. Settle gives a wrong
    // picture the time to appear.
    testsupport::Settle();
    EXPECT_EQ(frame->ImageViewer->Count(), 0);
    EXPECT_FALSE(frame->EditButton->isEnabled());
    frame->EditButtonClick();  // nothing selected: nothing opens
    EXPECT_TRUE(edited.empty());
}

}  // namespace
