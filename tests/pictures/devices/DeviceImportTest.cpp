/*
 * Checks the import of pictures from cameras and memory cards, from the report of a device to the
 * files in the target folder. Camera tests replace the camera source of TIEWia and then open,
 * count and transfer; card tests run a real copy thread and collect what its hooks are told. The
 * last group starts the real device check program, feeds it a made-up mount table and talks to it
 * through window messages, so those tests must keep the event loop running. Camera source,
 * handler, program path and endpoint are shared by the whole process and are put back by a
 * registered reset.
 */
#include "pictures/devices/DevCheckHandler.h"
#include "pictures/devices/ImportFiles.h"
#include "pictures/devices/Wia.h"

#include "platform/base/Error.h"
#include "platform/messages/Endpoints.h"
#include "platform/messages/Messages.h"
#include "platform/process/Process.h"
#include "tests/common/EventWaits.h"
#include "tests/common/TestSupport.h"
#include "tests/pictures/PictureFixtures.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace msg = platform::messages;
namespace cam = platform::camera;
using namespace std::chrono_literals;

namespace {

// The handler is freed while the endpoint is still open. The other order would look to a running
// device check program like a program that was killed.
const bool resetDeviceImport = testsupport::AddStateReset([] {
    FreeDevCheckHandler();
    TIEWia::SetCameraSource(nullptr, nullptr);
    TDevCheckHandler::SetDevCheckProgram("");
    msg::CloseEndpoint();
});

// The condition is asked once more after the deadline, so something that came true during the last
// round of events still counts. The events have to run here, because the answers of other programs
// arrive through them.
bool RunLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 8s) {
    const auto deadline = std::chrono::steady_clock::now() + testsupport::WaitBound(limit);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Takes one level only, folders included. The set makes the comparison independent of the order in
// which the directory is read.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

void Picture(const fs::path& file) {
    fs::create_directories(file.parent_path());
    fixtures::WriteJpeg(file.string(), fixtures::Solid(16, 16, 0x0000FF));
}

// Runs a copy thread to its end; the main thread serves it meanwhile.
TFileCopyResult RunCopy(TFileCopyInfo info, const TDeviceChangeInfo& device, QWidget* owner,
                        std::vector<std::string>* folders = nullptr, std::vector<std::string>* messages = nullptr,
                        bool cancelFirst = false) {
    // Callers may pass null for lists they don't need; the hooks then drop what they are told.
    TFileCopyThread::Hooks hooks;
    hooks.TargetFolder = [folders](const std::string& f) {
        if (folders)
            folders->push_back(f);
    };
    hooks.Message = [messages](const std::string& m) {
        if (messages)
            messages->push_back(m);
    };
    auto thread = TUVOThread::Create<TFileCopyThread>(true, info, device, QPointer<QWidget>(owner), hooks);
    // The thread has not been resumed yet, so the cancel is in place before its first step and the
    // outcome does not depend on timing.
    if (cancelFirst)
        thread->Cancel();
    thread->Resume();
    thread->WaitFor();
    // The thread has ended, but events and calls it queued for the main thread may still be
    // waiting. They run before the result is returned, so the callers' lists are complete.
    QApplication::processEvents();
    msg::ProcessPendingCalls();
    return thread->Result();
}

// When the fake camera says its pictures were taken: 2019-06-01 12:00 UTC.
constexpr int64_t kCameraTime = 1559390400;

// A camera of the test's own: files with any names, each delivered as JPEG.
class TFakeCamera : public cam::Camera {
public:
    explicit TFakeCamera(std::vector<std::string> names) : names_(std::move(names)) {}
    const cam::CameraInfo& Info() const override { return info_; }
    std::vector<std::string> Folders(const std::string&) override { return {}; }
    // The names go out exactly as given, so path parts and control characters reach the import
    // unfiltered. The type stays empty, and the size 4 matches the four bytes that Get delivers.
    std::vector<cam::FileEntry> Files(const std::string& folder) override {
        std::vector<cam::FileEntry> files;
        for (const std::string& name : names_)
            files.push_back({folder, name, "", 4, kCameraTime});
        return files;
    }
    cam::FileData Get(const std::string&, const std::string&) override { return {"image/jpeg", {1, 2, 3, 4}}; }
    void SetCancelCheck(std::function<bool()>) override {}
    void SetProgress(std::function<void(float)>) override {}

private:
    cam::CameraInfo info_{"Fake", "fake:1"};
    std::vector<std::string> names_;
};

// Only the list of cameras is replaced. Without an opener of the test's own, the "disk:" port is
// opened as a real folder camera. The lambda holds its own copy of the port because it is called
// after this function has returned.
void UseFolderCamera(const fs::path& folder) {
    const std::string port = "disk:" + folder.string();
    TIEWia::SetCameraSource([port] { return std::vector<cam::CameraInfo>{{"Directory Browse", port}}; }, nullptr);
}

// Both lambdas outlive the call, so the names are captured by value; each opening builds a new
// camera from them.
void UseFakeCamera(std::vector<std::string> names) {
    TIEWia::SetCameraSource([] { return std::vector<cam::CameraInfo>{{"Fake", "fake:1"}}; },
                            [names](const cam::CameraInfo&) { return std::make_unique<TFakeCamera>(names); });
}

// A folder camera on a card with links back to its folders: every folder holds the folders
// "a" and "b" (both the folder itself again), "", "." and "..", and one picture. It gives up
// after more listings than any camera needs, as a reader of it would run out of memory.
class TLoopCamera : public cam::Camera {
public:
    const cam::CameraInfo& Info() const override { return info_; }
    std::vector<std::string> Folders(const std::string& folder) override {
        // Two real subfolders double the number of folders with each level. Levels 0 to 18 alone
        // would make 524287 listings, so a walk limited only by a generous depth still runs into
        // this exception.
        if (++listings > 300000)
            throw platform::Error("the listing of " + folder + " never ends");
        return {"a", "", ".", "..", "b"};
    }
    std::vector<cam::FileEntry> Files(const std::string& folder) override {
        return {{folder, "IMG_0001.JPG", "image/jpeg", 4, kCameraTime}};
    }
    cam::FileData Get(const std::string&, const std::string&) override { return {"image/jpeg", {1, 2, 3, 4}}; }
    void SetCancelCheck(std::function<bool()>) override {}
    void SetProgress(std::function<void(float)>) override {}
    int listings = 0;

private:
    cam::CameraInfo info_{"Directory Browse", "disk:/loop"};
};

}  // namespace

