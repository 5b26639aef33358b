// The recorder on the real libraries: a file that stands in for a drive goes
// from blank to written and takes a second session, and the ISO mode writes an
// image that xorriso reads back.
#include "ordering/disc/DiscRecorder.h"

#include "tests/common/TestSupport.h"
#include "tests/disc/DiscSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

class LibBurnTest : public ::testing::Test {
protected:
    void TearDown() override { SetISOSaveDialogHandler({}); }

    std::unique_ptr<TDiscRecorder> Make(const std::vector<std::string>& drives) {
        auto recorder = std::make_unique<TDiscRecorder>(platform::disc::CreateLibBurnBurner(drives, false));
        recorder->OnStatus = [this](const std::string& text, int code) {
            statusText = text;
            status = code;
        };
        return recorder;
    }
    std::string File(const std::string& name, const std::string& data) {
        const auto path = testsupport::TempFolder() / "files" / name;
        fs::create_directories(path.parent_path());
        testsupport::WriteFile(path, data);
        return path.string();
    }
    void Write(TDiscRecorder& recorder, bool finalize) {
        status = 99;
        recorder.WriteDisc(finalize, false, "Photo Order");
        ASSERT_TRUE(disctest::RunUntil([&] { return status != 99; })) << "the write did not end";
    }

    int status = 99;
    std::string statusText;
};

TEST_F(LibBurnTest, AFileDriveGoesFromBlankToWrittenAndTakesASecondSession) {
    const fs::path disc = testsupport::TempFolder() / "disc.img";
    testsupport::WriteFile(disc, "");
    auto recorder = Make({"stdio:" + disc.string()});
    ASSERT_EQ(recorder->GetDeviceCount(), 1);
    recorder->SelectRecorder(recorder->GetRecorderName(0));
    EXPECT_FALSE(recorder->ISOMode());
    EXPECT_TRUE(recorder->HasMedium());
    EXPECT_FALSE(recorder->HasData());
    EXPECT_GT(recorder->FreeKB(), 0);

    recorder->ClearFiles();
    recorder->AddFile(File("one.jpg", std::string(5000, 'a')), "/Kunde_1/one.jpg");
    recorder->AddFile(File("order.txt", "[Order]\r\n"), "/Kunde_1/order.txt");
    bool erasable = false;
    EXPECT_TRUE(recorder->CheckMedium(false, nullptr, 0, 0, erasable));
    Write(*recorder, false);
    EXPECT_EQ(status, 0) << statusText;
    EXPECT_EQ(statusText, "Der Schreibvorgang wurde erfolgreich abgeschlossen.");
    EXPECT_TRUE(recorder->HasData());
    EXPECT_EQ(disctest::ImageFiles(disc.string()),
              (std::vector<std::string>{"/Kunde_1/one.jpg", "/Kunde_1/order.txt"}));

    // A second order on the same disc keeps the first.
    recorder->ClearFiles();
    recorder->ImportLastSession();
    recorder->AddFile(File("two.jpg", std::string(3000, 'b')), "/Kunde_2/two.jpg");
    Write(*recorder, false);
    EXPECT_EQ(status, 0) << statusText;
    EXPECT_EQ(disctest::ImageFiles(disc.string()),
              (std::vector<std::string>{"/Kunde_1/one.jpg", "/Kunde_1/order.txt", "/Kunde_2/two.jpg"}));
    EXPECT_EQ(disctest::VolumeId(disc.string()), "Photo Order");
}

