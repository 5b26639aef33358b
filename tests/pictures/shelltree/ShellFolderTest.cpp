// The shell item: names, levels, attribute bits, roots, renaming, details,
// the default verb and the context menu's verbs around a control's hook.
#include "pictures/shelltree/ShellFolder.h"
#include "core/PIDLTools.h"
#include "tests/pictures/shelltree/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QWidget>

#include <memory>

using namespace shelltest;

namespace {

// An item below the Desktop's item along the given elements, each level its own TShellFolder.
struct TChain {
    // Root first, each item the parent of the next. Children hold raw pointers to their parents,
    // so each item sits in its own heap allocation: its address stays valid when the vector grows.
    std::vector<std::unique_ptr<TShellFolder>> Items;

    // Binds the element in the folder of the item added last, or in the Desktop's namespace folder
    // for the first one, which gets a null parent. Add(HomeElement) followed by Add("Pictures")
    // thus yields Pictures with the home item as parent. The chain owns the returned item, so the
    // pointer is good only while the chain lives.
    TShellFolder* Add(const std::string& element) {
        TShellFolder* parent = Items.empty() ? nullptr : Items.back().get();
        PNamespaceFolder parentFolder = parent ? parent->ShellFolder() : GetDesktopNamespaceFolder();
        const TShellIDList rel{{element}};
        Items.push_back(std::make_unique<TShellFolder>(parent, BindItemShellFolder(parentFolder.get(), rel), rel));
        return Items.back().get();
    }
};

// Resolves the text to a root, then builds a parentless item from the root's folder and absolute
// ID. The root itself ends with this function; the item returned has its own folder reference and
// ID list.
std::unique_ptr<TShellFolder> TopItemOf(const std::string& rootText) {
    // CreateRootShellFolder takes the text by reference and may write to it, so it gets a copy.
    std::string text = rootText;
    auto root = CreateRootShellFolder(nullptr, "rfDesktop", text);
    return std::make_unique<TShellFolder>(nullptr, root->ShellFolder(), root->AbsoluteID());
}

}  // namespace

// Builds the levels by hand, each item bound through its parent's folder, and checks that the
// level counts the parents above an item. The sandbox has to exist first, since the expected paths
// are its own.
TEST(ShellFolderTest, NamesAndLevelsBelowTheDesktopRoot) {
    TShellSandbox sandbox;
    auto top = TopItemOf("rfDesktop");
    EXPECT_EQ(top->Level(), 0);
    EXPECT_EQ(top->GetDisplayText(), "Desktop");
    EXPECT_EQ(top->GetPath(), sandbox.Desktop.string());

    auto home = std::make_unique<TShellFolder>(top.get(), BindItemShellFolder(top->ShellFolder().get(), {{HomeElement}}),
                                               TShellIDList{{HomeElement}});
    EXPECT_EQ(home->Level(), 1);
    EXPECT_EQ(home->GetDisplayText(), "Persönlicher Ordner");
    EXPECT_EQ(home->GetPath(), sandbox.Home.string());
    const TShellIDList pics{{"Pictures"}};
    TShellFolder pictures(home.get(), BindItemShellFolder(home->ShellFolder().get(), pics), pics);
    EXPECT_EQ(pictures.Level(), 2);
    EXPECT_EQ(pictures.GetPath(), sandbox.Pictures.string());
    EXPECT_EQ(pictures.GetDisplayText(), "Pictures");

    const TShellIDList computerList{{ComputerElement}};
    TShellFolder computer(top.get(), BindItemShellFolder(top->ShellFolder().get(), computerList), computerList);
    EXPECT_EQ(computer.Level(), 1);
    EXPECT_EQ(computer.GetDisplayText(), "Computer");
    // Computer is no directory, so its path is the class identifier behind two colons.
    EXPECT_EQ(computer.GetPath(), std::string("::") + CLSID_MyComputer);
    std::vector<TShellEnumItem> drives;
    ASSERT_TRUE(computer.ShellFolder()->EnumObjects(SHCONTF_FOLDERS, drives));
    // An assertion and not an expectation, because drives[1] is read next. The drive's element is
    // taken from the enumeration instead of being spelled out here.
    ASSERT_EQ(drives.size(), 2u);
    const TShellIDList stickList{{drives[1].Element}};
    TShellFolder stick(&computer, BindItemShellFolder(computer.ShellFolder().get(), stickList), stickList);
    EXPECT_EQ(stick.Level(), 2);  // drives under Computer in a tree rooted at the Desktop
    EXPECT_EQ(stick.GetDisplayText(), "USB-STICK");
    EXPECT_EQ(stick.GetPath(), "/media/ann/USB-STICK");
    EXPECT_EQ(stick.Kind(), TShellItemKind::RemovableVolume);
    EXPECT_TRUE(stick.GetItemProperties() & ipRemovable);

    // A top item of several elements is named after its last one.
    auto picturesTop = TopItemOf(sandbox.Pictures.string());
    EXPECT_EQ(picturesTop->GetDisplayText(), "Pictures");
    // The ID list has two elements, home and Pictures, yet the level is 0: it depends on parents,
    // not on the length of the list.
    EXPECT_EQ(picturesTop->Level(), 0);
}