TEST(DeviceImportTest, AFolderTreeThatTurnsBackOnItselfEndsAndNamesOfNoFolderOfTheirOwnAreLeftOut) {
    TLoopCamera* opened = nullptr;
    TIEWia::SetCameraSource([] { return std::vector<cam::CameraInfo>{{"Directory Browse", "disk:/loop"}}; },
                            [&opened](const cam::CameraInfo&) {
                                auto camera = std::make_unique<TLoopCamera>();
                                // A plain look at the camera; the ownership goes to the caller
                                // with the return. It serves only to show that this opener was
                                // used.
                                opened = camera.get();
                                return camera;
                            });
    TIEWia wia;
    ASSERT_TRUE(wia.OpenDevice(0)) << wia.OpenError;
    ASSERT_NE(opened, nullptr);
    // Only "a" and "b" are folders: no item is its own parent's folder again.
    for (const TIEWiaItem* item : wia.Items()) {
        // The root has no name to check, and files are not part of this rule.
        if (item == wia.GetRootItem() || !item->IsFolder())
            continue;
        // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is taken as
        // the name.
        const std::string name = item->Folder.substr(item->Folder.rfind('/') + 1);
        EXPECT_TRUE(name == "a" || name == "b") << item->Folder;
    }
    EXPECT_LE(wia.Items().size(), 200000u);
    // The lower bound matters as well: a walk that gave up at the first repeated name would pass
    // the upper one but lose pictures on deep cards.
    EXPECT_GT(wia.CountFileItems(), 1000);
    // The opener refers to a local variable of this test, so it must not stay installed after the
    // test ends.
    TIEWia::SetCameraSource(nullptr, nullptr);

    // The camera layer's own walk ends too.
    TLoopCamera camera;
    const std::vector<cam::FileEntry> files = cam::ListAllFiles(camera);
    // Each folder holds one picture, so the number of files also tells how many folders were
    // walked.
    EXPECT_LE(files.size(), 20001u);
    for (const cam::FileEntry& file : files)
        EXPECT_EQ(file.Folder.find("/."), std::string::npos) << file.Folder;
}

TEST(DeviceImportTest, CameraNamesBecomeOneSafeNamePart) {
    const std::string long300(300, 'a');
    std::string umlauts;
    for (int i = 0; i < 150; ++i)
        umlauts += "\xC3\xA4";  // 300 bytes
    // Only the part after the last slash or backslash stays, and control bytes drop out. A name
    // can end up empty, as "..", "." and "folder/" do, so callers have to expect that.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"IMG_0001", "IMG_0001"}, {"../../evil", "evil"}, {"a\\..\\b", "b"},   {"..", ""},
        {".", ""},                {"x\x01y\x7F", "xy"},   {"folder/", ""},     {"Urlaub 2026", "Urlaub 2026"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SafeImportName(c.in), c.out) << c.in;
    // Room is kept for the extension and a five-digit number: " (99999).jpg" takes 12 bytes, which
    // leaves 243 of 255 for the name.
    EXPECT_LE(FitImportName(long300, ".jpg").size() + std::string(" (99999).jpg").size(), 255u);
    const std::string fitted = FitImportName(umlauts, ".jpg");
    EXPECT_LE(fitted.size() + 12, 255u);
    // Each letter here takes two bytes. A plain cut at 243 would split one, so the length has to
    // come out even, 242 at most.
    EXPECT_EQ(fitted.size() % 2, 0u);  // never half a character
    EXPECT_EQ(FitImportName("short", ".jpg"), "short");
}

