/*
 * Starts the application object in a sandboxed program folder and checks what its constructor and
 * destructor do to the disk, to its own members and to process-wide state. The constructor runs
 * the whole start-up, so a test lays out its files (Data, AppIni.dat, Debug.cfg, Resources) and
 * sets the hooks in the arguments before it builds the application. The hooks supply the splash
 * and the main window, and the window hook is also where a test gets hold of the half-started
 * application. Closing braces matter: the end of a scope runs the teardown whose effects are
 * checked, or makes room for a second start with changed files.
 */
#include "ui/designer/RuntimeFormDesigner.h"
#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/SysUtils.h"
#include "core/DataFiles.h"
#include "app/windows/Splash.h"
#include "app/Application.h"
#include "app/AppUtils.h"
#include "core/RegConfiguration.h"
#include "ordering/OrderRecords.h"
#include "pictures/ImageUtils.h"
#include "pictures/imageserver/ImageServer.h"
#include "app/screens/ImageServerPictureSource.h"
#include "ui/XVImage.h"
#include "ui/XVStyles.h"
#include "ui/XVTypes.h"
#include "platform/files/Files.h"
#include "platform/process/Process.h"
#include "platform/zip/Zip.h"
#include "tests/app/OrderData.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/TestSupport.h"
#include "tests/common/Waits.h"

#include "platform/messages/Messages.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <thread>

#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

// The application is not a member: tests build it as a local, so it is destroyed before TearDown
// resets the globals. googletest makes a new fixture object for each test, so hooks set in args do
// not carry over to the next one.
class UVOApp : public ::testing::Test {
protected:
    // Makes the program folder but no Data folder in it; the test of the missing data folder
    // depends on that.
    void SetUp() override {
        programFolder = testsupport::SandboxFolder() / "program";
        fs::create_directories(programFolder);
        args.ShortName = "qmv";
        args.ProgramFolder = programFolder;
    }
    // Resets state that lives outside the application object and would otherwise reach the next
    // test in the same process.
    void TearDown() override {
        SetDebugSwitches({});
        ClearPathPlaceholders();
        // The key and the mark that one was set are separate, and a start whose settings name a
        // key changes both, so both go back.
        SetScramblerKey(BuiltInScramblerKey);
        SetScramblerKeySet(false);
        // A design loaded by one start-up must not make the next one's lookups ask.
        ClearAllStyles();
        ReportMissingStyles() = false;
    }
    // A data folder with the smallest catalogue the start-up accepts.
    void MakeDataFolder() {
        // One group without products is enough to keep the start off the invalid-catalogue path.
        // AppIni.dat is left alone, so a test may write its settings before or after this call.
        testsupport::WriteFile(programFolder / "Data" / "Products.dat",
                               "<productsdef version=\"1.0\"><group id=\"prints\" edit=\"prints\"/></productsdef>");
        apptest::WriteOrderData(programFolder / "Data");
    }
    fs::path programFolder;
    // Read by the constructor, so hooks must be set before the application is built. Left as they
    // are, there is no splash and no main window.
    TUVOAppArgs args;
};

}  // namespace

TEST_F(UVOApp, MissingDataFolderStopsTheStartUp) {
    try {
        TUVOApp app(args);
        FAIL() << "started without a data folder";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "Data-Folder could not be located.");
    }
    // No destructor runs for an object whose constructor threw, so the start-up itself must not
    // leave the global pointer on the dead object.
    EXPECT_EQ(GetApp(), nullptr);
}

TEST_F(UVOApp, StartUpFindsTheDataFolderAndNamesTheAutoSaveFiles) {
    MakeDataFolder();
    TUVOApp app(args);
    EXPECT_EQ(GetApp(), &app);
    // The trailing slash is part of the value: callers append names to it directly.
    EXPECT_EQ(app.DataFolder, (programFolder / "Data").string() + "/");
    EXPECT_EQ(app.Title, "Vantogo");
    EXPECT_EQ(app.ShortName, "qmv");
    // The placeholder swallows the separator behind it, since DataFolder already ends in one, and
    // the remaining backslashes turn into slashes: "{Data}\\Images\\x.jpg" gives DataFolder +
    // "Images/x.jpg".
    EXPECT_EQ(ExpandPathPlaceholder("{Data}\\Images\\x.jpg"), app.DataFolder + "Images/x.jpg");
    const fs::path autoSave = fs::path(GetSpecialFolderPath(CSIDL_LOCAL_APPDATA)) / "Vantogo" / "AutoSave";
    // rfind with position 0 is a starts-with test. It makes sure that the auto-save folder lies
    // under the test's home folder.
    EXPECT_EQ(autoSave.string().rfind(testsupport::HomeFolder().string(), 0), 0u);
    EXPECT_TRUE(fs::is_directory(autoSave));
    EXPECT_EQ(app.AutoSaveCartFile, (autoSave / "AutoSave.psc").string());
    EXPECT_EQ(app.AutoSaveBookFile, (autoSave / "AutoSavePB.pbf").string());
    EXPECT_EQ(app.Splash(), nullptr);
}

