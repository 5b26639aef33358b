// The folder scan: which files a walk lists, in which order, with which dates;
// hidden names, links, empty and missing roots, cancelling, progress.
#include "pictures/imageserver/FolderScan.h"
#include "tests/pictures/ImageServerSupport.h"

#include <gtest/gtest.h>

#include "core/UVOErrors.h"

#include <fcntl.h>
#include <sys/stat.h>

using namespace imageserver_test;

namespace {

// What a finished walk left behind. The vectors keep the order in which the scan delivered its
// entries; nothing here sorts them, so comparing them with an expected list checks the order as
// well as the content.
struct ScanResult {
    std::vector<std::string> files;  // relative to the sandbox
    std::vector<std::string> folders;
    bool scanDone = false;
    bool failed = false;
};

// Searching backwards from position 0 can match at the start alone, so this is a prefix test. The
// slash added to the root keeps a sibling apart: with a sandbox /t/s, "/t/s/root/b.jpg" becomes
// "root/b.jpg", while "/t/s2/b.jpg" comes back unchanged.
std::string Relative(const std::string& path) {
    const std::string root = testsupport::SandboxFolder().string() + "/";
    return path.rfind(root, 0) == 0 ? path.substr(root.size()) : path;
}

// Runs a walk from start to end and returns what it reported. Settings and handlers are put in
// place before Resume. The handlers write into the local result by reference and without a lock,
// so WaitFor must return before the result is read or leaves this function.
ScanResult Scan(const std::string& root, bool recursive, bool allTypes) {
    auto scan = TUVOThread::Create<TScanHDThread>(true, "FolderScanTest");
    scan->RootFolder = root;
    scan->Recursive = recursive;
    scan->AllTypes = allTypes;
    ScanResult result;
    scan->OnFolder = [&](TScanHDThread&, const std::string& folder) { result.folders.push_back(Relative(folder)); };
    scan->OnScanDone = [&](TScanHDThread&) { result.scanDone = true; };
    scan->Resume();
    scan->WaitFor();
    for (const auto& entry : scan->Files.Entries())
        result.files.push_back(Relative(entry.Name));
    result.failed = scan->Failed();
    return result;
}

void Touch(const std::string& relative) { testsupport::WriteFile(InSandbox(relative), "x"); }

}  // namespace

