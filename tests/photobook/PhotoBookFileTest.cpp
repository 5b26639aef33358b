// Photo-book files with their picture folder: saving with copies, stale
// copies, moving a book, crafted names, the size estimate.
#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/ResStrings.h"
#include "core/UVOErrors.h"
#include "photobook/TempFileManager.h"
#include "photobook/PhotoBookFiles.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/TestSupport.h"
#include "tests/common/Waits.h"
#include "tests/photobook/DefTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <fstream>
#include <set>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::set<std::string> FilesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.insert(entry.path().filename().string());
    return names;
}

// The program saving the book in its file again with other pictures (args: the file, a new
// picture for the field of each page), killed before the third page, with the first two
// pages' copies made.
ALBARO_CHILD_ROLE(SaveTheBookKilledBeforeItsThirdPage) {
    FixedMeasurer measurer;
    std::unique_ptr<TPhotoBookDef> book = LoadPhotoBookDef(args.at(0));
    if (!book || book->Pages.Count() + 1 != static_cast<int>(args.size()))
        return 2;
    for (int i = 0; i < book->Pages.Count(); ++i) {
        const std::string& next = args.at(static_cast<size_t>(i) + 1);
        book->Pages[i]->Prints[0]->Pictures[0]->Photo->SetPhoto({next, next, false, "", paOutsideDefault});
    }
    int pages = 0;
    PBNotifyProgress = [&](double) {
        if (++pages == 3) ::kill(::getpid(), SIGKILL);
    };
    SavePhotoBookDef(book.get(), args.at(0), {}, 0, 1);
    return 1;
}

class PhotoBookFile : public ::testing::Test {
protected:
    void SetUp() override {
        root = testsupport::TempFolder();
        for (const char* sub : {"a", "b", "c", "books"}) fs::create_directories(root / sub);
        bookFile = (root / "books" / "Urlaub.pbf").string();
        filesFolder = root / "books" / "Urlaub-Dateien";
        // Three pages with one picture field each; the same name from three folders.
        for (int i = 0; i < 3; ++i) {
            auto page = std::make_unique<TPageDef>(&book);
            SetRect(*page, 200, 100, 400, 200);
            auto print = std::make_unique<TPrintDef>(page.get());
            SetRect(*print, 100, 100, 200, 200);
            print->Tag = 1;
            print->AddPicture(nullptr, -1);
            auto label = std::make_unique<TLabelDef>(print.get());
            SetRect(*label, 100, 180, 100, 20);
            label->Paragraphs.SetItems({"Seite " + std::to_string(i)});
            print->AddLabel(std::move(label), -1);
            page->AddPrint(std::move(print), -1);
            book.AddPage(std::move(page), -1);
            pictures.push_back(MakePicture(root / std::string(1, static_cast<char>('a' + i)) / "x.jpg", i));
            Field(i).Photo->SetPhoto({pictures[i], pictures[i], false, "", paOutsideDefault});
        }
        book.ProductId = "pb.test";
    }
    static std::string MakePicture(const fs::path& file, int shade) {
        QImage image(40, 30, QImage::Format_RGB888);
        image.fill(QColor(shade * 60, 100, 200));
        EXPECT_TRUE(image.save(QString::fromStdString(file.string())));
        return file.string();
    }
    TPictureDef& Field(int page) { return *book.Pages[page]->Prints[0]->Pictures[0]; }
    std::string Text(TPhotoBookDef& b) {
        XMLDocument doc;
        int64_t total = 0;
        b.SaveTo(doc.CreateDocumentElement("photobook_def"), "", total, -1, -1, false, 0);
        return doc.Xml(true);
    }

    FixedMeasurer measurer;
    fs::path root, filesFolder;
    std::string bookFile;
    std::vector<std::string> pictures;
    TPhotoBookDef book;
};