// Each row names bits that must be set and bits that must be clear. A bit in neither mask is not
// checked: the row for "Nur lesen", for one, says nothing about ipFileSysAncestor.
TEST(ShellFolderTest, CapabilityAndPropertyBitsOfFoldersLinksAndHiddenItems) {
    TShellSandbox sandbox;
    TChain chain;
    chain.Add(HomeElement);
    TShellFolder* pictures = chain.Add("Pictures");
    struct Case {
        const char* name;
        uint32_t present;
        uint32_t absent;
    };
    const Case cases[] = {
        {"Urlaub", ipFileSystem | ipFileSysAncestor, ipReadOnly | ipGhosted | ipLink},
        {"Nur lesen", ipFileSystem | ipReadOnly, ipGhosted | ipLink},
        {".versteckt", ipFileSystem | ipGhosted, ipReadOnly | ipLink},
        {"Verweis", ipFileSystem | ipLink, ipGhosted},
        {"a.jpg", ipFileSystem, ipFileSysAncestor | ipLink},
    };
    for (const Case& c : cases) {
        const TShellIDList rel{{c.name}};
        TShellFolder item(pictures, BindItemShellFolder(pictures->ShellFolder().get(), rel), rel);
        const uint32_t props = item.GetItemProperties();
        // Comparing with the whole mask demands every bit. A mere test for non-zero would accept
        // Urlaub with ipFileSystem alone, although ipFileSysAncestor is wanted too.
        EXPECT_EQ(props & c.present, c.present) << c.name;
        EXPECT_EQ(props & c.absent, 0u) << c.name;
        // The same four capabilities are expected in all rows, so neither the read-only mark nor
        // being a link takes rename or delete away.
        EXPECT_EQ(item.GetCapabilities() & (caCopy | caMove | caRename | caDelete),
                  caCopy | caMove | caRename | caDelete)
            << c.name;
    }
    const TShellIDList urlaub{{"Urlaub"}}, file{{"a.jpg"}};
    TShellFolder folder(pictures, BindItemShellFolder(pictures->ShellFolder().get(), urlaub), urlaub);
    EXPECT_TRUE(folder.IsFolderItem());
    EXPECT_TRUE(folder.HasSubFolders());
    EXPECT_TRUE(folder.GetCapabilities() & caDropTarget);
    // A file has no namespace folder of its own, hence the null; the item must then answer as no
    // folder and no drop target.
    TShellFolder picture(pictures, nullptr, file);
    EXPECT_FALSE(picture.IsFolderItem());
    EXPECT_FALSE(picture.GetCapabilities() & caDropTarget);

    // Computer is no file-system item and keeps its name.
    TChain top;
    TShellFolder* computer = top.Add(ComputerElement);
    EXPECT_FALSE(computer->GetItemProperties() & ipFileSystem);
    EXPECT_FALSE(computer->GetCapabilities() & (caRename | caDelete | caMove));
    // An item that does not allow renaming answers false. An unusable name for an item that does
    // allow it raises an exception instead, as the rename test shows.
    EXPECT_FALSE(computer->RenameItem("Rechner"));
}