TEST(FolderScan, WhatAWalkLists) {
    // Only the names matter to the walk; dates come from the folder entries.
    for (const char* name : {"root/b.jpg", "root/A.JPG", "root/c.png", "root/d.tif", "root/e.txt", "root/f.jpeg",
                             "root/.hidden.jpg", "root/sub/s.jpg", "root/sub/s.png", "root/sub/deeper/t.jpg",
                             "root/.secret/x.jpg", "root/Zsub/z.jpg"})
        Touch(name);
    const std::string root = InSandbox("root");
    struct Case {
        const char* name;
        bool recursive, allTypes;
        std::vector<std::string> files;
    };
    // The third row shows that AllTypes reaches no further than the root: c.png is listed,
    // root/sub/s.png is not. The expected order puts a folder's own files before those of its
    // subfolders, and "sub" before "Zsub" because letter case is ignored.
    const std::vector<Case> cases = {
        {"JPEG only", false, false, {"root/A.JPG", "root/b.jpg", "root/f.jpeg"}},
        {"all types in the root", false, true, {"root/A.JPG", "root/b.jpg", "root/c.png", "root/d.tif", "root/f.jpeg"}},
        {"subfolders: JPEG only there",
         true,
         true,
         {"root/A.JPG", "root/b.jpg", "root/c.png", "root/d.tif", "root/f.jpeg", "root/sub/s.jpg",
          "root/sub/deeper/t.jpg", "root/Zsub/z.jpg"}},
        {"recursive JPEG",
         true,
         false,
         {"root/A.JPG", "root/b.jpg", "root/f.jpeg", "root/sub/s.jpg", "root/sub/deeper/t.jpg", "root/Zsub/z.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScanResult result = Scan(root, c.recursive, c.allTypes);
        EXPECT_EQ(result.files, c.files);
        EXPECT_TRUE(result.scanDone);
        EXPECT_FALSE(result.failed);
    }
    // A root that already ends in a slash must not gain a second one: the first folder is reported
    // as "root/". Parents come before their subfolders, and .secret is never entered.
    const ScanResult walk = Scan(root + "/", true, false);
    EXPECT_EQ(walk.folders, (std::vector<std::string>{"root/", "root/sub/", "root/sub/deeper/", "root/Zsub/"}));
}

TEST(FolderScan, NamesComeInTheOrderAUserReadsThem) {
    // Letters ignoring case, then byte order; long names alike in their first 16 letters, names
    // that are the beginning of others, digits against the dot, letters beyond ASCII.
    const std::vector<std::string> expected = {
        "abcdefghijklmnoP.jpg",     "ABCDEFGHIJKLMNOP0.jpg",    "abcdefghijklmnop0.jpg", "abcdefghijklmnop1.jpg",
        "abcdefghijklmnop10.jpg",   "abcdefghijklmnop2.jpg",    "abcdefghijklmnoQ.jpg",  "HOLIDAY_2006_BEACH_a.jpg",
        "holiday_2006_beach_A.jpg", "Holiday_2006_beach_b.jpg", "IMG_1.JPG",             "img_10.jpg",
        "IMG_2.JPG",                "Zebra.jpg",                "\xC3\x84rger.jpg"};
    // Some names differ in letter case alone, so the sandbox needs a case-sensitive file system;
    // otherwise two of them would be one file. Digits compare one by one: "IMG_1." comes before
    // "img_10" because the dot is below '0', and "img_10" before "IMG_2" because '1' is below '2'.
    for (const std::string& name : expected)
        Touch("sorted/" + name);
    std::vector<std::string> listed = Scan(InSandbox("sorted"), false, false).files;
    for (std::string& name : listed)
        name = name.substr(std::string("sorted/").size());
    EXPECT_EQ(listed, expected);
}

TEST(FolderScan, DatesAreTheFilesLastWriteTimes) {
    const std::string file = InSandbox("dated/p.jpg");
    Touch("dated/p.jpg");
    // 15 July 2006, 13:05:09.5 UTC.
    struct timespec times[2] = {{1152968709, 500000000}, {1152968709, 500000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    auto scan = TUVOThread::Create<TScanHDThread>(true, "FolderScanTest");
    scan->RootFolder = InSandbox("dated");
    scan->Resume();
    scan->WaitFor();
    ASSERT_EQ(scan->Files.Count(), 1);
    // Both sides go through the same conversion, so this holds in whatever time zone the machine
    // runs.
    EXPECT_DOUBLE_EQ(scan->Files.GetFileDate(0), FileTimeToDateTime(1152968709, 500000000));
    // The list has one entry, so index 1 is past its end and is answered with -1 as the date.
    EXPECT_EQ(scan->Files.GetFileDate(1), -1);
    // Without a time-zone offset the date is 38913 days and a bit after the zero date.
    setenv("TZ", "UTC", 1);
    tzset();
    // 1152968709 s is 13344 whole days and 47109 s after 1970; 1970 began 25569 days after the
    // zero date, which gives 38913. The tolerance of 1e-9 days is under a tenth of a millisecond,
    // so a lost half second would show.
    EXPECT_NEAR(FileTimeToDateTime(1152968709, 500000000), 38913 + (13 * 3600 + 5 * 60 + 9.5) / 86400.0, 1e-9);
    unsetenv("TZ");
    tzset();
}

TEST(FolderScan, LinksToFoldersAreNotFollowed) {
    Touch("loop/a.jpg");
    Touch("loop/sub/b.jpg");
    Touch("elsewhere/c.jpg");
    // This link leads back to its own ancestor: a walk that followed it would meet the same
    // folders again and again.
    fs::create_directory_symlink(InSandbox("loop"), InSandbox("loop/sub/back"));
    fs::create_directory_symlink(InSandbox("elsewhere"), InSandbox("loop/away"));
    // A link to a picture file is that picture.
    fs::create_symlink(InSandbox("elsewhere/c.jpg"), InSandbox("loop/linked.jpg"));
    const ScanResult result = Scan(InSandbox("loop"), true, false);
    EXPECT_EQ(result.files, (std::vector<std::string>{"loop/a.jpg", "loop/linked.jpg", "loop/sub/b.jpg"}));
    // The root given as a link is followed: the user chose it.
    fs::create_directory_symlink(InSandbox("elsewhere"), InSandbox("chosen"));
    // The path keeps the name of the link, "chosen", and not that of the folder it points to.
    EXPECT_EQ(Scan(InSandbox("chosen"), true, false).files, std::vector<std::string>{"chosen/c.jpg"});
}

TEST(FolderScan, EmptyMissingAndUnreadableRoots) {
    struct Case {
        const char* name;
        std::string root;
        bool failed;
    };
    fs::create_directories(InSandbox("empty"));
    Touch("afile.jpg");
    const std::vector<Case> cases = {
        {"no root: nothing scanned", "", false},
        {"an empty folder", InSandbox("empty"), false},
        {"a folder that does not exist is empty", InSandbox("missing"), false},
        {"a file is no folder", InSandbox("afile.jpg"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScanResult result = Scan(c.root, true, true);
        EXPECT_TRUE(result.files.empty());
        EXPECT_EQ(result.failed, c.failed);
        // A failed walk ends the scan before DoScanDone; otherwise it always comes.
        EXPECT_EQ(result.scanDone, !c.failed);
    }
    TUVOError last;
    GetLastErrorRecord(last);
    // The file given as root is the one case that fails, so the record still holds its error after
    // the loop.
    EXPECT_EQ(last.Location, "BitmapCache.TScanHDThread.Execute");
}

TEST(FolderScan, CancelStopsTheWalkAndStillEndsIt) {
    // Uncancelled, the walk would enter six folders: the root and these five. The root has no
    // picture of its own, so the list stays empty if the walk stops before taking the second
    // folder's file.
    for (int i = 0; i < 5; ++i)
        Touch("many/f" + std::to_string(i) + "/p.jpg");
    auto scan = TUVOThread::Create<TScanHDThread>(true, "FolderScanTest");
    scan->RootFolder = InSandbox("many");
    scan->Recursive = true;
    bool scanDone = false;
    int folders = 0;
    // The progress window's cancel button, pressed while the second folder is entered.
    scan->OnFolder = [&](TScanHDThread& sender, const std::string&) {
        if (++folders == 2)
            sender.CancelHandler()(nullptr);
    };
    scan->OnScanDone = [&](TScanHDThread&) { scanDone = true; };
    scan->Resume();
    scan->WaitFor();
    EXPECT_TRUE(scan->Terminated());
    // Unlike a failed walk, a cancelled one still calls OnScanDone.
    EXPECT_TRUE(scanDone);
    EXPECT_EQ(folders, 2);
    EXPECT_TRUE(scan->Files.Empty());
}

TEST(FolderScan, ProgressGoesThroughTheHook) {
    std::mutex lock;
    std::vector<std::pair<uint8_t, float>> notices;
    SetPicturesNotify([&](uint8_t code, const std::string&, float fraction, TPicturesCancel cancel) {
        std::lock_guard guard(lock);
        notices.emplace_back(code, fraction);
        if (code == PicturesNotifyCode::Scan) {
            EXPECT_TRUE(static_cast<bool>(cancel));
        }
    });
    Touch("progress/a.jpg");
    Touch("progress/sub/b.jpg");
    auto scan = TUVOThread::Create<TScanHDThread>(true, "FolderScanTest");
    scan->RootFolder = InSandbox("progress");
    scan->Recursive = true;
    scan->SetShowProgress(true);
    scan->Resume();
    scan->WaitFor();
    // The hook captures the local lock and vector by reference, so it has to be removed before
    // they go out of scope.
    SetPicturesNotify(nullptr);
    // Start, one notice per folder ((100 - 100 / n) / 1000), and the end.
    const std::vector<std::pair<uint8_t, float>> expected = {
        {PicturesNotifyCode::Scan, 0.0f}, {PicturesNotifyCode::Scan, 0.0f},
        {PicturesNotifyCode::Scan, 0.05f}, {PicturesNotifyCode::Done, -1.0f}};
    // The first folder gives (100 - 100 / 1) / 1000 = 0, the second (100 - 100 / 2) / 1000 = 0.05.
    // The two equal zeros are therefore separate notices, the start and the root folder. Fractions
    // are compared exactly.
    EXPECT_EQ(notices, expected);
}

TEST(FolderScan, TheFileListFindsNamesInASortedList) {
    TFileList files;
    files.AddFile("/p/c.jpg", 3);
    files.AddFile("/p/a.jpg", 1);
    files.AddFile("/p/B.jpg", 2);
    files.Sort();
    // This sort goes by bytes, unlike the order of a scan's result: 'B' (0x42) comes before 'a'
    // (0x61), so a.jpg lands at index 1.
    EXPECT_EQ(files[0], "/p/B.jpg");
    EXPECT_EQ(files.Find("/p/a.jpg"), 1);
    // The date moves with its name: c.jpg was added first and still has its 3 after sorting.
    EXPECT_EQ(files.GetFileDate(files.Find("/p/c.jpg")), 3);
    EXPECT_EQ(files.Find("/p/b.jpg"), -1);  // names are exact
    files.Delete(0);
    EXPECT_EQ(files.Count(), 2);
}