TEST_F(UVOApp, SplashGetsItsDeadlineAtTheEndOfStartUp) {
    MakeDataFolder();
    args.SplashClass = [] { return new TSplashForm(); };
    const uint64_t before = platform::process::GetTickCount64();
    TUVOApp app(args);
    ASSERT_NE(app.Splash(), nullptr);
    // Tag holds a tick count, the moment of the start plus the default minimum of 1000 ms. If the
    // count was 50000 before the start and 50200 after it, Tag must lie between 51000 and 51200.
    EXPECT_GE(app.Splash()->Tag, before + 1000);
    EXPECT_LE(app.Splash()->Tag, platform::process::GetTickCount64() + 1000);
}

TEST_F(UVOApp, DebugModeShowsNoSplash) {
    MakeDataFolder();
    testsupport::WriteFile(programFolder / "Debug.cfg", "DebugMode=1\n");
    // The hook is set all the same, so a null splash comes from the debug mode and not from a
    // missing hook.
    args.SplashClass = [] { return new TSplashForm(); };
    TUVOApp app(args);
    EXPECT_EQ(app.Splash(), nullptr);
}

TEST_F(UVOApp, OnlyTheDebugModeBringsTheFormDesigner) {
    MakeDataFolder();
    // The designer is one object for the process, so an installation left by an earlier test would
    // spoil the first check.
    RuntimeFormDesigner().Uninstall();
    {
        TUVOApp app(args);
        EXPECT_FALSE(RuntimeFormDesigner().Installed());
    }
    testsupport::WriteFile(programFolder / "Debug.cfg", "DebugMode=1\n");
    {
        TUVOApp app(args);
        EXPECT_TRUE(RuntimeFormDesigner().Installed());
    }
    // TearDown does not touch the designer, so it is taken out here for the tests that follow.
    RuntimeFormDesigner().Uninstall();
}

TEST_F(UVOApp, TeardownDeletesTheBookAutoSaveAndTemporaryLeftoversOnly) {
    MakeDataFolder();
    const fs::path temp = platform::files::PrivateTempRoot();
    const fs::path outside = testsupport::SandboxFolder() / "outside";
    // The names outside match the patterns of the clean-up on purpose: a clean-up that followed
    // the links planted below would delete them.
    testsupport::WriteFile(outside / "UVOkeep.dec", "not ours");
    testsupport::WriteFile(outside / "tmp_order_7" / "p.jpg", "not ours");
    testsupport::WriteFile(outside / "inner.txt", "not ours");
    fs::path autoSaveFolder;
    {
        // The leftovers are written while the application runs, so whatever is gone after the
        // closing brace was removed by the teardown and not by the start.
        TUVOApp app(args);
        autoSaveFolder = fs::path(app.AutoSaveBookFile).parent_path();
        testsupport::WriteFile(app.AutoSaveBookFile, "book");
        // The picture folder that belongs to the book file: the file's name without its extension,
        // plus "-Dateien". It has to go together with the book.
        testsupport::WriteFile(autoSaveFolder / "AutoSavePB-Dateien" / "a.jpg", "pic");
        testsupport::WriteFile(app.AutoSaveCartFile, "cart of someone else");
        testsupport::WriteFile(autoSaveFolder / "Other.pbf", "keep");
        testsupport::WriteFile(temp / "UVOZp1.dec", "x");
        // The part between "UVO" and ".dec" may be empty, so this name matches too.
        testsupport::WriteFile(temp / "UVO.dec", "x");
        testsupport::WriteFile(temp / "tmp_order_20240101" / "order.txt", "x");
        testsupport::WriteFile(temp / "tmp_order_20240101" / "sub" / "p.jpg", "x");
        // Matching is case-sensitive: this one must survive.
        testsupport::WriteFile(temp / "uvoZp2.dec", "other case");
        testsupport::WriteFile(temp / "keep.txt", "x");
        // The links carry names that match, so the links themselves must go while their targets
        // stay.
        fs::create_directory_symlink(outside, temp / "tmp_order_link");
        fs::create_symlink(outside / "UVOkeep.dec", temp / "UVOlink.dec");
    }
    EXPECT_EQ(GetApp(), nullptr);
    EXPECT_FALSE(fs::exists(autoSaveFolder / "AutoSavePB.pbf"));
    EXPECT_FALSE(fs::exists(autoSaveFolder / "AutoSavePB-Dateien"));
    EXPECT_TRUE(fs::exists(autoSaveFolder / "AutoSave.psc")) << "not the cart's file";
    EXPECT_TRUE(fs::exists(autoSaveFolder / "Other.pbf"));
    EXPECT_FALSE(fs::exists(temp / "UVOZp1.dec"));
    EXPECT_FALSE(fs::exists(temp / "UVO.dec"));
    EXPECT_FALSE(fs::exists(temp / "tmp_order_20240101"));
    // exists() on the path alone follows the link and would report a dangling one as absent;
    // symlink_status looks at the link itself.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "tmp_order_link")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "UVOlink.dec")));
    EXPECT_TRUE(fs::exists(temp / "uvoZp2.dec"));
    EXPECT_TRUE(fs::exists(temp / "keep.txt"));
    // What the links pointed to is untouched.
    EXPECT_EQ(testsupport::ReadFile(outside / "UVOkeep.dec"), "not ours");
    EXPECT_TRUE(fs::exists(outside / "tmp_order_7" / "p.jpg"));
    EXPECT_TRUE(fs::exists(outside / "inner.txt"));
}