// The text is both input and output: kept as given on success, set back to the old root's text on
// failure.
TEST(ShellFolderTest, RootTextsOpenTheirFoldersAndAFailedOneRestoresTheOldText) {
    TShellSandbox sandbox;
    struct Case {
        std::string text;
        bool ok;
        TShellIDList list;
        std::string name;
    };
    // The upper-case row shows that the rf names ignore case. The path row shows that "..", the
    // doubled folder and the closing slash vanish from the ID list, and that a path below home is
    // expressed from the home element.
    const std::vector<Case> cases = {
        {"rfDesktop", true, {}, "Desktop"},
        {"RFMYCOMPUTER", true, {{ComputerElement}}, "Computer"},
        {"rfPersonal", true, {{HomeElement}}, "Persönlicher Ordner"},
        {"rfDesktopDirectory", true, {{HomeElement, "Desktop"}}, "Desktop"},
        {sandbox.Pictures.string() + "/Urlaub/../Urlaub/", true, {{HomeElement, "Pictures", "Urlaub"}}, "Urlaub"},
        {"", false, {}, ""},
        {"rfPrinters", false, {}, ""},
        {"rfControlPanel", false, {}, ""},
        {"Pictures", false, {}, ""},  // not absolute: nothing is looked up in the current folder
        {sandbox.Home.string() + "/fehlt", false, {}, ""},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        if (c.ok) {
            auto root = CreateRootShellFolder(nullptr, "rfDesktop", text);
            ASSERT_NE(root, nullptr) << c.text;
            EXPECT_EQ(root->AbsoluteID(), c.list) << c.text;
            EXPECT_EQ(root->GetDisplayText(), c.name) << c.text;
            // Only the ID list is normalised. The caller's text keeps its spelling, so
            // "RFMYCOMPUTER" stays in capitals and the path keeps its "/../".
            EXPECT_EQ(text, c.text);
        } else {
            try {
                // The old text differs from every failing text in the table, so finding it in the
                // variable afterwards proves that it was put back.
                CreateRootShellFolder(nullptr, "rfPersonal", text);
                ADD_FAILURE() << "no error for " << c.text;
            } catch (const EInvalidPath& e) {
                // The message must quote the rejected text, although the variable already holds
                // the old one when the exception arrives.
                EXPECT_EQ(e.Message, "Fehler beim Festlegen des Pfades: \"" + c.text + "\"");
            }
            EXPECT_EQ(text, "rfPersonal") << c.text;
        }
    }
}

TEST(ShellFolderTest, RenameNeverReplacesAnItemAndRefusesNamesThatAreNoNames) {
    TShellSandbox sandbox;
    testsupport::WriteFile(sandbox.Pictures / "b.jpg", "the other picture");
    TChain chain;
    chain.Add(HomeElement);
    TShellFolder* pictures = chain.Add("Pictures");
    TShellFolder picture(pictures, nullptr, {{"a.jpg"}});
    // The explicit length 4 keeps the zero byte inside the last name. Built from the literal
    // alone, the string would end at "nu", which is an ordinary name.
    for (const std::string& name : std::vector<std::string>{"b.jpg", "", "x/y", ".", "..", std::string("nu\0l", 4)}) {
        try {
            picture.RenameItem(name);
            ADD_FAILURE() << "renamed to " << name;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message, "Umbenennen nach " + name + " ist fehlgeschlagen");
        }
    }
    // Both contents are compared, not just the files' existence: a rename that replaced b.jpg
    // would leave a file of that name with the wrong text.
    EXPECT_EQ(testsupport::ReadFile(sandbox.Pictures / "a.jpg"), "not really a picture");
    EXPECT_EQ(testsupport::ReadFile(sandbox.Pictures / "b.jpg"), "the other picture");

    ASSERT_TRUE(picture.RenameItem("c.jpg"));
    // The item itself must take on the new name, since path and display text are asked of the same
    // object.
    EXPECT_EQ(picture.GetPath(), (sandbox.Pictures / "c.jpg").string());
    EXPECT_EQ(picture.GetDisplayText(), "c.jpg");
    EXPECT_TRUE(fs::exists(sandbox.Pictures / "c.jpg"));

    // A renamed folder's own folder follows it.
    TShellFolder urlaub(pictures, BindItemShellFolder(pictures->ShellFolder().get(), {{"Urlaub"}}), {{"Urlaub"}});
    ASSERT_TRUE(urlaub.RenameItem("Ferien"));
    std::vector<TShellEnumItem> days;
    // Lists through the folder the item holds after renaming. One still tied to "Urlaub" would
    // point at a directory that no longer exists and could not find the two days.
    ASSERT_TRUE(urlaub.ShellFolder()->EnumObjects(SHCONTF_FOLDERS, days));
    EXPECT_EQ(days.size(), 2u);
}

