/*
 * Runs the resource manager against a real folder tree in the test sandbox and checks which folder
 * or archive answers a request. A typical test writes files, calls UpdateFolders so that the
 * manager sees new folders and archives, and then reads resources, pictures or designs. Folders
 * are numbered 0 to 4 (program, Resources, Resources with language, Data, Data with language) and
 * searched from 4 down to 0. Loaded designs land in a style registry that FindStyleData queries
 * and widgets are told about. The last test covers the project folder kept in the registry.
 */
#include "ui/XVResource.h"
#include "ui/XVStyles.h"

#include "core/SysUtils.h"
#include "platform/zip/Zip.h"
#include "tests/common/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QWidget>

namespace fs = std::filesystem;

namespace {

// A program folder in the sandbox with the five resource folders of language "DEU".
class ResourceManagerTest : public StyleRegistryTest {
protected:
    // None of the resource folders exists yet when this ends, so a test creates what it needs and
    // then calls UpdateFolders or switches the language. The data folder comes from a resolver,
    // which keeps it inside the sandbox.
    void SetUp() override {
        StyleRegistryTest::SetUp();
        program = testsupport::SandboxFolder() / "prog";
        fs::create_directories(program);
        manager.SetWarningHandler([this](const std::string& text) { warnings.push_back(text); });
        manager.SetProgramFolder(program.string());
        manager.SetDataFolderResolver([this](const std::string&) { return (program / "Data").string(); });
        manager.ResourceFile = "Resources";
        manager.DesignFile = "Design.dat";
        manager.SetLanguageExt("DEU");
    }

    // An empty folder name stands for the program folder itself, the last place searched.
    void Put(const std::string& folder, const std::string& id, const std::string& content) {
        testsupport::WriteFile(folder.empty() ? program / id : program / folder / id, content);
    }
    // An archive stands in for the folder of the same name without .zip, so its entry names are
    // relative to that folder and use forward slashes.
    void PutZip(const std::string& archive, const std::vector<std::pair<std::string, std::string>>& entries) {
        testsupport::WriteFile(program / archive, platform::zip::BuildArchive(entries));
    }
    // Throws Exception when no folder has the resource.
    std::string Read(const std::string& id) { return manager.GetResourceStream(id); }

    fs::path program;
    TXVResourceManager manager;
    std::vector<std::string> warnings;
};

TEST_F(ResourceManagerTest, FoldersAreSearchedFromTheDataLanguageFolderDown) {
    const std::vector<std::string> folders = {"Data.DEU", "Data", "Resources.DEU", "Resources", ""};
    for (const auto& folder : folders)
        Put(folder, "Misc/a.txt", "from " + (folder.empty() ? std::string("program") : folder));
    manager.UpdateFolders();
    EXPECT_EQ(manager.Folder(0), program.string() + "/");
    EXPECT_EQ(manager.Folder(2), (program / "Resources.DEU").string() + "/");
    // Each pass reads the copy with the highest priority and then deletes it, so the next pass
    // must fall through to the next folder. Files are looked up at read time, hence no
    // UpdateFolders in between.
    for (const auto& folder : folders) {
        EXPECT_EQ(Read("Misc\\a.txt"), "from " + (folder.empty() ? std::string("program") : folder));
        fs::remove(folder.empty() ? program / "Misc/a.txt" : program / folder / "Misc/a.txt");
    }
    // The last copy is gone now, so the read has to fail with the id in its message.
    try {
        Read("Misc/a.txt");
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "Resource Misc/a.txt not found.");
    }

    // Without a language the language folders are never searched.
    Put("Data.DEU", "b.txt", "language");
    Put("Data", "b.txt", "data");
    // The switch takes effect without UpdateFolders: places 4 and 2 become empty, and the copy in
    // Data answers although the one in Data.DEU still exists.
    manager.SetLanguageExt("");
    EXPECT_EQ(manager.Folder(4), "");
    EXPECT_EQ(manager.Folder(2), "");
    EXPECT_EQ(Read("b.txt"), "data");