namespace {

// A stand-in main window that records the messages it gets.
struct TRecordingMainForm {
    // The application gets only a pointer to this widget. The tests declare the recorder before
    // the application, so that it is destroyed after it.
    QWidget form;
    // Message numbers in the order of arrival; the parameters are dropped.
    std::vector<uint32_t> messages;
    platform::WindowHandle handle = 0;
    TRecordingMainForm() {
        // The callback captures this, so the object must stay where it was built. The QWidget
        // member already rules out copying.
        handle = platform::messages::RegisterWindow([this](uint32_t message, uintptr_t, intptr_t) {
            messages.push_back(message);
            return intptr_t(0);
        });
    }
    // The destructor body runs before the members go, so no message can reach a vector that is
    // already destroyed.
    ~TRecordingMainForm() { platform::messages::UnregisterWindow(handle); }
};

}  // namespace

TEST_F(UVOApp, MainWindowStaysDisabledUnderTheSplashAndGetsTheStartMessages) {
    MakeDataFolder();
    struct TCase {
        const char* name;
        bool debugMode;
    };
    // The debug case must come second: the Debug.cfg it writes stays in the program folder and
    // would turn the splash off for a case after it.
    for (TCase c : {TCase{"with splash", false}, TCase{"DebugMode: no splash", true}}) {
        SCOPED_TRACE(c.name);
        if (c.debugMode)
            testsupport::WriteFile(programFolder / "Debug.cfg", "DebugMode=1\n");
        TRecordingMainForm mainForm;
        args.SplashClass = [] { return new TSplashForm(); };
        // args outlives the pass, but the hook refers to this pass's mainForm, so it has to be set
        // anew before each start.
        args.MainFormClass = [&] { return TMainFormRef{&mainForm.form, mainForm.handle}; };
        TUVOApp app(args);
        EXPECT_EQ(app.MainWindow, mainForm.handle);
        EXPECT_EQ(app.MainForm(), &mainForm.form);
        EXPECT_TRUE(mainForm.form.isVisible());
        // Disabled while a splash stands over it, enabled at once when the debug mode leaves the
        // splash out.
        EXPECT_EQ(mainForm.form.isEnabled(), c.debugMode);
        if (!c.debugMode) {
            EXPECT_EQ(app.Splash()->MainWindow, &mainForm.form);
        }
        // Lets posted messages reach the recorder before its list is compared.
        QCoreApplication::processEvents();
        // The command line comes after what the start restores (a cart after a crash).
        EXPECT_EQ(mainForm.messages, (std::vector<uint32_t>{WM_RefreshStartPage, WM_ApplyCommandLine}));
    }
}

