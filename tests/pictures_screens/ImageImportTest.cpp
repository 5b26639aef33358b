#include "pictures/screens/ImageImport.h"

#include "pictures/devices/DevCheckHandler.h"
#include "pictures/foldertree/UVOShellTreeView.h"
#include "platform/messages/Endpoints.h"
#include "platform/messages/Messages.h"
#include "tests/common/EventWaits.h"
#include "tests/common/TestSupport.h"
#include "ui/XVButton.h"
#include "ui/XVImage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <filesystem>
#include <functional>
#include <set>

namespace fs = std::filesystem;

namespace {

const bool resetImport = testsupport::AddStateReset([] {
    FreeDevCheckHandler();
    TDevCheckHandler::SetDevCheckProgram("");
    platform::messages::CloseEndpoint();
});

using testsupport::PumpUntil;

void ImportJpeg(const fs::path& file) {
    fs::create_directories(file.parent_path());
    QImage image(32, 24, QImage::Format_RGB888);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "JPG"));
}

}  // namespace

TEST(ImageImportTest, TheTargetsAreTheDateThenSubfoldersToThreeLevelsWithoutDotFolders) {
    const fs::path base = testsupport::SandboxFolder() / "Bilder";
    for (const char* folder : {"Urlaub/Italien/Rom/Tag1", "Familie", ".thumbnails/x"})
        fs::create_directories(base / folder);
    testsupport::WriteFile(base / "notes.txt", "x");
    fs::create_directory_symlink(base / "Familie", base / "link");
    const auto entries = ImportTargetEntries(base.string(), "16.12.2026");
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0], "16.12.2026");
    const std::set<std::string> rest(entries.begin() + 1, entries.end());
    EXPECT_EQ(rest, (std::set<std::string>{"Familie/16.12.2026", "Urlaub/16.12.2026", "Urlaub/Italien/16.12.2026",
                                           "Urlaub/Italien/Rom/16.12.2026"}));
    // The date is one folder name whatever the locale writes.
    const std::string date = ImportDateEntry();
    EXPECT_EQ(date.find('/'), std::string::npos);
    EXPECT_FALSE(date.empty());
}

TEST(ImageImportTest, OKCopiesTheCardIntoTheChosenTargetAndTheCheckBoxSwitchesDetectionOff) {
    TDevCheckHandler::SetDevCheckProgram("/bin/true");
    TDevCheckHandler* handler = GetDevCheckHandler();
    handler->SetMode(1);
    const fs::path card = testsupport::SandboxFolder() / "NIKON D50";
    ImportJpeg(card / "DCIM/100NIKON/DSC_0001.JPG");
    ImportJpeg(card / "DCIM/100NIKON/DSC_0002.jpg");
    handler->HandleDeviceRecord(DriveDeviceRecord(card.string()));
    std::vector<std::string> folders, messages;
    handler->OnTargetFolder = [&](const std::string& f) { folders.push_back(f); };
    handler->ShowMessage = [&](const std::string& m) { messages.push_back(m); };

    const fs::path base = testsupport::SandboxFolder() / "Bilder";
    fs::create_directories(base / "Urlaub");
    TImageImportFrame frame;
    frame.Open(43, {});
    EXPECT_NE(frame.HelpLabel->Caption().find("von NIKON D50 in einen Ordner"), std::string::npos)
        << frame.HelpLabel->Caption();
    TImageImportFrame::BrowseForFolder = [&](QWidget*, const std::string& title, const std::string&) {
        EXPECT_EQ(title, "Bitte Basisordner wählen");
        return base.string();
    };
    frame.ChangeFolderClick();
    EXPECT_EQ(frame.BaseFolder(), base.string());
    ASSERT_EQ(frame.TargetFolderCombo->count(), 2);
    frame.TargetFolderCombo->setCurrentIndex(1);
    const std::string target = base.string() + "/Urlaub/" + ImportDateEntry();
    EXPECT_EQ(frame.TargetFolder(), target + "/");
    frame.SupressFormCheckBox->setChecked(true);
    frame.OKClick();
    EXPECT_EQ(handler->Mode(), 0);  // no more reports in this run
    ASSERT_TRUE(PumpUntil([&] { return !messages.empty(); }));
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(target))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"DSC_0001.JPG", "DSC_0002.jpg"}));
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0], target);
    TImageImportFrame::BrowseForFolder = [](QWidget*, const std::string&, const std::string&) { return std::string(); };
}

// A card copied into a new folder (today's date below the base folder, which
// the trees listed before): the tree the import hands its target to selects
// the new folder at once, and another tree showing the base folder lists it
// too, both without a restart.
TEST(ImageImportTest, ACardImportIntoANewFolderIsShownAtOnceInTheTrees) {
    TDevCheckHandler::SetDevCheckProgram("/bin/true");
    TDevCheckHandler* handler = GetDevCheckHandler();
    handler->SetMode(1);
    const fs::path card = testsupport::SandboxFolder() / "CARD";
    ImportJpeg(card / "DCIM/100CAM/IMG_0001.JPG");
    handler->HandleDeviceRecord(DriveDeviceRecord(card.string()));
    const fs::path base = testsupport::SandboxFolder() / "Bilder";
    fs::create_directories(base / "Urlaub");

    TTreeViewServer server;
    TUVOSHellTreeView shown, other;
    for (TUVOSHellTreeView* tree : {&shown, &other}) {
        tree->resize(300, 400);
        tree->show();
        tree->SetPath((base / "Urlaub").string());
        ASSERT_TRUE(PumpUntil([&] { return !tree->Busy() && tree->Selected(); }));
    }
    server.Attach(&shown, true);
    std::vector<std::string> messages;
    // As the main window does with the copy's target.
    handler->OnTargetFolder = [&](const std::string& folder) { server.NavigateTo(folder); };
    handler->ShowMessage = [&](const std::string& m) { messages.push_back(m); };

    TImageImportFrame frame;
    frame.Open(43, {});
    TImageImportFrame::BrowseForFolder = [&](QWidget*, const std::string&, const std::string&) { return base.string(); };
    frame.ChangeFolderClick();
    frame.TargetFolderCombo->setCurrentIndex(0);
    const fs::path target = base / ImportDateEntry();
    ASSERT_FALSE(fs::exists(target));
    frame.OKClick();
    ASSERT_TRUE(PumpUntil([&] { return !messages.empty(); }));
    ASSERT_TRUE(fs::exists(target / "IMG_0001.JPG"));
    ASSERT_TRUE(PumpUntil([&] { return !shown.Busy() && shown.GetSelectedPath() == target.string(); }))
        << shown.GetSelectedPath();
    auto lists = [&](TUVOSHellTreeView& tree) {
        std::function<bool(TShellTreeNode*)> find = [&](TShellTreeNode* node) {
            if (node->Data() && node->Data()->GetPath() == target.string())
                return true;
            for (int i = 0; i < node->Count(); ++i)
                if (find(node->Item(i)))
                    return true;
            return false;
        };
        return tree.TopNode() && find(tree.TopNode());
    };
    EXPECT_TRUE(PumpUntil([&] { return lists(other); }));

    TImageImportFrame::BrowseForFolder = [](QWidget*, const std::string&, const std::string&) { return std::string(); };
}
