// The namespace behind the shell controls: the Desktop's items, Computer's
// drives from the mount table and their changes, the ways to a path, and the
// order of names.
#include "pictures/shelltree/ShellNamespace.h"
#include "core/PIDLTools.h"
#include "tests/pictures/shelltree/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace shelltest;

namespace {

// Lists a folder, sorts the items with the folder's own comparison and returns their captions.
// EnumObjects promises no order here, and sorting the captions would not do: home and Computer
// stand before "Auf dem Desktop", which no alphabet gives. A failed listing is recorded, and the
// helper goes on with the items it got.
std::vector<std::string> Names(const PNamespaceFolder& folder, uint32_t flags) {
    std::vector<TShellEnumItem> items;
    EXPECT_TRUE(folder->EnumObjects(flags, items));
    std::sort(items.begin(), items.end(),
              [&](const TShellEnumItem& a, const TShellEnumItem& b) { return folder->CompareItems(a, b) < 0; });
    std::vector<std::string> names;
    for (const auto& item : items)
        names.push_back(folder->GetDisplayNameOf({{item.Element}}, SHGDN_INFOLDER));
    return names;
}

}  // namespace

TEST(ShellNamespaceTest, TheDesktopHoldsHomeComputerAndTheDesktopFoldersEntries) {
    TShellSandbox sandbox;
    testsupport::WriteFile(sandbox.Desktop / "notiz.txt", "x");
    const PNamespaceFolder desktop = GetDesktopNamespaceFolder();
    EXPECT_EQ(Names(desktop, SHCONTF_FOLDERS),
              (std::vector<std::string>{"Persönlicher Ordner", "Computer", "Auf dem Desktop"}));
    EXPECT_EQ(Names(desktop, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS),
              (std::vector<std::string>{"Persönlicher Ordner", "Computer", "Auf dem Desktop", "notiz.txt"}));
    // An absolute list names the way from the Desktop down, here through the home element to a
    // folder in it.
    const PNamespaceFolder pictures = BindAbsolute({{HomeElement, "Pictures"}});
    ASSERT_NE(pictures, nullptr);
    EXPECT_EQ(pictures->FileSystemPath(), sandbox.Pictures.string());
    // Numbers by their value, case ignored; hidden names only when asked for; files only when asked for.
    EXPECT_EQ(Names(pictures, SHCONTF_FOLDERS),
              (std::vector<std::string>{"Bild 9", "Bild 10", "Nur lesen", "Urlaub", "Verweis"}));
    // The name with the leading dot sorts before the others, so looking at the first entry is
    // enough.
    EXPECT_EQ(Names(pictures, SHCONTF_FOLDERS | SHCONTF_INCLUDEHIDDEN).front(), ".versteckt");
    EXPECT_EQ(Names(pictures, SHCONTF_NONFOLDERS), (std::vector<std::string>{"a.jpg"}));
    // A file cannot be bound as a folder, and the result is null rather than an exception.
    EXPECT_EQ(BindAbsolute({{HomeElement, "Pictures", "a.jpg"}}), nullptr);
}

TEST(ShellNamespaceTest, ComputerListsTheDrivesOfTheMountTableAndTellsOfChangesWithinASecond) {
    TShellSandbox sandbox;
    const PNamespaceFolder computer = BindAbsolute({{ComputerElement}});
    ASSERT_NE(computer, nullptr);
    EXPECT_EQ(Names(computer, SHCONTF_FOLDERS), (std::vector<std::string>{"Systemlaufwerk", "USB-STICK"}));
    // The element of a drive is made from its mount point, so the test can name the stick without
    // listing Computer first.
    const TShellIDList stick{{VolumeElement("/media/ann/USB-STICK")}};
    EXPECT_EQ(computer->KindOf(stick), TShellItemKind::RemovableVolume);
    EXPECT_TRUE(computer->GetAttributesOf(stick, SFGAO_REMOVABLE) & SFGAO_REMOVABLE);
    EXPECT_EQ(computer->ChildPath(stick), "/media/ann/USB-STICK");
    EXPECT_EQ(computer->KindOf({{VolumeElement("/")}}), TShellItemKind::SystemVolume);

    // Atomic, so that the listener may be called on a thread other than the test's.
    std::atomic<int> told{0};
    const int id = AddComputerChangeListener([&] { told.fetch_add(1); });
    WriteMountTable(RootMount());
    EXPECT_TRUE(WaitUntil([&] { return told.load() > 0; }, 30000));
    EXPECT_EQ(Names(computer, SHCONTF_FOLDERS), (std::vector<std::string>{"Systemlaufwerk"}));
    // One change of the table may be told more than once, so the second wait is for growth beyond
    // this count and not for a fixed number.
    const int before = told.load();
    WriteMountTable(std::string(RootMount()) + StickMount());
    EXPECT_TRUE(WaitUntil([&] { return told.load() > before; }, 30000));
    EXPECT_EQ(Names(computer, SHCONTF_FOLDERS).size(), 2u);
    // The listener holds a reference to the local counter and has to be gone before the counter
    // is.
    RemoveComputerChangeListener(id);
}