TEST_F(UVOApp, SettingsMergeProgramThenResourcesThenDataAndTakeOverThePassphrase) {
    auto ini = [](const std::string& body) { return "<?xml version=\"1.0\"?><ini>" + body + "</ini>"; };
    // The three files overlap on purpose. apptitle is in all of them and ends as "Data"; x is only
    // in the first and survives as "p"; y is "r" in the second and emptied by the third.
    testsupport::WriteFile(programFolder / "AppIni.dat",
                           ini("<apptitle>Program</apptitle><minsplashtime>3000</minsplashtime><x>p</x>"));
    testsupport::WriteFile(programFolder / "Resources" / "AppIni.dat",
                           ini("<apptitle>Resources</apptitle><GlobalXOrKey>Lichtbild</GlobalXOrKey><y>r</y>"));
    testsupport::WriteFile(programFolder / "Data" / "AppIni.dat", ini("<apptitle>Data</apptitle><y></y>"));
    MakeDataFolder();
    args.SplashClass = [] { return new TSplashForm(); };
    const uint64_t before = platform::process::GetTickCount64();
    {
        TUVOApp app(args);
        EXPECT_TRUE(app.SettingsLoaded);
        EXPECT_EQ(app.Title, "Data");
        EXPECT_EQ(app.Settings->Values("x"), "p");
        EXPECT_EQ(app.Settings->Values("y"), "") << "an empty element in a later file removes the key";
        EXPECT_TRUE(ScramblerKeySet());
        EXPECT_EQ(GetScramblerKey(), "Lichtbild");
        ASSERT_NE(app.Splash(), nullptr);
        // minsplashtime from the first file replaces the default of 1000 ms, as no later file
        // names it.
        EXPECT_GE(app.Splash()->Tag, before + 3000);
        ASSERT_NE(app.Configuration, nullptr);
        ASSERT_NE(app.LanguageSet, nullptr);
    }
}

TEST_F(UVOApp, DebugModeSkipsTheProgramFoldersSettings) {
    auto ini = [](const std::string& body) { return "<?xml version=\"1.0\"?><ini>" + body + "</ini>"; };
    testsupport::WriteFile(programFolder / "AppIni.dat", ini("<apptitle>Program</apptitle>"));
    MakeDataFolder();
    testsupport::WriteFile(programFolder / "Debug.cfg", "DebugMode=1\n");
    {
        // The folder's AppIni.dat says "Program", but the debug mode passes over it, so the
        // built-in title remains.
        TUVOApp app(args);
        EXPECT_EQ(app.Title, "Vantogo");
    }
    // The second switch brings the program folder's file back while the debug mode stays on.
    testsupport::WriteFile(programFolder / "Debug.cfg", "DebugMode=1\nReadAppDirIni=1\n");
    TUVOApp app(args);
    EXPECT_EQ(app.Title, "Program");
}

TEST_F(UVOApp, SplashShowsTheResourcesPictureAtItsSize) {
    MakeDataFolder();
    fs::create_directories(programFolder / "Resources" / "Misc");
    QImage picture(300, 200, QImage::Format_RGB888);
    picture.fill(Qt::darkBlue);
    // A failed save would show up later as a wrong splash size, so the test stops here instead.
    ASSERT_TRUE(picture.save(QString::fromStdString((programFolder / "Resources" / "Misc" / "splash.png").string())));
    args.SplashClass = [] { return new TSplashForm(); };
    TUVOApp app(args);
    ASSERT_NE(app.Splash(), nullptr);
    // The form takes the picture's own 300 x 200 pixels.
    EXPECT_EQ(app.Splash()->size(), QSize(300, 200));
    ASSERT_NE(app.Splash()->SplashImage->Picture(), nullptr);
    EXPECT_EQ(app.ArrowPicture, nullptr) << "the resources have no arrow";
}

namespace {

// Wraps the settings in the document the start-up reads. The body goes in as it is, so a value
// with markup characters must come already escaped.
std::string Ini(const std::string& body) { return "<?xml version=\"1.0\"?><ini>" + body + "</ini>"; }

}  // namespace

TEST_F(UVOApp, PictureRatioTolerancesComeFromTheOneSharedKey) {
    // 1000 x 675 is 0.009 from 2:3; 1000 x 742 is 0.008 from 3:4 (mode 0: 4 is neither).
    struct TCase {
        const char* settings;
        // Expected format of 1000 x 675; 1 stands for 2:3.
        int twoThree;
        // Expected format of 1000 x 742; 0 stands for 3:4.
        int threeFour;
    } cases[] = {
        {"", 4, 4},
        {"<image_ratio_34_tolerance>0.01</image_ratio_34_tolerance>", 1, 0},
        // A key of the 2:3 class's own is no setting: both keep what the shared key gives.
        {"<image_ratio_23_tolerance>0.02</image_ratio_23_tolerance>", 4, 4},
        {"<image_ratio_34_tolerance>0.01</image_ratio_34_tolerance>"
         "<image_ratio_23_tolerance>0.005</image_ratio_23_tolerance>",
         1, 0},
    };
    MakeDataFolder();
    // Each start must set both tolerances anew: the third row expects 4 and 4 although the second
    // has just widened them to 0.01. In the last row a 2:3 tolerance of 0.005 would shut out the
    // distance of 0.009, so the 1 shows that its own key is ignored.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.settings);
        testsupport::WriteFile(programFolder / "Data" / "AppIni.dat", Ini(c.settings));
        TUVOApp app(args);
        EXPECT_EQ(TImageUtils::GetImageRatioFormat(1000, 675), c.twoThree);
        EXPECT_EQ(TImageUtils::GetImageRatioFormat(1000, 742), c.threeFour);
    }
    // The ratio settings are static and outlive the application, and the last row leaves the wide
    // tolerance behind. With the values put back here, 0.009 exceeds 0.006 and 0.008 exceeds
    // 0.004, so both sizes are neither format again.
    TImageUtils::SetImageRatioSettings(0, 0.75f, 0.004f, 0.666f, 0.006f);
}