    // A folder that exists neither as a folder nor as an archive is dropped.
    fs::remove_all(program / "Resources");
    manager.UpdateFolders();
    EXPECT_EQ(manager.Folder(1), "");
    // Asking about one folder does not fall through to the others: b.txt is still in Data, yet
    // place 1 has to say no.
    EXPECT_FALSE(manager.ResourceExistsIn("b.txt", 1));
}

TEST_F(ResourceManagerTest, ArchivesServeTheirFolderOnly) {
    PutZip("Resources.zip", {{"Buttons/BtnUp.png", "zip one"}, {"only1.txt", "one"}});
    PutZip("Resources.DEU.zip", {{"Buttons/BtnUp.png", "zip two"}, {"only2.txt", "two"}});
    manager.UpdateFolders();
    EXPECT_TRUE(manager.ResourceExistsIn("only1.txt", 1));
    EXPECT_FALSE(manager.ResourceExistsIn("only1.txt", 2));
    EXPECT_TRUE(manager.ResourceExistsIn("only2.txt", 2));
    // Both archives hold this entry. Place 2, the language archive, is searched before place 1.
    EXPECT_EQ(Read("Buttons\\BtnUp.png"), "zip two");
    EXPECT_EQ(Read("only1.txt"), "one");

    // A folder beside its archive serves alone: existence and read agree.
    Put("Resources", "dir.txt", "dir");
    manager.UpdateFolders();
    EXPECT_FALSE(manager.ResourceExistsIn("only1.txt", 1));
    EXPECT_TRUE(manager.ResourceExistsIn("dir.txt", 1));
    Put("", "only1.txt", "program");
    // Place 1 comes before the program folder, so if the archive were still consulted this would
    // read "one".
    EXPECT_EQ(Read("only1.txt"), "program");
}

TEST_F(ResourceManagerTest, LanguageSwitchOpensTheNewLanguagesArchive) {
    PutZip("Resources.DEU.zip", {{"t.txt", "deutsch"}});
    PutZip("Resources.FRA.zip", {{"t.txt", "francais"}});
    manager.UpdateFolders();
    EXPECT_EQ(Read("t.txt"), "deutsch");
    // No UpdateFolders follows, so the switch itself must close in on the new archive; otherwise
    // the German text would come back.
    manager.SetLanguageExt("FRA");
    EXPECT_EQ(Read("t.txt"), "francais");
    // The design of a newly named archive is read by the same switch.
    PutZip("Resources.ENG.zip", {{"Design.dat", R"(<design><panel style="english"/></design>)"}});
    manager.SetLanguageExt("ENG");
    manager.LoadDesign();
    EXPECT_NE(FindStyleData("panel", "english", false), nullptr);
}

TEST_F(ResourceManagerTest, IDsAndLanguagesStayInsideTheFolders) {
    // The file really exists one level above the program folder, so a refusal below is due to the
    // path and not to a missing file.
    testsupport::WriteFile(testsupport::SandboxFolder() / "secret.txt", "secret");
    Put("Resources", "ok.txt", "ok");
    manager.UpdateFolders();
    for (const std::string& id : std::vector<std::string>{"../secret.txt", "..\\secret.txt", "Misc/../../secret.txt",
                                 (testsupport::SandboxFolder() / "secret.txt").string()}) {
        EXPECT_FALSE(manager.ResourceExists(id)) << id;
        EXPECT_THROW(Read(id), Exception) << id;
    }
    fs::create_directories(testsupport::SandboxFolder() / "evil");
    testsupport::WriteFile(testsupport::SandboxFolder() / "evil" / "ok.txt", "evil");
    // Appended to "Resources." this text would lead two levels up into the evil folder. Place 2
    // has to stay empty, or its ok.txt would win over the one in place 1.
    manager.SetLanguageExt("/../../evil");
    EXPECT_EQ(manager.Folder(2), "");
    EXPECT_EQ(Read("ok.txt"), "ok");
}

