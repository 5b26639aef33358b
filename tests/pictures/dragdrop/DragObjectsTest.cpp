// The picture-file drag object: its files, its cursor by keys and drives, the
// files it gives other programs and those it takes from them.
#include "pictures/dragdrop/DragObjects.h"

#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

namespace {

// Tests the picture-file drag object alone, without manager or widgets. It keeps a list of file
// names beside a list of records with each file's source, unedited name and flags, and from these,
// the held keys and the drive relation it derives the cursor and the data for other programs.
// PhotoFileDragFromMime goes the opposite way and builds such an object from incoming addresses.
// Some tests write real files, since existence and file system are looked up on disk.
TEST(PhotoFileDragObject, StartsEmpty) {
    TPhotoFileDragObject object(nullptr);
    EXPECT_EQ(object.FileCount(), 0);
    EXPECT_EQ(object.Files.Count(), 0);
    EXPECT_FALSE(object.IsShellDrag);
    EXPECT_FALSE(object.IsFolder);
    EXPECT_FALSE(object.FromPictureArea);
    EXPECT_EQ(object.DropDriveRelation, 0);
    EXPECT_EQ(object.ItemsContextMenu, nullptr);
    EXPECT_EQ(object.Control(), nullptr);
    // With nothing to export the result is a null pointer, not empty data, so callers must test it
    // before use.
    EXPECT_EQ(object.ExportMimeData(), nullptr);
}

TEST(PhotoFileDragObject, AddFileFillsBothListsInOrder) {
    QObject control;
    TPhotoFileDragObject object(&control);
    // The arguments are file name, source name, Flag, IsTemp and unedited name. The next call
    // leaves out the last three and gets Flag 0 and IsTemp false.
    object.AddFile("/tmp/edit.jpg", "/pics/a.jpg", 1, true, "/pics/a-orig.jpg");
    object.AddFile("/pics/b.jpg", "/pics/b.jpg");
    object.SetShellDrag(true);
    object.SetIsFolder(true);
    EXPECT_EQ(object.Control(), &control);
    ASSERT_EQ(object.FileCount(), 2);
    EXPECT_EQ(object.FileNameAt(0), "/tmp/edit.jpg");
    EXPECT_EQ(object.FileNameAt(1), "/pics/b.jpg");
    const TPhotoFileData* first = object.Files.Items(0);
    EXPECT_EQ(first->SourceFileName, "/pics/a.jpg");
    EXPECT_EQ(first->UneditedFileName, "/pics/a-orig.jpg");
    EXPECT_TRUE(first->IsTemp);
    EXPECT_EQ(first->Flag, 1);
    EXPECT_FALSE(object.Files.Items(1)->IsTemp);
    EXPECT_EQ(object.Files.Items(1)->Flag, 0);
    EXPECT_TRUE(object.IsShellDrag);
    EXPECT_TRUE(object.IsFolder);
    // Removes the entry from both lists, so the indexes keep matching and b.jpg moves from 1 to 0.
    object.RemoveFile(0);
    ASSERT_EQ(object.FileCount(), 1);
    EXPECT_EQ(object.Files.Count(), 1);
    EXPECT_EQ(object.Files.Items(0)->FileName, "/pics/b.jpg");
}

TEST(PhotoFileDragObject, CursorByAnswerKeysAndDrive) {
    struct Case {
        bool accepted;
        Qt::KeyboardModifiers keys;
        uint8_t relation;
        TCursor cursor;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
    // The rows fix an order of precedence: a refusal beats everything, then Ctrl means copy, then
    // Shift means move, and only without keys does relation 2 mean copy. Ctrl and Shift together
    // with relation 2 therefore give crDragCopy.
    const Case cases[] = {
        {false, none, 0, crDragNoDrop}, {false, ctrl, 2, crDragNoDrop}, {false, shift, 1, crDragNoDrop},
        {true, none, 0, crDrag},        {true, none, 1, crDrag},        {true, none, 2, crDragCopy},
        {true, ctrl, 1, crDragCopy},    {true, ctrl, 0, crDragCopy},    {true, shift, 2, crDrag},
        {true, ctrl | shift, 2, crDragCopy},
    };
    TPhotoFileDragObject object;
    object.AddFile("/pics/a.jpg", "/pics/a.jpg");
    for (const Case& c : cases) {
        // One object serves all rows, so both inputs are set each time and nothing carries over
        // from the row before.
        object.SetShiftState(c.keys);
        object.DropDriveRelation = c.relation;
        EXPECT_EQ(object.GetDragCursor(c.accepted, 0, 0), c.cursor)
            << c.accepted << " keys " << int(c.keys) << " relation " << int(c.relation);
    }
}

TEST(PhotoFileDragObject, DriveRelationComparesFileSystems) {
    const std::string file = (testsupport::TempFolder() / "a.jpg").string();
    testsupport::WriteFile(file, "x");
    TPhotoFileDragObject object;
    EXPECT_EQ(object.DriveRelationTo(testsupport::TempFolder().string()), 0);  // no file yet
    object.AddFile(file, file);
    EXPECT_EQ(object.DriveRelationTo(testsupport::TempFolder().string()), 1);
    // On Linux /proc is a file system of its own, so it differs from the one holding the temporary
    // folder.
    EXPECT_EQ(object.DriveRelationTo("/proc"), 2);
    // A folder that doesn't exist can't be compared and gives 0, the same answer as having no
    // file.
    EXPECT_EQ(object.DriveRelationTo("/no/such/folder"), 0);
}

TEST(PhotoFileDragObject, OtherProgramsGetTheFilesAsAddresses) {
    TPhotoFileDragObject object;
    object.AddFile("/pics/a b.jpg", "/pics/a b.jpg");
    object.AddFile("relative.jpg", "relative.jpg");  // no address for a name without a folder
    std::unique_ptr<QMimeData> mime = object.ExportMimeData();
    ASSERT_NE(mime, nullptr);
    ASSERT_EQ(mime->urls().size(), 1);
    // The blank in the name must survive the way into an address and back.
    EXPECT_EQ(mime->urls()[0].toLocalFile(), "/pics/a b.jpg");
    EXPECT_TRUE(mime->hasFormat("text/uri-list"));
    EXPECT_EQ(mime->text(), "/pics/a b.jpg");
    object.SetShellDrag(true);  // shell items travel with their own menu, not as files
    EXPECT_EQ(object.ExportMimeData(), nullptr);
}

TEST(PhotoFileDragObject, FilesFromOtherProgramsAreOnlyExistingLocalOnes) {
    // The umlaut checks that names keep their UTF-8 bytes on the way through QString and QUrl.
    const std::string a = (testsupport::TempFolder() / "ä.jpg").string();
    testsupport::WriteFile(a, "x");
    QMimeData mime;
    // Only the second address passes: the first is not a file, the third names another host, and
    // the last doesn't exist.
    mime.setUrls({QUrl("https://example.org/x.jpg"), QUrl::fromLocalFile(QString::fromStdString(a)),
                  QUrl("file://otherhost/pics/x.jpg"), QUrl::fromLocalFile("/no/such.jpg")});
    std::unique_ptr<TPhotoFileDragObject> object = PhotoFileDragFromMime(mime);
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->FileCount(), 1);
    EXPECT_EQ(object->FileNameAt(0), a);
    EXPECT_EQ(object->Files.Items(0)->SourceFileName, a);
    EXPECT_EQ(object->Files.Items(0)->Flag, 0);
    EXPECT_FALSE(object->Files.Items(0)->IsTemp);
    QMimeData none;
    // Plain text that looks like a path is not taken as a file; only addresses count.
    none.setText("/etc/passwd");
    EXPECT_EQ(PhotoFileDragFromMime(none), nullptr);
}

}  // namespace