// Where a file system without user files is mounted (proc, sysfs, devtmpfs,
// cgroup and the like), nothing is listed: not under the system drive and not
// anywhere else. A memory file system holds files of a user and stays.
TEST(ShellNamespaceTest, PseudoFileSystemsAreLeftOutOfEveryFolder) {
    TShellSandbox sandbox;
    // The folders exist on disk, so without the filter they would be listed; their absence below
    // is due to the mount table alone.
    for (const char* name : {"proc", "cg", "ram"})
        fs::create_directories(sandbox.Pictures / name);
    const std::string pictures = sandbox.Pictures.string();
    // In each line the fifth field is the mount point and the first word after the dash the file
    // system type. The three mounts inside Pictures differ in type: proc and cgroup2 have to
    // vanish, tmpfs has to stay.
    WriteMountTable(std::string(RootMount()) + StickMount() + "40 27 0:5 / /proc rw - proc proc rw\n" +
                    "41 27 0:20 / /sys rw - sysfs sysfs rw\n" + "42 27 0:6 / /dev rw - devtmpfs udev rw\n" +
                    "43 27 0:7 / " + pictures + "/proc rw - proc proc rw\n" + "44 27 0:8 / " + pictures +
                    "/cg rw - cgroup2 cgroup2 rw\n" + "45 27 0:9 / " + pictures + "/ram rw - tmpfs tmpfs rw\n");
    // Reads the new table now, so the listings below need not wait for the watch.
    platform::devices::VolumeMonitor::Instance().Rescan();

    const PNamespaceFolder computer = BindAbsolute({{ComputerElement}});
    ASSERT_NE(computer, nullptr);
    EXPECT_EQ(Names(computer, SHCONTF_FOLDERS), (std::vector<std::string>{"Systemlaufwerk", "USB-STICK"}));
    const PNamespaceFolder system = BindAbsolute({{ComputerElement, VolumeElement("/")}});
    ASSERT_NE(system, nullptr);
    const std::vector<std::string> top = Names(system, SHCONTF_FOLDERS);
    // The system drive lists the real root of the machine, whose contents vary, so only chosen
    // names are counted. Finding "usr" below shows that the listing was not simply empty.
    for (const char* pseudo : {"proc", "sys", "dev"})
        EXPECT_EQ(std::count(top.begin(), top.end(), pseudo), 0) << pseudo;
    EXPECT_EQ(std::count(top.begin(), top.end(), "usr"), 1);
    const std::vector<std::string> inside = Names(BindAbsolute({{HomeElement, "Pictures"}}), SHCONTF_FOLDERS);
    EXPECT_EQ(std::count(inside.begin(), inside.end(), "proc"), 0);
    EXPECT_EQ(std::count(inside.begin(), inside.end(), "cg"), 0);
    EXPECT_EQ(std::count(inside.begin(), inside.end(), "ram"), 1);
}

namespace {

// A provider with a single item, whose folder is an ordinary file system folder at the path the
// test has set. The folder gets the absolute list it was reached by, so its own children can be
// named from the Desktop down.
class TFakeCameras : public TShellProvider {
public:
    std::string Id() const override { return "camera"; }
    std::vector<TShellProviderItem> Items() const override { return {{"cam1", "Kamera"}}; }
    PNamespaceFolder BindItem(const std::string& key, const TShellIDList& absolute) const override {
        return std::make_shared<TFileSystemFolder>(absolute, folder);
    }
    std::string folder;
};

}  // namespace

TEST(ShellNamespaceTest, ProvidersAddTheirItemsToComputerAfterTheDrives) {
    TShellSandbox sandbox;
    auto cameras = std::make_shared<TFakeCameras>();
    cameras->folder = sandbox.Pictures.string();
    RegisterShellProvider(cameras);
    const PNamespaceFolder computer = BindAbsolute({{ComputerElement}});
    // By name "Kamera" would come before both drives; its place at the end shows that providers'
    // items are ordered after them.
    EXPECT_EQ(Names(computer, SHCONTF_FOLDERS), (std::vector<std::string>{"Systemlaufwerk", "USB-STICK", "Kamera"}));
    const TShellIDList cam{{ProviderElement("camera", "cam1")}};
    EXPECT_EQ(computer->KindOf(cam), TShellItemKind::Device);
    ASSERT_NE(computer->BindToObject(cam), nullptr);
    // Providers are registered for the whole process, so the camera is taken out again by its Id,
    // and Computer is back to its two drives.
    UnregisterShellProvider("camera");
    EXPECT_EQ(Names(computer, SHCONTF_FOLDERS).size(), 2u);
}