TEST_F(LibBurnTest, TheISOModeWritesAnImageFileAndReplacesAnOldOneOnlyWhenDone) {
    auto recorder = Make({});
    ASSERT_TRUE(recorder->ISOMode());
    const fs::path image = testsupport::TempFolder() / "Fotos.iso";
    testsupport::WriteFile(image, "old");
    SetISOSaveDialogHandler([&](const TISOSaveDialog&) { return image.string(); });
    const std::string picture = File("pic.jpg", std::string(70000, 'p'));
    recorder->AddFile(picture, "\\Bestellung\\File_1.jpg");
    std::vector<int> percents;
    recorder->OnProgress = [&](int percent, const std::string&) { percents.push_back(percent); };
    Write(*recorder, false);
    EXPECT_EQ(status, 0) << statusText;
    EXPECT_EQ(statusText, "Das Schreiben der ISO-Datei wurde erfolgreich abgeschlossen.");
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    EXPECT_EQ(disctest::ImageFiles(image.string()), (std::vector<std::string>{"/Bestellung/File_1.jpg"}));
    EXPECT_EQ(disctest::ExtractFile(image.string(), "/Bestellung/File_1.jpg",
                                    (testsupport::TempFolder() / "back.jpg").string()),
              std::string(70000, 'p'));
    // No temporary image is left beside it.
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(image.parent_path()))
        entries += entry.path().filename().string().find("Fotos.iso") != std::string::npos ? 1 : 0;
    EXPECT_EQ(entries, 1);
}

// The files below a folder, as paths relative to it with their bytes.
std::map<std::string, std::string> TreeOf(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        tree[fs::relative(entry.path(), folder).generic_string() + (entry.is_directory() ? "/" : "")] =
            entry.is_regular_file() ? testsupport::ReadFile(entry.path()) : std::string();
    return tree;
}

// A folder tree twelve levels deep (as a disc backup of a picture archive may be):
// the image holds it whole for every reader, with the relocated folders in place and
// no relocation folder of its own to be seen.
TEST_F(LibBurnTest, ADeepTreeReadsWholeWithXorrisoAndBsdtar) {
    auto recorder = Make({});
    const fs::path image = testsupport::TempFolder() / "Tief.iso";
    SetISOSaveDialogHandler([&](const TISOSaveDialog&) { return image.string(); });
    std::map<std::string, std::string> expected;
    std::string folder;
    for (int level = 1; level <= 12; ++level) {
        folder += "Ebene_" + std::to_string(level) + "/";
        expected[folder] = "";
        const std::string name = folder + "Bild_" + std::to_string(level) + ".jpg";
        expected[name] = std::string(20 + level, static_cast<char>('a' + level));
        recorder->AddFile(File("deep/" + name, expected[name]), "/" + name);
    }
    expected["Ebene_1/Ebene_2/Daneben/"] = "";
    expected["Ebene_1/Ebene_2/Daneben/order.txt"] = "[Order]\r\n";
    recorder->AddFile(File("order.txt", "[Order]\r\n"), "/Ebene_1/Ebene_2/Daneben/order.txt");
    Write(*recorder, false);
    ASSERT_EQ(status, 0) << statusText;

    const struct {
        const char* reader;
        std::string command;
    } readers[] = {
        {"bsdtar", "bsdtar -xf '" + image.string() + "' -C "},
        {"xorriso", "xorriso -osirrox on -indev '" + image.string() + "' -extract / "},
    };
    for (const auto& r : readers) {
        SCOPED_TRACE(r.reader);
        const fs::path target = testsupport::TempFolder() / (std::string("back-") + r.reader);
        fs::create_directories(target);
        const int rc = std::system((r.command + "'" + target.string() + "' > /dev/null 2>&1").c_str());
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(TreeOf(target), expected);
    }
}

// An image's files have their own time in each of its trees, as every reader of the
// disc lists them (Rock Ridge, Joliet and the plain ISO 9660 names): May 2011, not today.
TEST_F(LibBurnTest, TheImageKeepsEachFilesTimeInEveryTree) {
    auto recorder = Make({});
    const fs::path image = testsupport::TempFolder() / "Zeiten.iso";
    SetISOSaveDialogHandler([&](const TISOSaveDialog&) { return image.string(); });
    const std::string picture = File("times/Bild.jpg", std::string(3000, 't'));
    const std::string order = File("times/order.txt", "[Order]\r\n");
    // 2011-05-06 12:34:56 UTC: more than half a year ago, so that a listing gives the year.
    const auto then = std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1304685296)));
    fs::last_write_time(picture, then);
    fs::last_write_time(order, then);
    recorder->AddFile(picture, "/Bestellung/Bild.jpg");
    recorder->AddFile(order, "/Bestellung/order.txt");
    Write(*recorder, false);
    ASSERT_EQ(status, 0) << statusText;
    const struct {
        const char* tree;
        const char* options;
    } trees[] = {
        {"Rock Ridge", "-read_fs any"},
        {"Joliet", "-read_fs norock"},
        {"ISO 9660", "-read_fs ecma119"},
    };
    for (const auto& t : trees) {
        SCOPED_TRACE(t.tree);
        std::istringstream lines(disctest::Output(std::string("TZ=UTC xorriso ") + t.options + " -indev '" +
                                                  image.string() + "' -find / -type f -exec lsdl"));
        int files = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.empty() || line.front() != '-')
                continue;
            ++files;
            EXPECT_NE(line.find(" May  6  2011 "), std::string::npos) << line;
        }
        EXPECT_EQ(files, 2);
    }
}