TEST(DeviceImportTest, NewFilesNeverReplaceAndLeaveNothingHalfBehind) {
    const fs::path folder = testsupport::SandboxFolder() / "target";
    fs::create_directories(folder);
    testsupport::WriteFile(folder / "a.jpg", "old");
    // The name a.jpg is taken, so numbering begins at the last argument, 1, and the next call
    // moves on to 2. For b nothing is in the way and the number is not used.
    EXPECT_EQ(fs::path(WriteNewFile(folder.string(), "a", ".jpg", "new", 3, 1)).filename(), "a (1).jpg");
    EXPECT_EQ(fs::path(WriteNewFile(folder.string(), "a", ".jpg", "new", 3, 1)).filename(), "a (2).jpg");
    EXPECT_EQ(fs::path(WriteNewFile(folder.string(), "b", ".jpg", "new", 3, 2)).filename(), "b.jpg");
    EXPECT_EQ(testsupport::ReadFile(folder / "a.jpg"), "old");
    EXPECT_EQ(Names(folder), (std::set<std::string>{"a.jpg", "a (1).jpg", "a (2).jpg", "b.jpg"}));
    // A missing folder is an error and is not created on the way.
    EXPECT_THROW(WriteNewFile((folder / "missing").string(), "c", ".jpg", "x", 1, 1), platform::FileError);

    // A copy stopped after its first block leaves no file at all.
    const fs::path big = testsupport::SandboxFolder() / "big.jpg";
    // 9 MiB, so the copy needs more than one block and there is something half written to clean
    // up.
    testsupport::WriteFile(big, std::string(9 << 20, 'x'));
    const fs::path empty = testsupport::SandboxFolder() / "empty";
    fs::create_directories(empty);
    int asked = 0;
    // The first question is answered with no and the second with yes, which stops the copy in the
    // middle. A cancelled copy returns an empty path and does not throw.
    EXPECT_EQ(CopyNewFile(empty.string(), big.string(), 2, [&] { return ++asked > 1; }), "");
    EXPECT_TRUE(fs::is_empty(empty));
    // A link is not followed.
    fs::create_symlink(big, testsupport::SandboxFolder() / "link.jpg");
    // Unlike a cancel, a link as the source is reported by an exception, and again no file is left
    // in the target.
    EXPECT_THROW(CopyNewFile(empty.string(), (testsupport::SandboxFolder() / "link.jpg").string(), 2),
                 platform::FileError);
    EXPECT_TRUE(fs::is_empty(empty));
}

