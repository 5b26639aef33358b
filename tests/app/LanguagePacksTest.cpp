// The language packs built beside the program: the windows take their texts from them.
#include "app/Application.h"
#include "app/AppUtils.h"
#include "app/MainWindow.h"
#include "app/windows/MessageBox.h"
#include "app/windows/ProgressWindow.h"
#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/Language.h"
#include "core/ResStringTable.h"
#include "core/ResStrings.h"
#include "tests/app/ProgramRunner.h"
#include "tests/common/TestSupport.h"
#include "ui/XVButton.h"
#include "ui/XVImage.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using B = TAppMsgDlgBtn;

namespace {
// GetLocUtils() is shared by the whole program, so each test puts back the two paths and drops the
// loaded pack. A pack left loaded would change the captions in the test that expects the built-in
// German texts.
struct ShippedPacks : ::testing::Test {
    void SetUp() override {
        exePath = GetLocUtils().ExePath;
        resourceFolder = GetLocUtils().ResourceFolder;
    }
    void TearDown() override {
        GetLocUtils().SetResourceInstance(nullptr);
        GetLocUtils().ExePath = exePath;
        GetLocUtils().ResourceFolder = resourceFolder;
    }
    static std::string ReportLog() {
        const fs::path log = GetLogFolder() / "Reports.log";
        return fs::exists(log) ? testsupport::ReadFile(log) : std::string();
    }
    // The paths as they were before the test.
    std::string exePath, resourceFolder;
};
}  // namespace

TEST_F(ShippedPacks, TheEnglishPackCarriesTheTextsOfTheMessageBoxAndTheProgressWindow) {
    // The pack has to be loaded before the windows below are made, because the progress window has
    // its captions as soon as it is constructed.
    GetLocUtils().LoadByFile((apptest::BuiltProgramsFolder() / "albaro.ENU").string());
    const auto library = GetLocUtils().CurrentLibrary();
    ASSERT_NE(library, nullptr);
    // The ids are looked up in the pack's own table, so a text that is not there is named by its
    // number instead of appearing as a wrong caption further down. The list comes to 1 + 12 + 6 +
    // 5 = 24 ids.
    std::vector<int> ids{62021};
    for (int id = 62400; id <= 62411; ++id)
        ids.push_back(id);
    for (int id = 62420; id <= 62425; ++id)
        ids.push_back(id);
    for (int id = 62440; id <= 62444; ++id)
        ids.push_back(id);
    for (int id : ids)
        EXPECT_EQ(library->Strings.count(id), 1u) << "the English pack lacks " << id;

    TFormInfoBox box;
    box.Fill("Weiter?", 0, 1, {B::bYes, B::bCancel}, 0, 0, false);
    ASSERT_EQ(box.Buttons.size(), 2u);
    // The buttons come in the order of the list given to Fill.
    EXPECT_EQ(box.Buttons[0]->Caption(), "Yes");
    EXPECT_EQ(box.Buttons[1]->Caption(), "Cancel");
    EXPECT_EQ(box.HeaderButton->Caption(), "Error");

    TProgressForm progress;
    EXPECT_EQ(progress.HeaderButton->Caption(), "Please wait...");
    EXPECT_EQ(progress.CancelButton->Caption(), "Cancel");
    // The description belongs to the mode, so a mode is chosen before the label is read.
    progress.SetMode(11);
    EXPECT_EQ(progress.DescriptionLabel->Caption(), "The picture data are being calculated. Please be patient...");

    // Declared before the form and so destroyed after it: the form takes its callbacks out of the
    // navigation when it goes.
    TAppNavigation nav;
    TMainForm form(&nav);
    EXPECT_EQ(form.OverviewButton->Caption(), "Overview");
    EXPECT_EQ(form.CartButton->Caption(), "Cart");
    EXPECT_EQ(form.HelpButton->Caption(), "Help");
}

// No pack is loaded here, which relies on the clean-up of the tests before it.
TEST_F(ShippedPacks, WithoutAPackTheWindowsShowTheBuiltInGermanTexts) {
    TFormInfoBox box;
    box.Fill("Weiter?", 0, 1, {B::bYes, B::bCancel}, 0, 0, false);
    ASSERT_EQ(box.Buttons.size(), 2u);
    EXPECT_EQ(box.Buttons[0]->Caption(), "Ja");
    EXPECT_EQ(box.Buttons[1]->Caption(), "Abbrechen");
    EXPECT_EQ(box.HeaderButton->Caption(), "Fehler");
    TProgressForm progress;
    EXPECT_EQ(progress.HeaderButton->Caption(), "Bitte warten...");
    std::string price;
    FormatPrice(true, false, price, 12.5f);
    // The euro sign takes three bytes in UTF-8, so with the blank before it the suffix is four
    // bytes long. A price text shorter than that would make substr throw.
    EXPECT_EQ(price.substr(price.size() - 4), " €");
}

// The pack must have as many texts as the built-in table, and with the pack loaded each built-in
// id must give the built-in wording.
TEST_F(ShippedPacks, TheGermanPackHoldsTheBuiltInTexts) {
    GetLocUtils().LoadByFile((apptest::BuiltProgramsFolder() / "albaro.DEU").string());
    const auto library = GetLocUtils().CurrentLibrary();
    ASSERT_NE(library, nullptr);
    TDLLInfoItem info;
    GetLocUtils().ReadHeader(*library, true, info);
    EXPECT_EQ(info.LanguageId, ProgramLanguageId);
    EXPECT_EQ(info.NativeName, "Deutsch");
    EXPECT_EQ(library->Strings.size(), GermanResStrings().size());
    for (const auto& e : GermanResStrings())
        EXPECT_EQ(ResString(e.Id), e.Text) << e.Id;
}

TEST_F(ShippedPacks, StartUpFindsThePackOfTheSampleLanguage) {
    // A program folder as the run command lays it out: the packs beside the program file.
    const fs::path program = testsupport::SandboxFolder() / "program";
    // Creates the program folder and its Data folder in one step; the copies below need both.
    fs::create_directories(program / "Data");
    for (const char* pack : {"albaro.DEU", "albaro.ENU"})
        fs::copy_file(apptest::BuiltProgramsFolder() / pack, program / pack);
    testsupport::WriteFile(program / "Data" / "AppIni.dat",
                           testsupport::ReadFile(testsupport::SourceFolder() / "data" / "AppIni.dat"));
    // No program file of this name is created. Its base name, albaro, is the one the packs share,
    // and they differ only in their extension.
    GetLocUtils().ExePath = (program / "albaro").string();
    GetLocUtils().ResourceFolder = program.string();
    {
        // The inner scope ends the application object before the path placeholders are cleared.
        TUVOAppArgs args;
        args.ProgramFolder = program;
        TUVOApp app(args);
        const auto library = GetLocUtils().CurrentLibrary();
        ASSERT_NE(library, nullptr);
        TDLLInfoItem info;
        GetLocUtils().ReadHeader(*library, true, info);
        // 1031 is the Windows language identifier of German, so albaro.DEU was taken although the
        // English pack lies beside it.
        EXPECT_EQ(info.LanguageId, 1031);
    }
    ClearPathPlaceholders();
    EXPECT_EQ(ReportLog().find("Error loading resource file"), std::string::npos) << ReportLog();
}