// Details have to be loaded before any is asked for; GetDetail on an item without them throws.
TEST(ShellFolderTest, DetailColumnsComeFromTheFileAndTheirTwoErrors) {
    TShellSandbox sandbox;
    TChain chain;
    chain.Add(HomeElement);
    TShellFolder* pictures = chain.Add("Pictures");
    TShellFolder picture(pictures, nullptr, {{"a.jpg"}});
    try {
        picture.GetDetail(1);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "a.jpg: Fehlender AUfruf von LoadColumnDetails");
    }
    picture.LoadColumnDetails(pictures, 0, 4);
    // The sandbox's a.jpg holds "not really a picture", which is 20 bytes.
    EXPECT_EQ(picture.GetDetail(1), "20");
    EXPECT_EQ(picture.GetDetail(2), ".jpg");
    // Only the length is compared, as the time varies from run to run: 10 characters of date, a
    // space and 8 of time make 19.
    EXPECT_EQ(picture.GetDetail(3).size(), 19u);  // dd.mm.yyyy hh:nn:ss
    EXPECT_EQ(picture.GetDetail(4), "32");        // archive
    TShellFolder folder(pictures, BindItemShellFolder(pictures->ShellFolder().get(), {{"Nur lesen"}}), {{"Nur lesen"}});
    folder.LoadColumnDetails(pictures, 0, 4);
    // A folder has no size or date to show: -1 stands in for the size, an empty text for the date.
    EXPECT_EQ(folder.GetDetail(1), "-1");
    EXPECT_EQ(folder.GetDetail(3), "");
    // The attributes add up as on Windows: 16 for a directory plus 1 for read-only.
    EXPECT_EQ(folder.GetDetail(4), "17");  // read-only folder

    // Creating an item for a missing file raises nothing; the error comes when its details are
    // loaded. Code 2 means that the file was not found.
    TShellFolder gone(pictures, nullptr, {{"fehlt.jpg"}});
    try {
        gone.LoadColumnDetails(pictures, 0, 4);
        ADD_FAILURE();
    } catch (const EInvalidPath& e) {
        EXPECT_EQ(e.Message, "Details für Ordner \"fehlt.jpg\" können nicht gelesen werden. Fehler-Code $2");
    }
}

TEST(ShellFolderTest, DisplayNamesDropQuestionMarksBeforeADigitAndNeedAFolder) {
    TShellSandbox sandbox;
    testsupport::WriteFile(sandbox.Pictures / "?1Bild?", "x");
    testsupport::WriteFile(sandbox.Pictures / "?Bild", "x");
    TChain chain;
    chain.Add(HomeElement);
    TShellFolder* pictures = chain.Add("Pictures");
    // The question mark before the 1 triggers the removal, and the one at the end goes with it. In
    // "?Bild" a letter follows, so the name stays whole.
    EXPECT_EQ(GetItemDisplayName(pictures->ShellFolder().get(), {{"?1Bild?"}}, SHGDN_INFOLDER), "1Bild");
    EXPECT_EQ(GetItemDisplayName(pictures->ShellFolder().get(), {{"?Bild"}}, SHGDN_INFOLDER), "?Bild");
    // Without a folder the function returns a fixed text and does not throw.
    EXPECT_EQ(GetItemDisplayName(nullptr, {{"a.jpg"}}, SHGDN_INFOLDER), "parentfolder = nil");
    // The Desktop's Computer has a class identifier for parsing and a name for showing.
    EXPECT_EQ(GetItemDisplayName(GetDesktopNamespaceFolder().get(), {{ComputerElement}}, SHGDN_INFOLDER), "Computer");
}