TEST_F(ResourceManagerTest, PictureCacheSharesAndCounts) {
    QImage image(3, 3, QImage::Format_ARGB32);
    image.fill(qRgba(10, 20, 30, 128));
    Put("Resources", "Buttons/Pic.png", EncodeImage(image, "PNG"));
    Put("Resources", "Buttons/Empty.png", "");
    Put("Resources", "Buttons/Broken.bmp", "BM not really");
    manager.UpdateFolders();

    // Letter case and the kind of slash do not matter for the cache: both spellings yield the same
    // object, and each GetPicture adds one reference that a ReleasePicture must give back.
    TXVPictureResource* a = manager.GetPicture("Buttons\\Pic.png");
    ASSERT_NE(a, nullptr);
    TXVPictureResource* b = manager.GetPicture("BUTTONS/pic.PNG");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->RefCount, 2);
    EXPECT_TRUE(a->IsTransparentPng());
    // Size counts the encoded bytes of the file, not pixels or decoded memory.
    EXPECT_EQ(a->Size, int(EncodeImage(image, "PNG").size()));
    // The opaque bitmap keeps the colours and drops the alpha.
    EXPECT_EQ(a->GetBitmap(clNone).pixelColor(1, 1), QColor(10, 20, 30));
    manager.ReleasePicture(b);
    EXPECT_EQ(a->RefCount, 1);
    // This gives back the last reference, so a is not touched afterwards. The next request starts
    // again with a count of 1.
    manager.ReleasePicture(a);
    TXVPictureResource* c = manager.GetPicture("Buttons/Pic.png");
    EXPECT_EQ(c->RefCount, 1);
    manager.ReleasePicture(c);

    // All three yield null, but a missing file is silent while an empty or undecodable one warns.
    // That makes two warnings, in request order.
    EXPECT_EQ(manager.GetPicture("Buttons/Empty.png"), nullptr);
    EXPECT_EQ(manager.GetPicture("Buttons/Broken.bmp"), nullptr);
    EXPECT_EQ(manager.GetPicture("Buttons/Missing.png"), nullptr);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "Resource Buttons/Empty.png is empty.");
    EXPECT_EQ(warnings[1], "Resource Buttons/Broken.bmp is empty.");
}

TEST_F(ResourceManagerTest, TransparentColourTurnsWhite) {
    QImage image(2, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(255, 0, 255));
    image.setPixel(1, 0, qRgb(1, 2, 3));
    Put("Resources", "m.bmp", EncodeImage(image, "BMP"));
    manager.UpdateFolders();
    TXVPictureResource* p = manager.GetPicture("m.bmp");
    ASSERT_NE(p, nullptr);
    // The bitmap is returned by reference, so the picture is released only after its pixels have
    // been read. The colour 0xFF00FF has equal red and blue, so the byte order plays no part.
    const QImage& bitmap = p->GetBitmap(0xFF00FF);
    EXPECT_EQ(bitmap.pixelColor(0, 0), QColor(255, 255, 255));
    EXPECT_EQ(bitmap.pixelColor(1, 0), QColor(1, 2, 3));
    manager.ReleasePicture(p);
}

// Counts the design broadcasts that reach it. It is not registered anywhere in the test; being a
// widget with the listener interface is enough.
class CountingListener : public QWidget, public IXVDesignListener {
public:
    using QWidget::QWidget;
    void DesignChanged() override { ++count; }
    int count = 0;
};