TEST_F(PhotoBookFile, SaveCopiesPicturesUnderUniqueNames) {
    SavePhotoBookDef(&book, bookFile);
    EXPECT_EQ(FilesIn(filesFolder), (std::set<std::string>{"x.jpg", "x_1.jpg", "x_2.jpg"}));
    EXPECT_EQ(Field(1).Photo->FileName, (filesFolder / "x_1.jpg").string());
    EXPECT_EQ(Field(1).Photo->OriginalFileName, pictures[1]);
    // The copies are marked read-only; the originals are left alone.
    EXPECT_EQ(fs::status(filesFolder / "x.jpg").permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_NE(fs::status(pictures[0]).permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_EQ(GetDocFilesFolder(bookFile), filesFolder.string());
}

TEST_F(PhotoBookFile, TheReadOnlyMarkDoesNotFollowALinkInThePictureFolder) {
    SavePhotoBookDef(&book, bookFile);
    // A link planted in place of a copy points at a file of the user's elsewhere.
    const fs::path outside = root / "c" / "mine.txt";
    testsupport::WriteFile(outside, "keep me writable");
    fs::permissions(filesFolder / "x.jpg", fs::perms::owner_write, fs::perm_options::add);
    fs::remove(filesFolder / "x.jpg");
    fs::create_symlink(outside, filesFolder / "x.jpg");
    SavePhotoBookDef(&book, bookFile);
    EXPECT_NE(fs::status(outside).permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_EQ(testsupport::ReadFile(outside), "keep me writable");
    // SetFileReadOnly itself: a link is refused, a plain file is marked and unmarked.
    const fs::path link = root / "link.txt";
    fs::create_symlink(outside, link);
    EXPECT_FALSE(SetFileReadOnly(link.string(), true));
    EXPECT_NE(fs::status(outside).permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_TRUE(SetFileReadOnly(outside.string(), true));
    EXPECT_EQ(fs::status(outside).permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_TRUE(SetFileReadOnly(outside.string(), false));
    EXPECT_NE(fs::status(outside).permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST_F(PhotoBookFile, SecondSaveCopiesNothing) {
    SavePhotoBookDef(&book, bookFile);
    auto stamp = fs::last_write_time(filesFolder / "x.jpg");
    SavePhotoBookDef(&book, bookFile);
    EXPECT_EQ(FilesIn(filesFolder), (std::set<std::string>{"x.jpg", "x_1.jpg", "x_2.jpg"}));
    EXPECT_EQ(fs::last_write_time(filesFolder / "x.jpg"), stamp);
    EXPECT_EQ(GetPhotoBookDefSaveSize(book, filesFolder.string(), false), 524288);  // only the XML's block
}

// A picture placed on several pages (an original twice, an edit twice) is copied and
// counted once per save, and every use names that one copy.
TEST_F(PhotoBookFile, APictureUsedOnSeveralPagesIsCopiedOnce) {
    // Fields 0 and 1 show one original; field 2 and a fourth page one edited picture.
    Field(1).Photo->SetPhoto({pictures[0], pictures[0], false, "", paOutsideDefault});
    auto page = std::make_unique<TPageDef>(&book);
    page->Assign(*book.Pages[2]);
    book.AddPage(std::move(page), -1);
    const std::string edited = MakePicture(root / "edited.jpg", 3);
    for (int i : {2, 3}) Field(i).Photo->SetPhoto({edited, pictures[2], true, pictures[2], paOutsideDefault});
    ASSERT_EQ(GetTempFileManager().RefCount(edited), 2);

    EXPECT_EQ(GetPhotoBookDefSaveSize(book, filesFolder.string(), false), 3 * 524288)
        << "two pictures and the XML, each in whole blocks";
    SavePhotoBookDef(&book, bookFile);
    // The edit's copy is named after its original.
    EXPECT_EQ(FilesIn(filesFolder), (std::set<std::string>{"x.jpg", "x_1.jpg"}));
    EXPECT_EQ(Field(0).Photo->FileName, (filesFolder / "x.jpg").string());
    EXPECT_EQ(Field(1).Photo->FileName, Field(0).Photo->FileName);
    EXPECT_EQ(Field(2).Photo->FileName, (filesFolder / "x_1.jpg").string());
    EXPECT_EQ(Field(3).Photo->FileName, Field(2).Photo->FileName);
    EXPECT_FALSE(Field(3).Photo->IsTemp);
    EXPECT_EQ(GetTempFileManager().RefCount(edited), 0) << "both uses let the edit go";

    auto loaded = LoadPhotoBookDef(bookFile);
    ASSERT_NE(loaded, nullptr);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const TPhotoDef& photo = *loaded->Pages[i]->Prints[0]->Pictures[0]->Photo;
        EXPECT_TRUE(photo.HasPicture());
        EXPECT_EQ(photo.FileName, Field(i).Photo->FileName);
    }
    // The next save keeps the one copy each.
    SavePhotoBookDef(loaded.get(), bookFile);
    EXPECT_EQ(FilesIn(filesFolder), (std::set<std::string>{"x.jpg", "x_1.jpg"}));
}

// The program's own copy of a book names the originals where they lie and copies only
// edited (temporary) pictures; it reads back whole, and copies an earlier full save made
// into its folder go.
TEST_F(PhotoBookFile, TheProgramsOwnCopyNamesOriginalsWhereTheyLieAndCopiesOnlyEdits) {
    const std::string edited = MakePicture(root / "edited.jpg", 3);
    Field(2).Photo->SetPhoto({edited, pictures[2], true, pictures[2], paOutsideDefault});
    const std::string copyFile = (root / "books" / "Kopie.pbf").string();
    const fs::path copyFolder = root / "books" / "Kopie-Dateien";
    {
        TPhotoBookDef full;
        full.Assign(book);
        SavePhotoBookDef(&full, copyFile);
    }
    ASSERT_EQ(FilesIn(copyFolder).size(), 3u);
    const auto originalBefore = testsupport::ReadFile(pictures[0]);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        TPhotoBookDef copy;
        copy.Assign(book);
        SavePhotoBookDef(&copy, copyFile, {}, -1, -1, false, true, {}, true);
        EXPECT_EQ(FilesIn(copyFolder).size(), 1u) << testing::PrintToString(FilesIn(copyFolder));
        auto loaded = LoadPhotoBookDef(copyFile);
        ASSERT_NE(loaded, nullptr);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const TPhotoDef& photo = *loaded->Pages[i]->Prints[0]->Pictures[0]->Photo;
            EXPECT_TRUE(photo.HasPicture());
            EXPECT_EQ(photo.OriginalFileName, pictures[i]);
            if (i < 2)
                EXPECT_EQ(photo.FileName, pictures[i]) << "named where it lies";
            else
                EXPECT_EQ(fs::path(photo.FileName).parent_path(), copyFolder) << "the edit is copied";
        }
    }
    // The open book keeps its edit, and the originals are untouched.
    EXPECT_EQ(Field(2).Photo->FileName, edited);
    EXPECT_TRUE(Field(2).Photo->IsTemp);
    EXPECT_EQ(Field(0).Photo->FileName, pictures[0]);
    EXPECT_EQ(testsupport::ReadFile(pictures[0]), originalBefore);
}

TEST_F(PhotoBookFile, RemovingAPictureDeletesOnlyItsCopy) {
    SavePhotoBookDef(&book, bookFile);
    testsupport::WriteFile(filesFolder / "notes.txt", "mine");  // no save of the book wrote it
    Field(1).ClearPicture();
    SavePhotoBookDef(&book, bookFile);
    EXPECT_EQ(FilesIn(filesFolder), (std::set<std::string>{"x.jpg", "x_2.jpg", "notes.txt"}));
    // A picture the book uses twice is never deleted while one use remains.
    Field(1).Photo->Assign(*Field(0).Photo);
    Field(0).ClearPicture();
    SavePhotoBookDef(&book, bookFile);
    EXPECT_TRUE(fs::exists(filesFolder / "x.jpg"));
}

TEST_F(PhotoBookFile, WrittenReadAndWrittenAgainGivesTheSameText) {
    book.HasPageNumbers = true;
    Field(0).SetAngle(0.25);
    book.Pages[1]->Prints[0]->Labels[0]->SetWordWrap(false);
    SavePhotoBookDef(&book, bookFile);
    std::string first = Text(book);
    auto loaded = LoadPhotoBookDef(bookFile);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->ProductId, "pb.test");
    EXPECT_TRUE(loaded->Pages[2]->Prints[0]->Pictures[0]->Photo->HasPicture());
    EXPECT_EQ(Text(*loaded), first);
    SavePhotoBookDef(loaded.get(), bookFile);
    EXPECT_EQ(Text(*loaded), first);
    EXPECT_EQ(FilesIn(filesFolder).size(), 3u);
}

TEST_F(PhotoBookFile, MovedBookLoadsWithOrWithoutItsFolder) {
    SavePhotoBookDef(&book, bookFile);
    fs::create_directories(root / "moved");
    fs::copy_file(bookFile, root / "moved" / "Urlaub.pbf");
    auto alone = LoadPhotoBookDef((root / "moved" / "Urlaub.pbf").string());
    ASSERT_TRUE(alone);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(alone->Pages[i]->Prints[0]->Pictures[0]->Photo->HasPicture());
    fs::copy(filesFolder, root / "moved" / "Urlaub-Dateien");
    auto whole = LoadPhotoBookDef((root / "moved" / "Urlaub.pbf").string());
    ASSERT_TRUE(whole);
    for (int i = 0; i < 3; ++i) {
        const TPhotoDef& photo = *whole->Pages[i]->Prints[0]->Pictures[0]->Photo;
        EXPECT_TRUE(photo.HasPicture());
        EXPECT_EQ(fs::path(photo.FileName).parent_path(), root / "moved" / "Urlaub-Dateien");
    }
}

TEST_F(PhotoBookFile, CraftedNamesCountAsMissingPictures) {
    fs::create_directories(filesFolder);
    testsupport::WriteFile(root / "books" / "secret.jpg", "not yours");
    testsupport::WriteFile(bookFile,
                           R"(<?xml version="1.0"?><photobook_def><page_def><print_def><picture_def>)"
                           R"(<photo_def><file filename="../../etc/passwd"/></photo_def></picture_def>)"
                           R"(<picture_def><photo_def><file filename="..\secret.jpg"/></photo_def></picture_def>)"
                           R"(</print_def></page_def></photobook_def>)");
    auto loaded = LoadPhotoBookDef(bookFile);
    ASSERT_TRUE(loaded);
    TPrintDef* print = loaded->Pages[0]->Prints[0];
    ASSERT_EQ(print->Pictures.Count(), 2);
    EXPECT_FALSE(print->Pictures[0]->Photo->HasPicture());
    EXPECT_FALSE(print->Pictures[1]->Photo->HasPicture());
    // Saving it copies nothing and deletes nothing outside the folder.
    SavePhotoBookDef(loaded.get(), bookFile);
    EXPECT_TRUE(fs::exists(root / "books" / "secret.jpg"));
    EXPECT_TRUE(FilesIn(filesFolder).empty());
}

TEST_F(PhotoBookFile, MissingBrokenAndForeignFiles) {
    EXPECT_EQ(LoadPhotoBookDef((root / "none.pbf").string()), nullptr);
    testsupport::WriteFile(root / "other.pbf", "<?xml version=\"1.0\"?><cart/>");
    EXPECT_EQ(LoadPhotoBookDef((root / "other.pbf").string()), nullptr);
    testsupport::WriteFile(root / "bad.pbf", R"(<photobook_def max_page_count="x"><page_def/></photobook_def>)");
    EXPECT_EQ(LoadPhotoBookDef((root / "bad.pbf").string()), nullptr);
    testsupport::WriteFile(root / "broken.pbf", "<photobook_def><page_def>");
    EXPECT_THROW(LoadPhotoBookDef((root / "broken.pbf").string()), EUVOException);
    EXPECT_THROW(SavePhotoBookDef(nullptr, bookFile), EUVOException);
}

TEST_F(PhotoBookFile, FailedCopyFailsTheSaveAndKeepsTheOldFile) {
    SavePhotoBookDef(&book, bookFile);
    std::string before = testsupport::ReadFile(bookFile);
    // A picture larger than a file may grow here: its copy cannot be written.
    std::string extra = MakePicture(root / "c" / "gross.jpg", 1);
    {
        std::ofstream out(extra, std::ios::binary | std::ios::app);
        out << std::string(400 * 1024, 'x');
    }
    Field(2).Photo->SetPhoto({extra, extra, false, "", paOutsideDefault});
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = 128 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    try {
        SavePhotoBookDef(&book, bookFile);
        ADD_FAILURE() << "no exception";
    } catch (const EUVOException& e) {
        EXPECT_EQ(e.Error.Location, "UVOProdCls_2_0.SavePhotoBookDef");
        EXPECT_NE(e.Error.Detail.find("gross.jpg"), std::string::npos);
        EXPECT_EQ(e.Error.Extra, "EDiskFull") << "the drive takes no more";
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(testsupport::ReadFile(bookFile), before);
    EXPECT_TRUE(fs::exists(filesFolder / "x_2.jpg"));  // nothing deleted
}

// A picture deleted before the save is no failure: the book names it where it was, and
// everything else is saved.
TEST_F(PhotoBookFile, APictureDeletedBeforeTheSaveKeepsItsNameAndTheRestIsSaved) {
    std::string extra = MakePicture(root / "c" / "gone.jpg", 1);
    Field(2).Photo->SetPhoto({extra, extra, false, "", paOutsideDefault});
    fs::remove(extra);  // disappears before the save
    SavePhotoBookDef(&book, bookFile);
    EXPECT_EQ(FilesIn(filesFolder), (std::set<std::string>{"x.jpg", "x_1.jpg"}));
    auto saved = LoadPhotoBookDef(bookFile);
    ASSERT_NE(saved, nullptr);
    EXPECT_TRUE(saved->Pages[0]->Prints[0]->Pictures[0]->HasPicture());
    EXPECT_TRUE(saved->Pages[1]->Prints[0]->Pictures[0]->HasPicture());
    EXPECT_EQ(saved->Pages[2]->Prints[0]->Pictures[0]->Photo->FileName, extra);
    EXPECT_FALSE(saved->Pages[2]->Prints[0]->Pictures[0]->HasPicture());
    // Back in its place, it is in the book again.
    MakePicture(extra, 1);
    EXPECT_TRUE(LoadPhotoBookDef(bookFile)->Pages[2]->Prints[0]->Pictures[0]->HasPicture());
}

TEST_F(PhotoBookFile, EncryptedAndPlainFilesBothLoad) {
    SavePhotoBookDef(&book, bookFile, {}, -1, -1, false, true);
    std::string bytes = testsupport::ReadFile(bookFile);
    EXPECT_EQ(bytes.compare(0, 4, "ZQCr"), 0);
    ASSERT_TRUE(LoadPhotoBookDef(bookFile));
    SavePhotoBookDef(&book, bookFile, {}, -1, -1, false, false);
    ASSERT_TRUE(LoadPhotoBookDef(bookFile));
}

TEST_F(PhotoBookFile, IntoANodeOfAnotherDocument) {
    XMLDocument cart;
    XMLNode item = cart.CreateDocumentElement("item");
    SavePhotoBookDef(&book, bookFile, item);
    ASSERT_TRUE(item.ChildElement("photobook_def"));
    EXPECT_FALSE(fs::exists(bookFile));
    auto loaded = LoadPhotoBookDef(bookFile, item);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->Pages[0]->Prints[0]->Pictures[0]->Photo->HasPicture());
}

TEST_F(PhotoBookFile, RenderedFormStoresTheVisibleParts) {
    SavePhotoBookDef(&book, bookFile, {}, -1, -1, true, false);
    EXPECT_EQ(FilesIn(filesFolder).size(), 3u);
    const TPhotoDef& photo = *Field(0).Photo;
    EXPECT_EQ(photo.GetPosAlign(), paExact);
    EXPECT_TRUE(photo.OriginalFileName.empty());
    EXPECT_LE(GetPhotoBookDefSaveSize(book, (root / "elsewhere").string(), true), 4 * 524288);
}

TEST_F(PhotoBookFile, TranslatedFolderNameIsDataNotAFormat) {
    SetResStringSource([](int id) -> std::optional<std::string> {
        if (id == kResDocFilesFolder) return std::string("%s-Files");
        return std::nullopt;
    });
    EXPECT_EQ(GetDocFilesFolder("/x/Book.pbf"), "/x/Book-Files");
    // A translation that would fill in more than the name gives way to the built-in one.
    SetResStringSource([](int id) -> std::optional<std::string> {
        if (id == kResDocFilesFolder) return std::string("%s-Files %d%n");
        return std::nullopt;
    });
    EXPECT_EQ(GetDocFilesFolder("/x/Book.pbf"), "/x/Book-Dateien");
    SetResStringSource([](int) -> std::optional<std::string> { return std::string("Bilder"); });
    EXPECT_EQ(GetDocFilesFolder("/x/Book.pbf"), "/x/Book-Dateien");
    SetResStringSource(nullptr);
}

TEST_F(PhotoBookFile, BackgroundsDocumentElementsAndTemporaryPictures) {
    fs::create_directories(root / "data" / "Images");
    std::string dataFolder;
    RegisterPathPlaceholder(dataFolder, "{Data}", (root / "data").string());
    std::string background = MakePicture(root / "data" / "Images" / "bg.jpg", 2);
    book.Pages[1]->Prints[0]->Photo->SetPhoto({background, background, false, "", paExact});
    book.DocumentElements = std::make_unique<TPrintDef>(nullptr);
    auto element = std::make_unique<TPictureDef>(book.DocumentElements.get());
    SetRect(*element, 50, 50, 20, 20);
    element->Photo->SetPhoto({pictures[0], pictures[0], false, "", paExact});
    book.DocumentElements->AddPicture(std::move(element), -1);
    std::string edited = MakePicture(root / "edited.jpg", 3);
    Field(2).Photo->SetPhoto({edited, pictures[2], true, pictures[2], paOutsideDefault});

    int64_t estimate = GetPhotoBookDefSaveSize(book, filesFolder.string(), false);
    EXPECT_EQ(estimate, 4 * 524288);  // three pictures and the XML, each in whole blocks
    SavePhotoBookDef(&book, bookFile, {}, -1, -1, false, false);
    EXPECT_EQ(FilesIn(filesFolder), (std::set<std::string>{"x.jpg", "x_1.jpg", "x_2.jpg"}));
    // The saved copy replaced the temporary edit, whose last reference is gone.
    EXPECT_FALSE(fs::exists(edited));
    EXPECT_EQ(GetTempFileManager().RefCount(edited), 0);
    std::string text = ReadXMLDocument(bookFile).Xml();
    EXPECT_NE(text.find("{Data}/Images/bg.jpg"), std::string::npos);
    EXPECT_NE(text.find(pictures[0]), std::string::npos);  // the document element's picture stays put
    ClearPathPlaceholders();
}

// ---- what comes with a book from elsewhere

TEST_F(PhotoBookFile, ALinkedPictureFolderIsRefusedAndItsTargetKeepsItsFiles) {
    SavePhotoBookDef(&book, bookFile);
    // The book arrives beside a link in its folder's place, leading to a folder
    // of the user's that holds files of the names the book uses.
    const fs::path target = root / "mine";
    fs::rename(filesFolder, target);
    for (const auto& entry : fs::directory_iterator(target))
        fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    fs::create_directory_symlink(target, filesFolder);
    const std::set<std::string> before = FilesIn(target);
    Field(1).ClearPicture();
    const std::string extra = MakePicture(root / "c" / "new.jpg", 2);
    Field(2).Photo->SetPhoto({extra, extra, false, "", paOutsideDefault});
    try {
        SavePhotoBookDef(&book, bookFile);
        FAIL() << "the linked folder was used";
    } catch (const EDocFolderRefused& e) {
        EXPECT_EQ(e.Error.Location, "UVOProdCls_2_0.SavePhotoBookDef");
        EXPECT_NE(e.Error.Detail.find("Verweis"), std::string::npos) << e.Error.Detail;
    }
    EXPECT_EQ(FilesIn(target), before) << "nothing deleted there, nothing written";
    for (const auto& entry : fs::directory_iterator(target))
        EXPECT_NE(fs::status(entry.path()).permissions() & fs::perms::owner_write, fs::perms::none)
            << entry.path() << " was marked";
    // Read, the book takes no picture from the link's target.
    auto loaded = LoadPhotoBookDef(bookFile);
    ASSERT_TRUE(loaded);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(loaded->Pages[i]->Prints[0]->Pictures[0]->Photo->HasPicture());
}

TEST_F(PhotoBookFile, NamesLeadingOutOfTheFolderOrToNoPictureAreRefused) {
    fs::create_directories(filesFolder);
    // A file standing in for the user's private key, and ways to name it.
    const fs::path key = root / "c" / "id_rsa";
    testsupport::WriteFile(key, "-----BEGIN OPENSSH PRIVATE KEY-----\nsecret\n-----END OPENSSH PRIVATE KEY-----\n");
    fs::create_symlink(key, filesFolder / "key.jpg");
    fs::create_directory_symlink(root / "c", filesFolder / "sub");
    auto picture = [](const std::string& name) {
        return R"(<picture_def><photo_def><file filename=")" + name + R"("/></photo_def></picture_def>)";
    };
    testsupport::WriteFile(bookFile, R"(<?xml version="1.0"?><photobook_def><page_def><print_def>)" +
                                         picture(key.string()) + picture("key.jpg") + picture("sub/id_rsa") +
                                         picture(pictures[0]) + R"(</print_def></page_def></photobook_def>)");
    const uint64_t errors = LastErrorSerial();
    auto loaded = LoadPhotoBookDef(bookFile);
    ASSERT_TRUE(loaded);
    TPrintDef* print = loaded->Pages[0]->Prints[0];
    ASSERT_EQ(print->Pictures.Count(), 4);
    EXPECT_FALSE(print->Pictures[0]->Photo->HasPicture()) << "an absolute name of no picture";
    EXPECT_FALSE(print->Pictures[1]->Photo->HasPicture()) << "a link in the folder";
    EXPECT_FALSE(print->Pictures[2]->Photo->HasPicture()) << "a linked folder below it";
    EXPECT_TRUE(print->Pictures[3]->Photo->HasPicture()) << "an absolute name of a picture is the customer's";
    EXPECT_GT(LastErrorSerial(), errors);
    EXPECT_EQ(GetLastErrorRecord().Code, 208);

    SavePhotoBookDef(loaded.get(), bookFile);
    // Only the real picture was copied; the key was not, and is not marked.
    EXPECT_EQ(FilesIn(filesFolder), (std::set<std::string>{"key.jpg", "sub", "x.jpg"}));
    EXPECT_NE(fs::status(key).permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST_F(PhotoBookFile, NamesThatAreNotUtf8SurviveSaveAndReopen) {
    // Qt would write the names as UTF-8: the pictures are made, then renamed.
    auto makeOdd = [&](const fs::path& file, int shade) {
        fs::rename(MakePicture(root / "plain.jpg", shade), file);
    };
    const fs::path odd = root / "a" / "Br\xfc" "cke.jpg";
    makeOdd(odd, 1);
    Field(0).Photo->SetPhoto({odd.string(), odd.string(), false, "", paOutsideDefault});
    // A background that stays where it is, named by its own path.
    const fs::path oddBackground = root / "b" / "Hintergr\xfcnd\x01.jpg";
    makeOdd(oddBackground, 2);
    book.Pages[1]->Prints[0]->Photo->SetPhoto({oddBackground.string(), oddBackground.string(), false, "", paExact});
    SavePhotoBookDef(&book, bookFile);
    EXPECT_EQ(Field(0).Photo->FileName, (filesFolder / "Brücke.jpg").string()) << "the copy is named in UTF-8";

    auto loaded = LoadPhotoBookDef(bookFile);
    ASSERT_TRUE(loaded);
    const TPhotoDef& photo = *loaded->Pages[0]->Prints[0]->Pictures[0]->Photo;
    EXPECT_TRUE(photo.HasPicture());
    EXPECT_EQ(photo.FileName, (filesFolder / "Brücke.jpg").string());
    EXPECT_EQ(photo.OriginalFileName, odd.string());
    const TPhotoDef& background = *loaded->Pages[1]->Prints[0]->Photo;
    EXPECT_TRUE(background.HasPicture());
    EXPECT_EQ(background.FileName, oddBackground.string());
    EXPECT_EQ(Text(*loaded), Text(book));
}

TEST_F(PhotoBookFile, AKilledSaveLeavesNoStrayCopyOnceTheNextSaveIsDone) {
    SavePhotoBookDef(&book, bookFile);
    const std::set<std::string> first = FilesIn(filesFolder);
    std::vector<std::string> killedSave{bookFile};
    for (int i = 0; i < 3; ++i) {
        const std::string next = MakePicture(root / "c" / ("next" + std::to_string(i) + ".jpg"), 3 + i);
        Field(i).Photo->SetPhoto({next, next, false, "", paOutsideDefault});
        killedSave.push_back(next);
    }
    // The same save, of the book as its file has it, in a program killed before the third page.
    testsupport::TChild child = testsupport::StartChild("SaveTheBookKilledBeforeItsThirdPage", killedSave);
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !child.Running(); }))
        << testsupport::Awaited("the killed save to end");
    ASSERT_TRUE(child.EndedBy(SIGKILL)) << "the save ended with " << child.ExitCode() << " instead of its kill";
    EXPECT_GT(FilesIn(filesFolder).size(), first.size()) << "the killed save made copies";

    SavePhotoBookDef(&book, bookFile);
    std::set<std::string> used;
    for (int i = 0; i < 3; ++i) used.insert(fs::path(Field(i).Photo->FileName).filename().string());
    EXPECT_EQ(used.size(), 3u);
    EXPECT_EQ(FilesIn(filesFolder), used) << "neither the old copies nor the killed save's, nor its notes";
    auto loaded = LoadPhotoBookDef(bookFile);
    ASSERT_TRUE(loaded);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(loaded->Pages[i]->Prints[0]->Pictures[0]->Photo->HasPicture());
}

}  // namespace