TEST(ShellFolderTest, TheDefaultVerbExecutesNothing) {
    TShellSandbox sandbox;
    std::vector<std::string> opened;
    // The handler takes the place of really opening anything and records the paths. It is set
    // globally and refers to a local vector.
    SetShellOpenHandler([&](const std::string& path) { opened.push_back(path); });
    testsupport::WriteFile(sandbox.Pictures / "programm", "#!/bin/sh\necho hi\n");
    // This file has no extension, so the execute permission is what marks it as a program. The
    // other two get no such permission here and must be refused all the same.
    fs::permissions(sandbox.Pictures / "programm", fs::perms::owner_all);
    testsupport::WriteFile(sandbox.Pictures / "start.sh", "#!/bin/sh\necho hi\n");
    testsupport::WriteFile(sandbox.Pictures / "app.desktop", "[Desktop Entry]\nType=Application\nExec=xterm\n");
    TChain chain;
    chain.Add(HomeElement);
    TShellFolder* pictures = chain.Add("Pictures");
    struct Case {
        const char* name;
        bool opens;
    };
    for (const Case c : {Case{"a.jpg", true}, Case{"programm", false}, Case{"start.sh", false},
                         Case{"app.desktop", false}, Case{"fehlt", false}}) {
        opened.clear();
        TShellFolder item(pictures, nullptr, {{c.name}});
        // The result and the handler's record must agree: a refusal is false with nothing
        // recorded, a success is true with exactly one path.
        EXPECT_EQ(item.RunDefaultVerb(), c.opens) << c.name;
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.name;
    }
    opened.clear();
    EXPECT_TRUE(pictures->InvokeVerb("open"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], sandbox.Pictures.string());
    // The handler refers to the local vector and must not stay installed once that is gone.
    SetShellOpenHandler(nullptr);
}

namespace {

// A control that is its own hook. Both callbacks write to one list, so their order can be checked
// as well as their number.
class THookedWidget : public QWidget, public IShellVerbHook {
public:
    void BeforeVerb(const std::string& verb, bool& handled) override {
        calls.push_back("before " + verb);
        // Setting handled tells the caller that the control has dealt with the verb and that it
        // must not be run.
        handled = handle;
    }
    void AfterVerb(const std::string& verb, bool succeeded) override {
        calls.push_back("after " + verb + (succeeded ? " ok" : " failed"));
    }
    std::vector<std::string> calls;
    bool handle = false;
};

}  // namespace

TEST(ShellFolderTest, TheContextMenuOffersWhatTheItemAllowsAndRunsVerbsAroundTheHook) {
    TShellSandbox sandbox;
    TChain chain;
    chain.Add(HomeElement);
    TShellFolder* pictures = chain.Add("Pictures");
    TShellFolder picture(pictures, nullptr, {{"a.jpg"}});
    THookedWidget widget;
    // The caller deletes the menu. Declared after the widget, it is destroyed before it.
    std::unique_ptr<QMenu> menu(BuildShellContextMenu(&widget, &picture));
    std::map<std::string, bool> enabled;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            enabled[a->data().toString().toStdString()] = a->isEnabled();
    // The whole map is compared, so a missing or additional verb fails too; the order in the menu
    // is not checked. Paste is off because a picture takes no drop.
    const std::map<std::string, bool> expected = {{"open", true},   {"cut", true},    {"copy", true},
                                                  {"paste", false}, {"delete", true}, {"rename", true},
                                                  {"properties", true}};
    EXPECT_EQ(enabled, expected);
    EXPECT_EQ(menu->defaultAction()->text(), QStringLiteral("Öffnen"));

    TChain top;
    TShellFolder* computer = top.Add(ComputerElement);
    std::unique_ptr<QMenu> computerMenu(BuildShellContextMenu(&widget, computer));
    for (QAction* a : computerMenu->actions()) {
        const std::string verb = a->data().toString().toStdString();
        if (verb == "cut" || verb == "copy" || verb == "delete" || verb == "rename" || verb == "paste") {
            EXPECT_FALSE(a->isEnabled()) << verb;
        }
    }

    // A handled verb counts as done and is not run; a verb the item refuses fails.
    widget.handle = true;
    // The result is true though nothing was deleted: the file still being there shows that the
    // hook's answer kept the verb from running.
    EXPECT_TRUE(RunShellMenuVerb(&widget, &picture, "delete"));
    EXPECT_TRUE(fs::exists(sandbox.Pictures / "a.jpg"));
    widget.handle = false;
    // Now the hook declines, so the verb reaches Computer, which does not allow deleting.
    EXPECT_FALSE(RunShellMenuVerb(&widget, computer, "delete"));
    // AfterVerb follows in both cases, whether the hook handled the verb or the item refused it,
    // and carries the same outcome as the return value.
    const std::vector<std::string> calls = {"before delete", "after delete ok", "before delete",
                                            "after delete failed"};
    EXPECT_EQ(widget.calls, calls);
}
