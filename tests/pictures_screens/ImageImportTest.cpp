/*
 * Checks the import of pictures from a memory card: the target folders offered, the copy into the
 * chosen one and the message about the result. The copy tests hand a made-up card folder to the
 * device handler as a device record, open the frame, choose the base folder through a replaced
 * browse function and press OK. The outcome comes later through the handler's ShowMessage, so they
 * pump events until it was called and only then look at the files. The handler's callbacks and the
 * static browse function refer to locals of the test, so neither may stay in use after it.
 */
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

// The constant exists only so that the registration runs at program start. The reset frees the
// handler together with the callbacks a test put into it, clears the check program and closes the
// message endpoint.
const bool resetImport = testsupport::AddStateReset([] {
    FreeDevCheckHandler();
    TDevCheckHandler::SetDevCheckProgram("");
    platform::messages::CloseEndpoint();
});

using testsupport::PumpUntil;

// Writes a small real JPEG and creates the folders above it. The format is given explicitly, so
// the spelling of the file's ending plays no part.
void ImportJpeg(const fs::path& file) {
    fs::create_directories(file.parent_path());
    QImage image(32, 24, QImage::Format_RGB888);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "JPG"));
}

}  // namespace

TEST(ImageImportTest, TheTargetsAreTheDateThenSubfoldersToThreeLevelsWithoutDotFolders) {
    const fs::path base = testsupport::SandboxFolder() / "Bilder";
    // Tag1 lies on the fourth level and must be missing below, while Rom on the third is still
    // offered. The dot folder, the text file and the link to Familie must not appear either.
    for (const char* folder : {"Urlaub/Italien/Rom/Tag1", "Familie", ".thumbnails/x"})
        fs::create_directories(base / folder);
    testsupport::WriteFile(base / "notes.txt", "x");
    fs::create_directory_symlink(base / "Familie", base / "link");
    const auto entries = ImportTargetEntries(base.string(), "16.12.2026");
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0], "16.12.2026");
    // The first entry is the date directly in the base folder. The others go into a set, so their
    // order is left open.
    const std::set<std::string> rest(entries.begin() + 1, entries.end());
    EXPECT_EQ(rest, (std::set<std::string>{"Familie/16.12.2026", "Urlaub/16.12.2026", "Urlaub/Italien/16.12.2026",
                                           "Urlaub/Italien/Rom/16.12.2026"}));
    // The date is one folder name whatever the locale writes.
    const std::string date = ImportDateEntry();
    EXPECT_EQ(date.find('/'), std::string::npos);
    EXPECT_FALSE(date.empty());
}