// The names in a folder that hold the image's name (the image and any file it grows in).
std::vector<std::string> ImageEntries(const fs::path& image) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(image.parent_path()))
        if (entry.path().filename().string().find(image.filename().string()) != std::string::npos)
            names.push_back(entry.path().filename().string());
    return names;
}

// The file fills up half way (here: the process may write no file larger than 1 MiB):
// the write fails with the file's reason, and the image that was there stays whole.
TEST_F(LibBurnTest, AnImageFileThatFillsUpFailsWithItsReasonAndLeavesTheOldImage) {
    auto recorder = Make({});
    const fs::path image = testsupport::TempFolder() / "Fotos.iso";
    testsupport::WriteFile(image, "old");
    SetISOSaveDialogHandler([&](const TISOSaveDialog&) { return image.string(); });
    recorder->AddFile(File("big.jpg", std::string(3 << 20, 'b')), "/Bestellung/big.jpg");
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 1 << 20;
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Write(*recorder, false);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_EQ(status, -3);
    EXPECT_EQ(statusText.rfind("Beim Schreiben ist ein Fehler aufgetreten.\r\nDie ISO-Datei ist mit ", 0), 0u) << statusText;
    EXPECT_NE(statusText.find(" MB größer, als eine Datei im Ordner \"" + image.parent_path().string() + "\" werden darf."),
              std::string::npos)
        << statusText;
    EXPECT_EQ(testsupport::ReadFile(image), "old");
    EXPECT_EQ(ImageEntries(image), (std::vector<std::string>{"Fotos.iso"}));
}

// A recorder that goes (the program ends) while it writes an image leaves no image and
// no file the image was growing in.
TEST_F(LibBurnTest, ARecorderThatGoesWhileItWritesAnImageLeavesNothingBehind) {
    const fs::path image = testsupport::TempFolder() / "Fotos.iso";
    SetISOSaveDialogHandler([&](const TISOSaveDialog&) { return image.string(); });
    {
        auto recorder = Make({});
        for (int i = 0; i < 8; ++i)
            recorder->AddFile(File("pic" + std::to_string(i) + ".jpg", std::string(2 << 20, static_cast<char>('a' + i))),
                              "/Bestellung/pic" + std::to_string(i) + ".jpg");
        recorder->WriteDisc(false, false, "Photo Order");
        ASSERT_EQ(status, 99) << statusText;
    }
    EXPECT_EQ(ImageEntries(image), std::vector<std::string>{});
    EXPECT_EQ(status, 99) << "no outcome is told once the recorder is gone";
}

TEST_F(LibBurnTest, AnImageIntoAFolderThatIsNotThereFailsNamingTheFolder) {
    auto recorder = Make({});
    SetISOSaveDialogHandler([](const TISOSaveDialog&) { return std::string("/nonexistent-folder/x/Fotos.iso"); });
    recorder->AddFile(File("a.jpg", "x"), "/a.jpg");
    Write(*recorder, false);
    EXPECT_EQ(status, -3);
    EXPECT_EQ(statusText,
              "Beim Schreiben ist ein Fehler aufgetreten.\r\nDen Ordner \"/nonexistent-folder/x\" gibt es nicht.");
}

}  // namespace