TEST_F(UVOApp, TheAccountFromTheRegistryIsTheRecordAnOrderCarries) {
    MakeDataFolder();
    testsupport::WriteFile(programFolder / "Data" / "AppIni.dat",
                           Ini("<regmainkey>Software\\Test\\Main</regmainkey>"
                               "<regacckey>Software\\Test\\Account</regacckey>"
                               "<regscramblerkey>Probeschluessel</regscramblerkey>"));
    {
        // Stands for an earlier run that stored the account. Both registry paths and the scrambler
        // key must equal those in AppIni.dat above, because the start-up builds its own
        // configuration from them.
        TRegConfigurationOptions options;
        options.ScramblerKey = "Probeschluessel";
        TRegConfiguration config("Software\\Test\\Main", "Software\\Test\\Account", "", options);
        TUVOUser user;
        user.Email = "kunde@example.org";
        user.Password = "Geheim";
        user.AutoLogin = true;
        user.Addresses.resize(2);
        user.Addresses[0].Lastname = "Mustermann";
        user.Addresses[0].PreferredStoreId = "S12";
        user.Addresses[1].Street = "Am Markt 1";
        config.WriteUserData(user);
        // The start carries this stored switch over to the order, where it is checked as JPEG2000.
        config.WriteElement("UseJPG2000Compression", true);
    }
    TUVOApp app(args);
    EXPECT_EQ(app.User.Email, "kunde@example.org");
    // Empty even though the record was written with AutoLogin set.
    EXPECT_EQ(app.User.Password, "") << "no password safe here: the password was not remembered";
    ASSERT_EQ(app.User.Addresses.size(), 2u);
    EXPECT_EQ(app.User.Addresses[0].PreferredStoreId, "S12");
    EXPECT_EQ(app.User.Addresses[1].Kind, 1);
    EXPECT_TRUE(app.Order.JPEG2000);
    // The order takes the same record as its customer.
    app.Order.Customer = app.User;
    EXPECT_EQ(app.Order.Customer.Addresses[1].Street, "Am Markt 1");
}

TEST_F(UVOApp, ResourceSettingsComeFromTheResourcesArchiveWhenThereIsNoFolder) {
    // The entry's name is in lower case, while the folders use "AppIni.dat"; the start finds it
    // all the same. y is only in the archive and stays "zip", while z is in both places and shows
    // which one wins.
    testsupport::WriteFile(programFolder / "Resources.zip",
                           platform::zip::BuildArchive(
                               {{"appini.dat", Ini("<apptitle>Archiv</apptitle><y>zip</y><z>zip</z>")}}));
    testsupport::WriteFile(programFolder / "Data" / "AppIni.dat", Ini("<z>data</z>"));
    MakeDataFolder();
    TUVOApp app(args);
    EXPECT_EQ(app.Title, "Archiv");
    EXPECT_EQ(app.Settings->Values("y"), "zip");
    EXPECT_EQ(app.Settings->Values("z"), "data") << "the data folder still comes later";
}

TEST_F(UVOApp, StartUpReadsTheCatalogueOfTheSampleDataFolder) {
    // Copies the sample data to a Data folder that does not exist yet. Without an overwrite option
    // fs::copy throws on a file already there, so MakeDataFolder must not be called before it.
    fs::copy(testsupport::SourceFolder() / "data", programFolder / "Data", fs::copy_options::recursive);
    TUVOApp app(args);
    EXPECT_FALSE(app.Terminated);
    ASSERT_NE(app.Products, nullptr);
    EXPECT_GE(app.Products->GetCount(), 3);
    TProductItem* item = nullptr;
    // A product is looked up by its path in the catalogue, the group's id and its own joined by a
    // dot.
    ASSERT_TRUE(app.Products->FindById("prints.10x15", item));
    EXPECT_EQ(item->DispName, "10x15");
    EXPECT_EQ(item->EditType, etPrints);
}