TEST_F(ResourceManagerTest, DesignLoadOrderAndBroadcast) {
    Put("Data", "Design.dat", R"(<design><panel style="data" color="1"/></design>)");
    CountingListener window;
    auto* inner = new QWidget(&window);
    // The parent in between is a plain QWidget, so the broadcast must pass through widgets that
    // are not listeners to get here.
    auto* nested = new CountingListener(inner);

    // Only the data folder defines styles: it is read, and the controls hear of it.
    manager.UpdateFolders();
    manager.LoadDesign();
    EXPECT_NE(FindStyleData("panel", "data", false), nullptr);
    EXPECT_TRUE(manager.DataDesignLoaded);
    EXPECT_TRUE(ReportMissingStyles());
    EXPECT_EQ(window.count, 1);
    EXPECT_EQ(nested->count, 1);

    // Once read, the data folder's design is read on every later load, after
    // the program's own; the later definition wins attribute by attribute.
    Put("Resources", "Design.dat", R"(<design><panel style="data" color="2" border_left="3"/><panel style="own"/></design>)");
    manager.UpdateFolders();
    manager.LoadDesign();
    // Resources sets color 2 and border_left 3, then Data sets color 1. The colour is overwritten,
    // while the left border, index 3, survives because Data does not mention it.
    auto data = std::dynamic_pointer_cast<TPanelStyle>(FindStyleData("panel", "data", false));
    EXPECT_EQ(data->Color, 1);
    EXPECT_EQ(data->Borders[3], 3);
    EXPECT_NE(FindStyleData("panel", "own", false), nullptr);
    EXPECT_EQ(window.count, 2);

    // A design that does not parse leaves the others in effect.
    TXVResourceManager fresh;
    fresh.SetWarningHandler([](const std::string&) {});
    fresh.SetProgramFolder(program.string());
    fresh.SetDataFolderResolver([this](const std::string&) { return (program / "Data").string(); });
    fresh.ResourceFile = "Resources";
    fresh.DesignFile = "Design.dat";
    Put("Resources.DEU", "Design.dat", "<design><panel style=");
    // Set after the broken file is written, since the switch is what makes this manager look at
    // its folders; UpdateFolders is not called on it.
    fresh.SetLanguageExt("DEU");
    // Drops earlier prompts, so the count below covers this load alone. The parse error must
    // arrive as one prompt and not as an exception.
    prompts.clear();
    fresh.LoadDesign();
    EXPECT_NE(FindStyleData("panel", "own", false), nullptr);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_NE(prompts[0].find("Parse error in design config file Design.dat from"), std::string::npos);
    EXPECT_EQ(FindStyleData("panel", "data", false)->StyleName, "data");  // the program's own
}

TEST_F(ResourceManagerTest, FormsFolderFallsBack) {
    std::vector<std::string> read;
    manager.SetFormsConfigReader([&](const std::string& text, const std::string& folder) { read.push_back(text); });
    // The content is irrelevant; the file is there to bring the Resources folder into being, which
    // serves as the forms folder while no Forms.dat is found.
    Put("Resources", "x.txt", "");
    manager.UpdateFolders();
    EXPECT_EQ(manager.GetFormsFolder(), manager.Folder(1));
    Put("Data", "Forms.dat", "<forms/>");
    manager.UpdateFolders();
    // The forms configuration is read along with the design. From then on the forms folder is the
    // one where Forms.dat was found, here Data at place 3.
    manager.LoadDesign();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(manager.GetFormsFolder(), manager.Folder(3));
}

}  // namespace

#include "platform/registry/Registry.h"

namespace {

TEST(ResourceManagerRegistryTest, DeveloperFolderComesFromTheRegistryAtDesignTimeOnly) {
    using platform::registry::Hive;
    using platform::registry::RegistryKey;
    RegistryKey::Open(Hive::LocalMachine, "\\Software\\Albaro\\Dev", true)->WriteString("Folder", "/proj");

    TXVResourceManager running;
    // The trailing backslash is trimmed. The last part of the path names the value and the rest
    // the key, but outside design time the registry is not consulted and the project directory
    // stays empty.
    running.SetDevFolderRegKey("\\Software\\Albaro\\Dev\\Folder\\");
    EXPECT_EQ(running.DevFolderRegKey, "\\Software\\Albaro\\Dev\\Folder");
    EXPECT_EQ(running.ProjectDirectory, "");

    TXVResourceManager designer;
    // Must come before the key is set, because setting the key is what fetches the folder.
    designer.SetDesignTime(true);
    designer.SetDevFolderRegKey("\\Software\\Albaro\\Dev\\Folder");
    EXPECT_EQ(designer.ProjectDirectory, "/proj/");
    // Writes through to the registry value as given, without the closing slash that was added on
    // reading.
    designer.SetProjectDirectory("/elsewhere");
    EXPECT_EQ(RegistryKey::Open(Hive::LocalMachine, "\\Software\\Albaro\\Dev", false)->ReadString("Folder"),
              "/elsewhere");
}

}  // namespace