TEST(DeviceImportTest, ACameraIsFoundByItsWholePortAlsoWhenAnotherPortEndsLikeIt) {
    // Folder cameras' ports hold "/": one may end as another's whole port does.
    TIEWia::SetCameraSource(
        [] {
            return std::vector<cam::CameraInfo>{{"Directory Browse", "disk:/m/3"},
                                                {"Directory Browse", "disk:/a/disk:/m/3"},
                                                {"Canon EOS 500D", "usb:001,005"}};
        },
        nullptr);
    TIEWia wia;
    ASSERT_EQ(wia.GetDeviceCount(), 3);
    // Neither the text after the last slash nor a matching ending is enough.
    // "camera/disk:/a/disk:/m/3" ends like the port of camera 0 but must give 1, and an unknown
    // beginning before a known port must give -1.
    const struct {
        const char* id;
        int index;
    } cases[] = {
        {"disk:/m/3", 0},
        {"camera/disk:/m/3", 0},  // as the folder tree names it
        {"disk:/a/disk:/m/3", 1},
        {"camera/disk:/a/disk:/m/3", 1},
        {"camera/usb:001,005", 2},
        {"usb:001,005/disk:/m/3", -1},
        {"disk:/b/disk:/m/3", -1},
        {"camera/", -1},
        {"", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(wia.FindDevice(c.id), c.index) << c.id;
    TIEWia::SetCameraSource(nullptr, nullptr);
}

TEST(DeviceImportTest, AFolderCameraGivesItsPicturesAsJpegWithNumberedTwinsAndSkipsOthers) {
    const fs::path camera = testsupport::SandboxFolder() / "camera";
    // The same name in two folders meets in one flat target, which forces the numbered twin.
    Picture(camera / "DCIM/100A/name.jpg");
    Picture(camera / "DCIM/101B/name.jpg");
    testsupport::WriteFile(camera / "DCIM/101B/shot.png", "png");
    testsupport::WriteFile(camera / "DCIM/101B/IMG_0002.CR2", "raw");
    UseFolderCamera(camera);
    const fs::path target = testsupport::SandboxFolder() / "target";
    fs::create_directories(target);

    TIEWia wia;
    ASSERT_EQ(wia.GetDeviceCount(), 1);
    ASSERT_EQ(wia.FindDevice("disk:" + camera.string()), 0);
    EXPECT_EQ(wia.FindDevice("camera/disk:" + camera.string()), 0);  // as the folder tree names it
    EXPECT_EQ(wia.FindDevice("disk:/elsewhere"), -1);
    ASSERT_TRUE(wia.OpenDevice(0)) << wia.OpenError;
    // All four files count as items, also the two that will be skipped, so the total shown to the
    // user includes them.
    EXPECT_EQ(wia.CountFileItems(), 4);
    ASSERT_NE(wia.FindFirstImageItem(wia.GetRootItem()), nullptr);
    std::vector<std::string> told;
    // The info is passed by reference: the handler reads the position from it and can ask for a
    // stop through it, as the second transfer below does.
    wia.OnItem = [&](TIEWiaProgressInfo& info) {
        told.push_back(info.Name + " " + std::to_string(info.Current) + "/" + std::to_string(info.Total));
    };
    EXPECT_TRUE(wia.TransferItems(wia.GetRootItem(), target.string(), true));
    // A camera's first twin gets the number 1, whereas copies from a card begin with 2.
    EXPECT_EQ(Names(target), (std::set<std::string>{"name.jpg", "name (1).jpg"}));
    EXPECT_EQ(wia.Counts().Copied, 2);
    EXPECT_EQ(wia.Counts().Skipped, 2);
    // Skipped files are announced too, so the position runs through to the total.
    EXPECT_EQ(told.size(), 4u);
    EXPECT_EQ(told.front(), "name 1/4");

    // Cancel at the first picture: nothing.
    const fs::path second = testsupport::SandboxFolder() / "second";
    fs::create_directories(second);
    wia.OnItem = [](TIEWiaProgressInfo& info) { info.Cancel = true; };
    EXPECT_FALSE(wia.TransferItems(wia.GetRootItem(), second.string(), true));
    EXPECT_TRUE(fs::is_empty(second));
    EXPECT_TRUE(wia.Counts().Cancelled);
}

TEST(DeviceImportTest, WithoutCamerasNothingIsTransferred) {
    TIEWia::SetCameraSource([] { return std::vector<cam::CameraInfo>{}; }, nullptr);
    TIEWia wia;
    EXPECT_EQ(wia.GetDeviceCount(), 0);
    EXPECT_FALSE(wia.OpenDevice(0));
    // With no device open the transfer reports failure by its return value, and the search below
    // answers with an empty item.
    EXPECT_FALSE(wia.TransferItems(wia.GetRootItem(), testsupport::SandboxFolder().string(), true));
    EXPECT_EQ(FindCameraItem("usb:001,002", true), "");
}

TEST(DeviceImportTest, EmptyAndHostileCameraNamesStayInsideTheTarget) {
    // What becomes of the names, in order: an empty stem, "evil", "b", "..", "ok" and "xy". The
    // extension is always ".jpg" in the target, even for b.JPG, as the data arrive as JPEG.
    UseFakeCamera({".jpg", "../../evil.jpg", "a\\..\\..\\b.JPG", "...jpg", "ok.jpg", "x\ny.jpg"});
    const fs::path target = testsupport::SandboxFolder() / "deep/target";
    fs::create_directories(target);
    TIEWia wia;
    ASSERT_TRUE(wia.OpenDevice(0));
    EXPECT_TRUE(wia.TransferItems(wia.GetRootItem(), target.string(), true));
    EXPECT_EQ(Names(target), (std::set<std::string>{"evil.jpg", "b.jpg", "ok.jpg", "xy.jpg"}));
    // A name that climbed one level would show up here beside the target.
    EXPECT_EQ(Names(testsupport::SandboxFolder() / "deep"), (std::set<std::string>{"target"}));
    EXPECT_EQ(wia.Counts().Copied, 4);
    EXPECT_EQ(wia.Counts().Skipped, 1);  // the empty name
    EXPECT_EQ(wia.Counts().Failed, 1);   // ".." refused
}

TEST(DeviceImportTest, ACardIsCopiedFlatWithoutReplacingAnythingAndTheTargetIsToldFirst) {
    const fs::path card = testsupport::SandboxFolder() / "card";
    Picture(card / "DCIM/100A/IMG_0001.JPG");
    Picture(card / "DCIM/101B/IMG_0001.JPG");
    Picture(card / "DCIM/101B/small.jpg");
    testsupport::WriteFile(card / "DCIM/101B/clip.MOV", "video");
    // A picture in a hidden folder and one behind a link that leads off the card: neither may
    // arrive in the target.
    Picture(card / ".Trashes/IMG_9.JPG");
    Picture(testsupport::SandboxFolder() / "outside/secret.jpg");
    fs::create_directory_symlink(testsupport::SandboxFolder() / "outside", card / "DCIM/link");
    const fs::path target = testsupport::SandboxFolder() / "Bilder/16.12.2026";
    fs::create_directories(target);
    // This file was there before the import. The card's small.jpg has to step aside and become
    // "small (2).jpg".
    testsupport::WriteFile(target / "small.jpg", "mine");

    QWidget owner;
    TFileCopyInfo info;
    info.TargetFolder = target.string() + "/";
    // The comparison ignores case, since small.jpg is taken as well.
    info.Extensions = {"JPG"};
    std::vector<std::string> folders, messages;
    const TFileCopyResult result = RunCopy(info, DriveDeviceRecord(card.string()), &owner, &folders, &messages);
    EXPECT_EQ(Names(target), (std::set<std::string>{"IMG_0001.JPG", "IMG_0001 (2).JPG", "small.jpg", "small (2).jpg"}));
    EXPECT_EQ(testsupport::ReadFile(target / "small.jpg"), "mine");
    EXPECT_EQ(result.Copied, 3);
    // Three files stay behind, the film, the hidden picture and the linked one, but only one is
    // counted as skipped.
    EXPECT_EQ(result.Skipped, 1);
    EXPECT_EQ(result.Failed, 0);
    ASSERT_EQ(folders.size(), 1u);
    // The folder is told without the trailing slash of the setting, and once for the whole copy
    // instead of once per file.
    EXPECT_EQ(folders[0], target.string());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("3 Fotos kopiert"), std::string::npos) << messages[0];
}

TEST(DeviceImportTest, AnUncreatableTargetIsToldAndACancelledCopyLeavesNoFile) {
    const fs::path card = testsupport::SandboxFolder() / "card";
    Picture(card / "DCIM/IMG_0001.JPG");
    // A regular file stands where a folder would be needed, so creating "file/below" has to fail
    // whatever rights the user has.
    testsupport::WriteFile(testsupport::SandboxFolder() / "file", "x");
    TFileCopyInfo info;
    info.TargetFolder = (testsupport::SandboxFolder() / "file/below").string();
    std::vector<std::string> folders, messages;
    TFileCopyResult result = RunCopy(info, DriveDeviceRecord(card.string()), nullptr, &folders, &messages);
    // The target is told only if it exists, so nobody is sent to a folder that could not be made.
    EXPECT_TRUE(folders.empty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("konnte nicht angelegt werden"), std::string::npos);
    EXPECT_EQ(result.Copied, 0);

    const fs::path target = testsupport::SandboxFolder() / "target";
    info.TargetFolder = target.string();
    result = RunCopy(info, DriveDeviceRecord(card.string()), nullptr, nullptr, nullptr, true);
    EXPECT_TRUE(result.Cancelled);
    // is_empty throws for a missing path. The check therefore also demands that the target folder
    // was created although the copy was cancelled from the start.
    EXPECT_TRUE(fs::is_empty(target));
}

TEST(DeviceImportTest, ACameraCopyTakesOnlyTheReportedCamera) {
    const fs::path camera = testsupport::SandboxFolder() / "camera";
    Picture(camera / "DCIM/a.jpg");
    UseFolderCamera(camera);
    const fs::path target = testsupport::SandboxFolder() / "target";
    TFileCopyInfo info;
    info.TargetFolder = target.string();
    std::vector<std::string> messages;
    // One camera is attached, but under another port. The copy must stop with an error and not
    // fall back to the camera it can find.
    TFileCopyResult result = RunCopy(info, CameraDeviceRecord("usb:009,009"), nullptr, nullptr, &messages);
    EXPECT_EQ(result.Error, "Die Kamera ist nicht mehr angeschlossen.");
    EXPECT_TRUE(fs::is_empty(target));
    QWidget owner;
    result = RunCopy(info, CameraDeviceRecord("disk:" + camera.string()), &owner, nullptr, &messages);
    EXPECT_EQ(result.Copied, 1);
    EXPECT_EQ(Names(target), (std::set<std::string>{"a.jpg"}));
}

TEST(DeviceImportTest, DeviceReportsOfEachKindRaiseTheEventAndBrokenOnesAreDropped) {
    // This program ends at once and reports nothing, so the only device records are those the test
    // sends itself.
    TDevCheckHandler::SetDevCheckProgram("/bin/true");
    TDevCheckHandler* handler = GetDevCheckHandler();
    handler->SetMode(1);
    int raised = 0;
    handler->OnDevice = [&] { ++raised; };
    const fs::path card = testsupport::SandboxFolder() / "card";
    fs::create_directories(card);
    // Sends a record the way another program would. The size is a parameter of its own so that a
    // cut record can be sent. An ASSERT in here leaves only the lambda, not the test.
    auto send = [&](const TDeviceChangeInfo& info, size_t size) {
        msg::SendCopyData(handler->Handle(), 0, 0, &info, size);
        ASSERT_TRUE(testsupport::Settle());  // what the record posted has run
    };
    send(DriveDeviceRecord(card.string()), sizeof(TDeviceChangeInfo));
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(DeviceKindOf(handler->Device()), 1);
    EXPECT_EQ(handler->GetDeviceDisplayName(), "card");
    // A very long id has to come back from the record uncut.
    const std::string id(255, 'c');
    send(CameraDeviceRecord(id), sizeof(TDeviceChangeInfo));
    EXPECT_EQ(raised, 2);
    EXPECT_EQ(DeviceKindOf(handler->Device()), 2);
    EXPECT_EQ(GetShortString(handler->Device().DeviceName), id);
    send(TDeviceChangeInfo{}, sizeof(TDeviceChangeInfo));
    EXPECT_EQ(raised, 3);  // kind 99 still raises it
    EXPECT_EQ(DeviceKindOf(handler->Device()), 99);
    EXPECT_EQ(handler->GetDeviceDisplayName(), "");
    // One byte short is enough for a record to be dropped; the full-sized one after it is dropped
    // because its folder does not exist. The count stays at 3.
    send(DriveDeviceRecord(card.string()), sizeof(TDeviceChangeInfo) - 1);
    send(DriveDeviceRecord((card / "missing").string()), sizeof(TDeviceChangeInfo));
    EXPECT_EQ(raised, 3);
}

#ifdef ALBARO_BIN_FROM_TESTS
namespace {

// A made-up system for the real device check program: a mount table, a sysfs tree and a camera
// list in the sandbox, passed on by environment variables. The program inherits them when it is
// started, so the fixture has to exist before a test sets a mode.
struct DeviceCheckFixture {
    fs::path table, sys, base;
    std::string baseLines = "27 1 254:0 / / rw - ext4 /dev/vda rw\n";

    DeviceCheckFixture() {
        base = testsupport::SandboxFolder();
        table = base / "mountinfo";
        sys = base / "sys";
        // The path holds the device number 8:17 that InsertCard writes into the mount table; this
        // is how the card is recognised as removable.
        testsupport::WriteFile(sys / "dev/block/8:17/removable", "1\n");
        testsupport::WriteFile(table, baseLines);
        setenv("ALBARO_DD_MOUNTINFO", table.c_str(), 1);
        setenv("ALBARO_DD_SYSFS", sys.c_str(), 1);
        setenv("ALBARO_DD_CAMERAS", (base / "cameras").c_str(), 1);
        const fs::path dd = platform::process::ProgramFolder() / ALBARO_BIN_FROM_TESTS / "dd";
        TDevCheckHandler::SetDevCheckProgram(dd.string());
    }
    ~DeviceCheckFixture() {
        // Whatever dd is still there ends.
        if (const auto window = msg::FindWindowByName(DeviceCheckWindowName))
            msg::PostMessage(window, msg::WM_CLOSE);
        // The variables go only after the program has had its time to end. The result is not
        // checked, as a destructor has no test to fail here.
        RunLoopUntil([] { return msg::FindWindowByName(DeviceCheckWindowName) == 0; }, 3s);
        for (const char* name : {"ALBARO_DD_MOUNTINFO", "ALBARO_DD_SYSFS", "ALBARO_DD_CAMERAS", "ALBARO_DD_LOADER"})
            unsetenv(name);
    }
    void InsertCard(const fs::path& mountPoint) {
        // The table is written beside the old one and renamed over it, so a program that reads it
        // meanwhile sees the old or the new table, not half of one. The card hangs below mount 27,
        // the root in baseLines.
        testsupport::WriteFile(table.string() + ".new",
                               baseLines + "31 27 8:17 / " + mountPoint.string() + " rw - vfat /dev/sdb1 rw\n");
        fs::rename(table.string() + ".new", table);
    }
};

}  // namespace

TEST(DeviceImportTest, TheRealDeviceCheckProgramReportsAFakeCardAndFollowsTheModes) {
    DeviceCheckFixture fixture;
    TDevCheckHandler* handler = GetDevCheckHandler();
    std::vector<std::string> drives;
    handler->OnDevice = [&] { drives.push_back(GetShortString(handler->Device().DrivePath)); };
    handler->SetMode(1);
    ASSERT_TRUE(RunLoopUntil([&] { return handler->DevCheckWindow() != 0; })) << "dd did not answer";
    // Kept to prove that the change of mode neither restarts the program nor starts a second one:
    // both later lookups must give this window.
    const platform::WindowHandle first = handler->DevCheckWindow();
    handler->SetMode(1);  // the same mode: nothing
    handler->SetMode(2);  // 1 -> 2: the same dd goes on
    ASSERT_TRUE(RunLoopUntil([&] { return handler->ModeHeard(); })) << "dd did not answer mode 2";
    EXPECT_EQ(handler->DevCheckWindow(), first);
    EXPECT_EQ(msg::FindWindowByName(DeviceCheckWindowName), first);

    const fs::path card = fixture.base / "card";
    // The folder and its picture exist before the table names them, so the report leads to a real
    // folder.
    Picture(card / "DCIM/IMG_0001.JPG");
    fixture.InsertCard(card);
    ASSERT_TRUE(RunLoopUntil([&] { return !drives.empty(); })) << "no report of the card";
    EXPECT_EQ(drives[0], card.string());

    handler->SetMode(0);  // dd is closed
    // The handler forgets the window at once, while the program itself needs a moment to go, hence
    // the wait in the next line.
    EXPECT_EQ(handler->DevCheckWindow(), 0u);
    EXPECT_TRUE(RunLoopUntil([] { return msg::FindWindowByName(DeviceCheckWindowName) == 0; }));
}

// A program that goes without saying so (killed: its endpoint is gone, no 1039) ends
// the dd of mode 1 within seconds; the dd of mode 2 goes on, as after a normal end.
TEST(DeviceImportTest, TheDeviceCheckProgramEndsWithAProgramThatWasKilledUnlessItOutlivesIt) {
    for (const int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        // Built anew for each mode. Its destructor also closes the program that mode 2 leaves
        // running, so the next round does not find an old one.
        DeviceCheckFixture fixture;
        TDevCheckHandler* handler = GetDevCheckHandler();
        handler->SetMode(mode);
        ASSERT_TRUE(RunLoopUntil([&] { return msg::FindWindowByName(DeviceCheckWindowName) != 0; }));
        ASSERT_TRUE(RunLoopUntil([&] { return handler->DevCheckWindow() != 0; })) << "dd did not answer";
        // The window alone does not show that the mode has arrived. If the endpoint closed before
        // that, the program could not know whether to stay.
        ASSERT_TRUE(RunLoopUntil([&] { return handler->ModeHeard(); })) << "dd did not hear the mode";
        msg::CloseEndpoint();  // the program is gone without a word
        if (mode == 1) {
            EXPECT_TRUE(RunLoopUntil([] { return msg::FindWindowByName(DeviceCheckWindowName) == 0; }, 10s))
                << "dd outlives a killed program";
        } else {
            // Longer than dd's two looks a second apart; nothing else would tell that it stays.
            testsupport::RunEventsFor(3500ms);
            EXPECT_NE(msg::FindWindowByName(DeviceCheckWindowName), 0u) << "dd of mode 2 ended with the program";
        }
        // The next round needs a handler that knows nothing of the closed endpoint and the old
        // mode.
        FreeDevCheckHandler();
    }
}

TEST(DeviceImportTest, InModeTwoACardWithoutTheProgramStartsItThroughTheLoader) {
    DeviceCheckFixture fixture;
    const fs::path marker = fixture.base / "loader-args";
    const fs::path loader = fixture.base / "Loader";
    testsupport::WriteFile(loader, "#!/bin/sh\necho \"$@\" > '" + marker.string() + "'\n");
    fs::permissions(loader, fs::perms::owner_all);
    // Has to be set before SetMode starts the program, which takes its environment along at that
    // moment.
    setenv("ALBARO_DD_LOADER", loader.c_str(), 1);
    TDevCheckHandler* handler = GetDevCheckHandler();
    handler->SetMode(2);
    ASSERT_TRUE(RunLoopUntil([&] { return handler->DevCheckWindow() != 0; }));
    FreeDevCheckHandler();  // the program ends: 1039, and dd stays in mode 2
    testsupport::RunEventsFor(200ms);  // a while for dd to end wrongly: nothing else would tell
    ASSERT_NE(msg::FindWindowByName(DeviceCheckWindowName), 0u);
    fs::create_directories(fixture.base / "card");
    fixture.InsertCard(fixture.base / "card");
    ASSERT_TRUE(RunLoopUntil([&] { return fs::exists(marker); }));
    // The shell creates the file before echo writes into it, so its existence alone is not enough.
    // A timeout here is reported by the comparison that follows.
    RunLoopUntil([&] { return testsupport::ReadFile(marker).size() > 2; }, 2s);
    EXPECT_EQ(testsupport::ReadFile(marker), "-dd\n");

    // The program started that way connects and gets the waiting report.
    handler = GetDevCheckHandler();
    std::vector<std::string> drives;
    handler->OnDevice = [&] { drives.push_back(GetShortString(handler->Device().DrivePath)); };
    handler->SetMode(2);
    ASSERT_TRUE(RunLoopUntil([&] { return !drives.empty(); }));
    EXPECT_EQ(drives[0], (fixture.base / "card").string());
}
#endif

// Copies from a card keep the pictures' times (a picture without a date of its own
// is dated by its file) and get their mode from the umask like the user's other
// files; a camera's copies are dated as the camera dates them.
TEST(DeviceImportTest, ImportedCopiesKeepTheirTimesAndFollowTheUmask) {
    const fs::path card = testsupport::SandboxFolder() / "card";
    Picture(card / "DCIM/100A/IMG_0001.JPG");
    Picture(card / "DCIM/100A/IMG_0002.JPG");
    // The first entry is the access time, the second the modification time. Its half second shows
    // whether the copy keeps fractions or cuts to whole seconds.
    const struct timespec taken[2] = {{1262347200, 0}, {1262347200, 500000000}};  // 2010-01-01 12:00:00.5
    ASSERT_EQ(::utimensat(AT_FDCWD, (card / "DCIM/100A/IMG_0001.JPG").c_str(), taken, 0), 0);
    const struct timespec later[2] = {{1300000000, 0}, {1300000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (card / "DCIM/100A/IMG_0002.JPG").c_str(), later, 0), 0);
    ::chmod((card / "DCIM/100A/IMG_0002.JPG").c_str(), 0400);  // a read-only card file

    for (const mode_t mask : {mode_t(022), mode_t(002), mode_t(077)}) {
        SCOPED_TRACE(mask);
        // The umask belongs to the whole process. It is put back right after the copy, before any
        // check can leave the test.
        const mode_t before = ::umask(mask);
        // The mask appears in decimal: 022 gives "target18", 002 "target2" and 077 "target63".
        const fs::path target = testsupport::SandboxFolder() / ("target" + std::to_string(mask));
        fs::create_directories(target);
        QWidget owner;
        TFileCopyInfo info;
        info.TargetFolder = target.string() + "/";
        info.Extensions = {"JPG"};
        const TFileCopyResult result = RunCopy(info, DriveDeviceRecord(card.string()), &owner);
        ::umask(before);
        EXPECT_EQ(result.Copied, 2);
        for (const auto& [name, time] : {std::pair{"IMG_0001.JPG", taken[1]}, std::pair{"IMG_0002.JPG", later[1]}}) {
            struct stat st {};
            ASSERT_EQ(::stat((target / name).c_str(), &st), 0) << name;
            EXPECT_EQ(st.st_mtim.tv_sec, time.tv_sec) << name;
            EXPECT_EQ(st.st_mtim.tv_nsec, time.tv_nsec) << name;
            // The mode comes from the mask alone: 022 gives 0644, 002 gives 0664 and 077 gives
            // 0600. The 0400 of the second card file must not carry over, or the user could not
            // change the copy.
            EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << name;
            EXPECT_EQ(testsupport::ReadFile(target / name), testsupport::ReadFile(card / "DCIM/100A" / name));
        }
    }

    UseFakeCamera({"IMG_0100.JPG"});
    const fs::path fromCamera = testsupport::SandboxFolder() / "camera-target";
    fs::create_directories(fromCamera);
    const mode_t before = ::umask(022);
    TIEWia wia;
    ASSERT_EQ(wia.GetDeviceCount(), 1);
    ASSERT_TRUE(wia.OpenDevice(0)) << wia.OpenError;
    EXPECT_TRUE(wia.TransferItems(wia.GetRootItem(), fromCamera.string(), true));
    ::umask(before);
    struct stat st {};
    // The camera calls the file IMG_0100.JPG; the copy ends in ".jpg" because the extension
    // follows the delivered type.
    ASSERT_EQ(::stat((fromCamera / "IMG_0100.jpg").c_str(), &st), 0) << *Names(fromCamera).begin();
    EXPECT_EQ(st.st_mtim.tv_sec, kCameraTime);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}