TEST_F(UVOApp, TheImageServerShowsTheSampleDataPlaceholderAndEndsWithTheApplication) {
    fs::copy(testsupport::SourceFolder() / "data", programFolder / "Data", fs::copy_options::recursive);
    {
        TUVOApp app(args);
        // The path is kept with its placeholder unexpanded; the size checked below shows that the
        // picture was found through it.
        EXPECT_EQ(GetImageServerPlaceholder(), "{Data}\\Images\\PhotoBook\\EmptyPhoto.jpg");
        TImageServer* server = GetImageServer();
        ASSERT_NE(server, nullptr);
        EXPECT_EQ(server->Placeholder().size(), QSize(384, 288));
        EXPECT_TRUE(server->IsPlaceholder(server->Placeholder()));
    }
    EXPECT_EQ(GetImageServerPlaceholder(), "");
    // The teardown freed the server: the next one is new and has no placeholder.
    EXPECT_TRUE(GetImageServer()->Placeholder().isNull());
    // This server was made by the call above, after the application had gone, so no teardown will
    // free it.
    FreeImageServer();
}

TEST_F(UVOApp, BookPicturesComeFromTheImageServerWhileTheApplicationRuns) {
    fs::copy(testsupport::SourceFolder() / "data", programFolder / "Data", fs::copy_options::recursive);
    QImage picture(1200, 900, QImage::Format_RGB888);
    picture.fill(Qt::darkCyan);
    const std::string file = (testsupport::TempFolder() / "book.jpg").string();
    ASSERT_TRUE(picture.save(QString::fromStdString(file), "JPEG"));
    {
        TUVOApp app(args);
        ASSERT_NE(dynamic_cast<TImageServerPictureSource*>(GetPictureSource().get()), nullptr);
        // A request for 300 is answered with the server's larger size: 1200 x 900 times 0.32 is
        // 384 x 288. The next check shows that this picture is kept in the large cache.
        EXPECT_EQ(GetPictureSource()->GetBitmapSync(file, 300).size(), QSize(384, 288));
        EXPECT_TRUE(GetImageServer()->LargeCache().Contains(file));
        // A print size is decoded from the file, reduced in the decoder only.
        EXPECT_EQ(GetPictureSource()->GetBitmapSync(file, 500).size(), QSize(600, 450));
    }
    // The picture source is global, so the teardown must take the server's one out before anything
    // asks it again.
    EXPECT_EQ(dynamic_cast<TImageServerPictureSource*>(GetPictureSource().get()), nullptr);
}

TEST_F(UVOApp, CatalogueNamesTakeTheProductTexts) {
    testsupport::WriteFile(programFolder / "Data" / "ProdTexts.dat",
                           Ini("<prints_name>Abzüge</prints_name>"));
    // Written by hand instead of through MakeDataFolder, which would replace it with the plain
    // group. Both spellings of the placeholder, with and without "[lang]", end at the one entry
    // prints_name here.
    testsupport::WriteFile(programFolder / "Data" / "Products.dat",
                           "<productsdef version=\"1.0\"><group id=\"prints\" edit=\"prints\" "
                           "dispname=\"{prints_name}\" dispname_pl=\"Alle {[lang]prints_name}\"/></productsdef>");
    apptest::WriteOrderData(programFolder / "Data");
    TUVOApp app(args);
    ASSERT_NE(app.Products, nullptr);
    EXPECT_EQ(app.Products->GetItem(0)->DispName, "Abzüge");
    EXPECT_EQ(app.Products->GetItem(0)->DispNamePl, "Alle Abzüge");
    EXPECT_EQ(ProductCatalogue(), app.Products.get()) << "the shared routines look products up in it";
}

namespace {

// Copies of what the message box callback was called with, so they can be checked after the
// constructor has returned.
struct TAskedBox {
    std::string title, text;
    // The second of the callback's two byte arguments; the first is not recorded.
    uint8_t kind = 0;
    std::vector<TAppMsgDlgBtn> buttons;
    int32_t width = 0, height = 0;
};

}  // namespace