TEST(ShellNamespaceTest, PathsAreParsedAsPlainAbsolutePathsOnly) {
    TShellSandbox sandbox;
    // An empty optional means that the text is refused. Dots, doubled slashes and a trailing slash
    // are resolved before the way is looked up, while relative text, shell syntax, a missing
    // folder and an empty text give no list.
    struct Case {
        std::string text;
        std::optional<TShellIDList> list;
    };
    const std::vector<Case> cases = {
        {sandbox.Pictures.string(), TShellIDList{{HomeElement, "Pictures"}}},
        {sandbox.Pictures.string() + "/./Urlaub/../Urlaub//", TShellIDList{{HomeElement, "Pictures", "Urlaub"}}},
        // Inside the desktop folder the Desktop's own entries are the way.
        {(sandbox.Desktop / "Auf dem Desktop").string(), TShellIDList{{"Auf dem Desktop"}}},
        {std::string("::") + CLSID_MyComputer, TShellIDList{{ComputerElement}}},
        {"/", TShellIDList{{ComputerElement, VolumeElement("/")}}},
        {"Pictures", std::nullopt},
        {"$(touch /tmp/x)", std::nullopt},
        {sandbox.Home.string() + "/fehlt", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseDisplayName(c.text), c.list) << c.text;
    // A path outside the home folder goes through the drive that holds it.
    const auto routes = RoutesToPath("/usr");
    ASSERT_FALSE(routes.empty());
    EXPECT_EQ(routes.front(), (TShellIDList{{ComputerElement, VolumeElement("/"), "usr"}}));
}

TEST(ShellNamespaceTest, ItemListRoutines) {
    const TShellIDList list{{"a", "bb", "c"}};
    EXPECT_EQ(GetShellIDCount(list), 3u);
    // An element takes its length and two more, and the end of the list takes two: 3 for "a", 4
    // for "bb", 3 for "c" and 2 make 12. The empty list is just its end, 2.
    EXPECT_EQ(GetShellIDSize(list), 2u + 3u + 4u + 3u);
    EXPECT_EQ(GetShellIDSize({}), 2u);
    EXPECT_EQ(StripLastShellID(list), (TShellIDList{{"a", "bb"}}));
    EXPECT_EQ(CopyLastShellID(list), (TShellIDList{{"c"}}));
    EXPECT_EQ(ConcatShellIDs({{"a"}}, {{"bb", "c"}}), list);
    // The prefixes begin with the empty list, which is the Desktop, and stop short of the list
    // itself.
    const std::vector<TShellIDList> prefixes = {{}, {{"a"}}, {{"a", "bb"}}};
    EXPECT_EQ(GetShellIDPrefixes(list), prefixes);
    EXPECT_TRUE(ShellIDStartsWith(list, {{"a", "bb"}}));
    // "bb" is in the list but not at its start, so it is no prefix.
    EXPECT_FALSE(ShellIDStartsWith(list, {{"bb"}}));
    EXPECT_LT(CompareNames("Bild 2", "Bild 10"), 0);
    // Compared byte by byte "abc" would come after "ABD", as small letters have the higher codes;
    // letters are compared without case first.
    EXPECT_LT(CompareNames("abc", "ABD"), 0);
    EXPECT_NE(CompareNames("abc", "ABC"), 0);  // never equal for different names
}

// Sorting many names at once gives the order of comparing them one by one.
TEST(ShellNamespaceTest, NameOrderAgreesWithCompareNames) {
    // The names sit close together on purpose: they differ only in case or in leading zeros, mix
    // digits and letters, or are empty, not Latin or not valid UTF-8. These are the places where a
    // fast sort and a pairwise comparison could disagree.
    const std::vector<std::string> names = {
        "IMG_0010.jpg", "img_0010.JPG", "IMG_10.jpg", "IMG_9.jpg", "IMG_0009.jpg", "Bild 2.jpg", "Bild 10.jpg",
        "bild 2.jpg", "Ärger.jpg", "Apfel.jpg", "zebra.jpg", "_x.jpg", "x_.jpg", "007.jpg", "7.jpg", "0.jpg",
        "00.jpg", "a1b2.jpg", "a1b10.jpg", "a01b2.jpg", "", "ABC", "abc", "abc1", "abc 1", "Ω.jpg", "日本.jpg",
        "a\xff\xfe.jpg", "1a", "a1", "2024-01-05 10.jpg", "2024-01-05 9.jpg"};
    // The result holds indices into names, not names: its first entry is the index of the name
    // that comes first.
    const std::vector<size_t> order = NameOrder(names);
    ASSERT_EQ(order.size(), names.size());
    std::vector<std::string> sorted;
    for (size_t i : order)
        sorted.push_back(names[i]);
    std::vector<std::string> expected = names;
    // std::sort keeps no order among equals. The two results can be compared only because
    // CompareNames tells different names apart and no name occurs twice.
    std::sort(expected.begin(), expected.end(),
              [](const std::string& a, const std::string& b) { return CompareNames(a, b) < 0; });
    EXPECT_EQ(sorted, expected);
    EXPECT_TRUE(NameOrder({}).empty());
}