TEST(ImageImportTest, OKCopiesTheCardIntoTheChosenTargetAndTheCheckBoxSwitchesDetectionOff) {
    // /bin/true does nothing and ends with success, so the only card is the one handed in below.
    TDevCheckHandler::SetDevCheckProgram("/bin/true");
    TDevCheckHandler* handler = GetDevCheckHandler();
    handler->SetMode(1);
    const fs::path card = testsupport::SandboxFolder() / "NIKON D50";
    ImportJpeg(card / "DCIM/100NIKON/DSC_0001.JPG");
    ImportJpeg(card / "DCIM/100NIKON/DSC_0002.jpg");
    // Reports the folder as a device directly, without a check program finding it.
    handler->HandleDeviceRecord(DriveDeviceRecord(card.string()));
    std::vector<std::string> folders, messages;
    handler->OnTargetFolder = [&](const std::string& f) { folders.push_back(f); };
    handler->ShowMessage = [&](const std::string& m) { messages.push_back(m); };

    const fs::path base = testsupport::SandboxFolder() / "Bilder";
    fs::create_directories(base / "Urlaub");
    TImageImportFrame frame;
    frame.Open(43, {});
    // The card's folder name serves as its name in the text.
    EXPECT_NE(frame.HelpLabel->Caption().find("von NIKON D50 in einen Ordner"), std::string::npos)
        << frame.HelpLabel->Caption();
    // Stands in for the folder dialog and answers with the base folder. It is a static member, so
    // it holds for every frame until it is replaced.
    TImageImportFrame::BrowseForFolder = [&](QWidget*, const std::string& title, const std::string&) {
        EXPECT_EQ(title, "Bitte Basisordner wählen");
        return base.string();
    };
    frame.ChangeFolderClick();
    EXPECT_EQ(frame.BaseFolder(), base.string());
    // Two entries: the date in the base folder itself and the date in Urlaub. Index 1 is the
    // second.
    ASSERT_EQ(frame.TargetFolderCombo->count(), 2);
    frame.TargetFolderCombo->setCurrentIndex(1);
    const std::string target = base.string() + "/Urlaub/" + ImportDateEntry();
    EXPECT_EQ(frame.TargetFolder(), target + "/");
    // Has to be ticked before OKClick, after which the handler's mode is 0 instead of 1.
    frame.SupressFormCheckBox->setChecked(true);
    frame.OKClick();
    EXPECT_EQ(handler->Mode(), 0);  // no more reports in this run
    // The message is the sign that the copy is over; the target is not read before it.
    ASSERT_TRUE(PumpUntil([&] { return !messages.empty(); }));
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(target))
        names.insert(entry.path().filename().string());
    // The pictures land directly in the target, without DCIM/100NIKON, and keep the case of their
    // names.
    EXPECT_EQ(names, (std::set<std::string>{"DSC_0001.JPG", "DSC_0002.jpg"}));
    ASSERT_EQ(folders.size(), 1u);
    // The handler reports the folder without the slash that TargetFolder() puts at its end.
    EXPECT_EQ(folders[0], target);
    // Replaces the function that refers to `base` before that local goes.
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

    // Declared before the trees, so it is destroyed after them.
    TTreeViewServer server;
    TUVOSHellTreeView shown, other;
    for (TUVOSHellTreeView* tree : {&shown, &other}) {
        tree->resize(300, 400);
        tree->show();
        // Opening Urlaub makes both trees list the base folder before the import adds to it, so
        // the new folder can come in only through an update.
        tree->SetPath((base / "Urlaub").string());
        ASSERT_TRUE(PumpUntil([&] { return !tree->Busy() && tree->Selected(); }));
    }
    // Only `shown` is attached. The other tree gets no NavigateTo and has to learn of the new
    // folder in another way.
    server.Attach(&shown, true);
    std::vector<std::string> messages;
    // As the main window does with the copy's target.
    handler->OnTargetFolder = [&](const std::string& folder) { server.NavigateTo(folder); };
    handler->ShowMessage = [&](const std::string& m) { messages.push_back(m); };

    TImageImportFrame frame;
    frame.Open(43, {});
    TImageImportFrame::BrowseForFolder = [&](QWidget*, const std::string&, const std::string&) { return base.string(); };
    frame.ChangeFolderClick();
    // Entry 0 is the date directly below the base folder.
    frame.TargetFolderCombo->setCurrentIndex(0);
    const fs::path target = base / ImportDateEntry();
    // Makes sure that the copy creates the folder; an existing one would already be in the trees.
    ASSERT_FALSE(fs::exists(target));
    frame.OKClick();
    ASSERT_TRUE(PumpUntil([&] { return !messages.empty(); }));
    ASSERT_TRUE(fs::exists(target / "IMG_0001.JPG"));
    // The message can come before the tree has finished moving, so this waits for the tree as
    // well.
    ASSERT_TRUE(PumpUntil([&] { return !shown.Busy() && shown.GetSelectedPath() == target.string(); }))
        << shown.GetSelectedPath();
    // Searches all nodes from the top for the target's path, deepest first along each branch. The
    // inner function is a std::function because it calls itself; a node without data is passed
    // over, but its children are still searched.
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