TEST_F(UVOApp, AnInvalidCatalogueOffersTheUpdateAndEndsTheProgramWhenRefused) {
    testsupport::WriteFile(programFolder / "Data" / "Products.dat", "<productsdef version=\"1.00\"/>");
    apptest::WriteOrderData(programFolder / "Data");
    struct TCase {
        const char* name;
        // The code the box returns: 13 closes it, 6 agrees to the update.
        int answer;
        bool terminated;
    };
    for (TCase c : {TCase{"closed", 13, true}, TCase{"update", 6, false}}) {
        SCOPED_TRACE(c.name);
        // Declared before the application, like the list below, because the callback kept in the
        // application refers to both.
        TRecordingMainForm mainForm;
        std::vector<TAskedBox> asked;
        args.SplashClass = [] { return new TSplashForm(); };
        args.MainFormClass = [&] {
            // The question comes while the constructor is still running, so a callback set after
            // it would be too late, and before it there is no application to set it on. The main
            // window hook runs in between: GetApp() already answers and the catalogue is not yet
            // loaded.
            GetApp()->MessageBoxCallback = [&](const std::string& title, const std::string& text, uint8_t,
                                               uint8_t kind, const std::vector<TAppMsgDlgBtn>& buttons,
                                               int32_t width, int32_t height, int32_t, bool) {
                asked.push_back({title, text, kind, buttons, width, height});
                return c.answer;
            };
            return TMainFormRef{&mainForm.form, mainForm.handle};
        };
        TUVOApp app(args);
        // Agreed, the price-data update starts on the empty catalogue; without a server its
        // connection check says so.
        ASSERT_EQ(asked.size(), c.terminated ? 1u : 2u);
        EXPECT_EQ(asked[0].title, "Vantogo");
        EXPECT_EQ(asked[0].text.rfind("Schwerwiegender Fehler! Die Produktdaten sind ungültig.", 0), 0u);
        EXPECT_EQ(asked[0].kind, 1);
        EXPECT_EQ(asked[0].buttons, (std::vector<TAppMsgDlgBtn>{TAppMsgDlgBtn::bUpdate, TAppMsgDlgBtn::bClose}));
        EXPECT_EQ(asked[0].width, 360);
        EXPECT_EQ(asked[0].height, 300);
        EXPECT_EQ(app.Terminated, c.terminated);
        ASSERT_NE(app.Products, nullptr);
        EXPECT_EQ(app.Products->GetCount(), 0) << "an empty catalogue until an update brings one";
        ASSERT_NE(app.Splash(), nullptr);
        EXPECT_FALSE(app.Splash()->isVisible()) << "hidden before the question";
        // A refused update skips the rest of the start-up.
        EXPECT_EQ(app.Splash()->Tag != 0, !c.terminated);
        QCoreApplication::processEvents();
        // The start messages belong to the part that a refusal skips, so the window must have
        // received none in that case.
        EXPECT_EQ(mainForm.messages.empty(), c.terminated);
    }
}

TEST_F(UVOApp, ACatalogueWhoseLinksLoopTakesTheInvalidDataPath) {
    // Master a links to b and b back to a, so following the links would never end. The version is
    // the one that the valid catalogues carry, which leaves the loop as the reason for the
    // refusal.
    testsupport::WriteFile(programFolder / "Data" / "Products.dat",
                           R"(<productsdef version="1.0"><master mid="a" orgname="group"><link mref="b"/></master>
                              <master mid="b" orgname="group"><link mref="a"/></master><link mref="a"/></productsdef>)");
    apptest::WriteOrderData(programFolder / "Data");
    TRecordingMainForm mainForm;
    std::vector<std::string> asked;
    args.MainFormClass = [&] {
        GetApp()->MessageBoxCallback = [&](const std::string&, const std::string& text, uint8_t, uint8_t,
                                           const std::vector<TAppMsgDlgBtn>&, int32_t, int32_t, int32_t, bool) {
            asked.push_back(text);
            // The answer of a closed box, as in the test above; the update is refused and no
            // second box follows.
            return 13;
        };
        return TMainFormRef{&mainForm.form, mainForm.handle};
    };
    TUVOApp app(args);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].rfind("Schwerwiegender Fehler! Die Produktdaten sind ungültig.", 0), 0u);
    EXPECT_TRUE(app.Terminated);
    ASSERT_NE(app.Products, nullptr);
    EXPECT_EQ(app.Products->GetCount(), 0);
    // The failure must also be on record under the loading step, not only shown to the user.
    EXPECT_EQ(GetLastErrorRecord().Location, "UVO_Class_2_0.TUVOApp.LoadProducts");
}

namespace {

// An earlier run of the program, killed in the middle of a save of the file (args: the file,
// a file it makes once half of the save is written): it holds still there until its kill.
ALBARO_CHILD_ROLE(StartASaveAndBeKilled) {
    RemoveStaleSaveFiles();
    // The writer fills a temporary file beside the target, and the target keeps its old content
    // until the save is completed, which never happens here.
    platform::files::AtomicFile writer(args.at(0));
    writer.Write("half a ca");
    // Made only after the write, so a parent that sees this file knows that the save has begun.
    testsupport::WriteFile(args.at(1), "");
    // Twice as long as the parent waits, so the kill finds the process still inside its save.
    std::this_thread::sleep_for(2 * testsupport::WaitBound());
    // Reached only if no kill came; the parent then sees a normal exit instead of a signal and
    // fails.
    return 1;
}

}  // namespace