// A card as cameras and other programs fill it: only its JPEG pictures are copied, and
// the message names every file that stays on the card, so that nobody clears it unaware.
TEST(ImageImportTest, TheMessageNamesWhatStaysOnTheCardAndSaysOnlyWhatWasCopied) {
    TDevCheckHandler::SetDevCheckProgram("/bin/true");
    TDevCheckHandler* handler = GetDevCheckHandler();
    handler->SetMode(1);
    const fs::path card = testsupport::SandboxFolder() / "WALKCARD";
    ImportJpeg(card / "DCIM/101WALK/IMG_0001.JPG");
    ImportJpeg(card / "DCIM/101WALK/img_0002.jpg");
    // Six files that must stay: other picture formats, endings in both cases, and one outside
    // DCIM. Their content is plain text, since they are not to be copied anyway.
    for (const char* other : {"DCIM/101WALK/P24UP.BMP", "DCIM/101WALK/p24low.bmp", "DCIM/102WALK/rle8.bmp",
                              "DCIM/102WALK/scan.png", "DCIM/102WALK/big.jp2", "MISC/AUTPRINT.MRK"})
        testsupport::WriteFile(card / other, "not copied");
    handler->HandleDeviceRecord(DriveDeviceRecord(card.string()));
    std::vector<std::string> messages;
    handler->ShowMessage = [&](const std::string& m) { messages.push_back(m); };

    const fs::path base = testsupport::SandboxFolder() / "Bilder";
    fs::create_directories(base);
    TImageImportFrame frame;
    frame.Open(43, {});
    TImageImportFrame::BrowseForFolder = [&](QWidget*, const std::string&, const std::string&) { return base.string(); };
    frame.ChangeFolderClick();
    // The base folder has no subfolders, so the date directly below it is the only target and none
    // needs choosing.
    frame.OKClick();
    ASSERT_TRUE(PumpUntil([&] { return !messages.empty(); }));
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(base / ImportDateEntry()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"IMG_0001.JPG", "img_0002.jpg"}));
    const std::string& text = messages[0];
    // A position of 0 means that the message begins with this sentence.
    EXPECT_EQ(text.find("2 Fotos kopiert, 0 fehlgeschlagen."), 0u) << text;
    EXPECT_EQ(text.find("BMP-Bild"), std::string::npos) << text;
    EXPECT_NE(text.find("6 Dateien sind auf der Karte geblieben"), std::string::npos) << text;
    // Each file is named with its path on the card, so that files of the same name in different
    // folders can be told apart.
    for (const char* left : {"DCIM/101WALK/P24UP.BMP", "DCIM/101WALK/p24low.bmp", "DCIM/102WALK/rle8.bmp",
                             "DCIM/102WALK/scan.png", "DCIM/102WALK/big.jp2", "MISC/AUTPRINT.MRK"})
        EXPECT_NE(text.find(left), std::string::npos) << left << " in " << text;
    TImageImportFrame::BrowseForFolder = [](QWidget*, const std::string&, const std::string&) { return std::string(); };
}

TEST(ImageImportTest, ALongListOfFilesLeftOnTheCardNamesTwelveAndCountsTheRest) {
    // Needs no card or handler: the text is made from a result filled by hand.
    TFileCopyResult result;
    result.FileCopy = true;
    result.Copied = 3;
    // Counts from 1, so CLIP12 is the last one named and 15 - 12 = 3 are left for the count.
    for (int i = 1; i <= 15; ++i)
        result.LeftOnCard.push_back("DCIM/100/CLIP" + std::to_string(i) + ".MOV");
    const std::string text = CopyResultText(result);
    EXPECT_NE(text.find("15 Dateien sind auf der Karte geblieben: DCIM/100/CLIP1.MOV, "), std::string::npos) << text;
    EXPECT_NE(text.find("DCIM/100/CLIP12.MOV und 3 weitere."), std::string::npos) << text;
    EXPECT_EQ(text.find("CLIP13"), std::string::npos) << text;
    // One file takes the singular wording, with the full stop right after its name.
    result.LeftOnCard.resize(1);
    EXPECT_NE(CopyResultText(result).find("Eine Datei ist auf der Karte geblieben: DCIM/100/CLIP1.MOV."),
              std::string::npos);
    // With nothing left on the card the second sentence disappears completely, hence the
    // comparison of the whole text.
    result.LeftOnCard.clear();
    EXPECT_EQ(CopyResultText(result), "3 Fotos kopiert, 0 fehlgeschlagen.");
}