TEST_F(UVOApp, TheStartRemovesWhatAKilledSaveLeftHalfWritten) {
    const fs::path cart = programFolder / "Data" / "Einkauf.psc";
    testsupport::WriteFile(cart, "the cart");
    const fs::path halfWritten = testsupport::SandboxFolder() / "half-written";
    testsupport::TChild child = testsupport::StartChild("StartASaveAndBeKilled", {cart.string(), halfWritten.string()});
    ASSERT_TRUE(child.Started());
    // A child that ends early also ends the wait, so the test does not sit out the whole bound;
    // the exit status below tells the two cases apart.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return fs::exists(halfWritten) || !child.Running(); }))
        << testsupport::Awaited("the earlier run to be in the middle of its save");
    const int status = child.Kill(SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the earlier run ended before its kill";
    auto leftovers = [&] {
        int count = 0;
        for (const auto& e : fs::directory_iterator(cart.parent_path()))
            count += e.path().filename().string().rfind(".Einkauf.psc.tmp", 0) == 0;
        return count;
    };
    // Without this check a count of 0 after the start would prove nothing, as there might have
    // been no leftover to remove.
    ASSERT_EQ(leftovers(), 1);
    TUVOApp app(args);
    EXPECT_EQ(leftovers(), 0);
    EXPECT_EQ(testsupport::ReadFile(cart), "the cart");
    // The journal belongs to the process and TearDown does not reset it, so it is emptied here.
    platform::files::SetTempFileJournal({});
}

TEST_F(UVOApp, TheDesignLoadsOnceThePassphraseIsKnownEvenWithoutLanguageFiles) {
    MakeDataFolder();
    testsupport::WriteFile(programFolder / "Data" / "AppIni.dat", Ini("<LoadLanguageFiles>false</LoadLanguageFiles>"));
    // The colour is written in hexadecimal with a leading "$" and must arrive as the same number,
    // 0x00FF0000.
    testsupport::WriteFile(programFolder / "Data" / "Design.dat",
                           "<design><label style=\"Standard\" transparent=\"true\" color=\"$00FF0000\"/></design>");
    // Makes sure that the style found later comes from this design and not from an earlier load.
    ClearAllStyles();
    args.SplashClass = [] { return new TSplashForm(); };  // its label looks its style up before the design is there
    TUVOApp app(args);
    ASSERT_NE(app.Splash(), nullptr);
    auto style = std::dynamic_pointer_cast<TLabelData>(FindStyleData(TLabelData::ClassName, "Standard", false));
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->Color, TColor(0x00FF0000));
    // The label was made before the style existed, so loading the design must also reach controls
    // that are already there.
    EXPECT_EQ(app.Splash()->StepLabel->Color(), TColor(0x00FF0000)) << "the splash follows the design";
}

TEST_F(UVOApp, StartUpMakesTheCartInTheConfiguredHandlingMode) {
    fs::copy(testsupport::SourceFolder() / "data", programFolder / "Data", fs::copy_options::recursive);
    {
        TUVOApp app(args);
        ASSERT_NE(app.Cart, nullptr);
        EXPECT_EQ(app.Cart->HandlingMode, 1) << "the default";
        EXPECT_TRUE(app.Cart->IsEmpty());
        EXPECT_FALSE(app.Cart->IsModified());
        // The quantity rules count through the application's cart and catalogue.
        TProductItem* books = nullptr;
        // The item belongs to the catalogue, so the pointer is good only as long as this
        // application lives.
        ASSERT_TRUE(app.Products->FindById("books", books));
        auto book = std::make_unique<TPhotoBookRefCartItemData>();
        book->SetProductItem(books->GetDefaultLeaf());
        book->Lines[0].Quantity = 10;
        // The cart takes over the item; book is null afterwards.
        app.Cart->AddItem(std::move(book));
        EXPECT_TRUE(IsMaxProductsReached(books));
        app.Cart->UpdateProductTotals();
        // The item holds a product below the group, yet the group shows the 10: the totals are
        // carried up to the parent. They are brought up to date by the call above.
        EXPECT_EQ(books->CartQuantity, 10);
    }
    // The mode is read at the start, so the change needs a new application; the first one has
    // ended at the brace above.
    testsupport::WriteFile(programFolder / "Data" / "AppIni.dat", Ini("<cart_handling_mode>0</cart_handling_mode>"));
    TUVOApp app(args);
    EXPECT_EQ(app.Cart->HandlingMode, 0);
}
