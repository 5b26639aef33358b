#include "photobook/editor/PhotoBookBase.h"

#include "core/DataFiles.h"
#include "core/FileUsageDB.h"
#include "core/AppSettings.h"
#include "core/FileUtils.h"
#include "core/UserCopies.h"
#include "core/StringUtils.h"
#include "core/UVOErrors.h"
#include "photobook/PhotoBookData.h"
#include "photobook/PhotoBookFiles.h"
#include "photobook/editor/PageThumbView.h"
#include "platform/files/Files.h"
#include "photobook/ProductItem.h"
#include "ui/XVResource.h"

#include <QAction>
#include <QString>

#include <algorithm>
#include <filesystem>
#include <utility>

namespace fs = std::filesystem;

namespace {

std::string ExtractFilePath(const std::string& file) {
    std::string folder = fs::path(platform::files::FromDataPath(file)).parent_path().string();
    return folder.empty() ? folder : folder + "/";
}

constexpr const char* kLoadingText = "Das Fotobuch wird geladen. \n\rBitte warten Sie einen Augenblick...";
constexpr const char* kSavingText = "Das Fotobuch wird gespeichert. \n\rBitte warten Sie einen Augenblick...";
constexpr const char* kSaveAsPlace = "Base_PhotoBook_2_0.TPhotoBookBase.SavePhotoBookAs";
constexpr const char* kCartPlace = "Base_PhotoBook_2_0.TPhotoBookBase.ActionCartExecute";
constexpr const char* kDiscardQuestion =
    "Ohne Speichern wird Ihr Fotobuch nicht in den Warenkorb übernommen, und Ihre Änderungen gehen verloren. "
    "Möchten Sie das Fotobuch wirklich verwerfen?";
constexpr const char* kThumbBackPlace = "Base_PhotoBook_2_0.TPhotoBookBase.LoadPageThumbBackBmp";

std::string WithArg(std::string text, const std::string& arg) {
    size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, arg);
    return text;
}

constexpr const char* kNoRoomText =
    "Das Laufwerk %s hat nicht genug freien Speicher, um das Fotobuch zu speichern. Bitte wählen Sie ein anderes "
    "Medium aus.";
constexpr const char* kNotWritableText =
    "Auf diesen Pfad (%s) kann nicht geschrieben werden. Bitte wählen Sie ein anderes Ziel aus.";

// What kept a save from writing, as its failure's record tells it.
platform::FileFailure WriteFailureOf(const std::exception& e) {
    if (auto* own = dynamic_cast<const EUVOException*>(&e))
        return platform::FileFailureFromClassName(own->Error.Extra).value_or(platform::FileFailure::Other);
    if (auto* file = dynamic_cast<const platform::FileError*>(&e)) return file->Failure();
    return platform::FileFailure::Other;
}

// The pictures of the book whose files are gone (deleted since they were placed).
std::vector<std::string> GonePictures(const TPhotoBookDef& book) {
    std::vector<std::string> gone;
    auto note = [&](const TPhotoDef& photo) {
        if (!photo.HasPicture() || !FileIsGone(photo.FileName)) return;
        const std::string name =
            photo.IsTemp && !photo.OriginalFileName.empty() ? photo.OriginalFileName : photo.FileName;
        if (std::find(gone.begin(), gone.end(), name) == gone.end()) gone.push_back(name);
    };
    for (const auto& page : book.Pages) ForEachPhoto(*page, note);
    return gone;
}

// True for a folder at or below the expanded data folder.
bool IsBelow(const std::string& file, const std::string& folder) {
    std::error_code ec;
    fs::path f = fs::weakly_canonical(fs::path(file), ec);
    fs::path d = fs::weakly_canonical(fs::path(folder), ec);
    if (d.empty()) return false;
    auto mismatch = std::mismatch(d.begin(), d.end(), f.begin(), f.end());
    return mismatch.first == d.end();
}

// A cover kind (a book product's variant) has its product's designs: the nearest folder up the tree.
std::string BookResFolder(const TProductItem* product) {
    for (; product; product = product->Parent)
        if (!product->ResFolder.empty()) return ExpandPathPlaceholder(product->ResFolder);
    return {};
}

// Whether the id names the product itself or one of its variants ("books.a4.softcover" of "books.a4").
bool IsProductOrVariant(const std::string& id, const std::string& product) {
    return SameText(id, product) || (id.size() > product.size() && id[product.size()] == '.' &&
                                     SameText(id.substr(0, product.size()), product));
}

// Another book file beside the chosen one whose extension differs in letter case only, and so whose
// picture folder is the chosen one's; empty when there is none.
std::string BookSharingPictureFolder(const std::string& chosen) {
    std::error_code ec;
    const fs::path path(chosen);
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    const std::string ownFolder = GetDocFilesFolder(chosen);
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path other = it->path();
        if (other.filename() == path.filename() || !it->is_regular_file(ec)) continue;
        if (SameText(other.extension().string(), ".pbf") && GetDocFilesFolder(other.string()) == ownFolder)
            return other.string();
    }
    return {};
}

}  // namespace

TPhotoBookBase::TPhotoBookBase(TPhotoBookHost& host, QObject* parent) : QObject(parent), host_(host) {
    PriceModel = SettingInt("pb_pricemodel", 0);
    WizardSmallAvailable = SettingInt("pb_wizardsmall_available", 0) == 1;
    CanAutoExpandPageCount = SettingInt("pb_can_autoexpand_pagecount", 1) == 1;
    CanOptimizeEmptyPages = SettingInt("pb_can_optimize_empty_pages", 1) == 1;
    GetFileUsageDB().SetPhotoBook([this](TFileUsageDB&) { CollectFileUsage(); });
    CreateActions();
    WatchInteractions();
}

TPhotoBookBase::~TPhotoBookBase() {
    DisconnectViews();
    GetFileUsageDB().ClearPhotoBook();
}

int32_t TPhotoBookBase::SettingInt(const std::string& name, int32_t def) {
    std::string text = host_.GetSetting(name);
    try {
        size_t used = 0;
        int value = std::stoi(text, &used);
        if (used == text.size()) return value;
    } catch (const std::exception&) {
    }
    return def;
}

bool TPhotoBookBase::LoadPhotoBook(bool prepare, bool load) {
    OpenError.clear();
    TPhotoBookData& data = PhotoBookData();
    LoadPageFrameBitmaps();
    host_.Notify(4, kLoadingText);
    host_.ProcessMessages();
    struct TCloseNotice {
        TPhotoBookHost& host;
        ~TCloseNotice() { host.Notify(1, {}); }
    } closeNotice{host_};

    TProductItemList* catalogue = host_.Catalogue();
    TProductItem* product = nullptr;
    templateFile_.clear();
    if (data.NewBook && catalogue && catalogue->FindById(data.ProductId, product)) {
        data.Product = product;
        templateFile_ = BookResFolder(product) + "/Default.pbd";
        data.BookFile = templateFile_;
    }

    // The open is built aside and taken over only when it succeeds, so a
    // failed open leaves the editor as it was before.
    std::unique_ptr<TPhotoBookDef> book;
    // A book reopened after the program did not end properly comes from its auto-saved
    // copy, under its own name; that copy holds changes its own file lacks (or it has none).
    const bool fromCopy = load && !data.AutoSavedCopy.empty();
    const std::string source = fromCopy ? std::exchange(data.AutoSavedCopy, std::string()) : data.BookFile;
    if (load) {
        try {
            book = LoadPhotoBookDef(source);
        } catch (const std::exception&) {
            host_.ShowMessage("", WithArg("Das Öffnen der Datei %s ist fehlgeschlagen.", source),
                              TBookButtons::Ok, TBookHeader::Warning);
            return false;
        }
        if (!book) return false;
    } else {
        book = std::move(Book);
        if (!book) return false;
    }

    book->DefaultPosAlign =
        StrToBoolDef(host_.GetSetting("photobook_always_adapt_picture_to_photo"), false) ? paAdaptPicture
                                                                                          : paOutsideDefault;
    if (book->Pages.Count() > 0) {
        TPageDef* first = book->Pages[0];
        double height = first->GetClientHeight();
        PageThumbWidth =
            height > 0 ? static_cast<int>(first->GetClientWidth() * PageThumbHeight / height) : PageThumbHeight;
    } else {
        PageThumbWidth = PageThumbHeight;
    }
    // The product's template names the product; a new book of one of its cover kinds keeps that kind.
    if (!book->ProductId.empty() && !(data.NewBook && load && !fromCopy && IsProductOrVariant(data.ProductId, book->ProductId)))
        data.ProductId = book->ProductId;
    else
        book->ProductId = data.ProductId;

    // The views let go of the old book and its lists before they go.
    if (Book && Book != book) DetachBookViews();
    Book = std::move(book);
    if (load) {
        product = nullptr;
        if (!catalogue || !catalogue->FindById(data.ProductId, product)) {
            OpenError = WithArg("Das Fotobuch kann nicht geöffnet werden, da es ein unbekanntes Format hat (%s).",
                                data.ProductId);
            Book.reset();
            return false;
        }
        data.Product = product;
        int32_t minPages = 0, maxPages = 0;
        GetBookPageRange(product, minPages, maxPages);
        // Without linked articles the family has no range: the book keeps its own limits.
        if (maxPages > 0) Book->SetPageLimits(minPages, maxPages, true, false);
        try {
            LoadResources();
        } catch (const std::exception& e) {
            OpenError = e.what();
            Book.reset();
            Layouts.clear();
            Fonts.Clear();
            CoverBackgrounds.clear();
            CoverLayouts.clear();
            return false;
        }
    }
    priceSteps_.reset();  // the steps of the book's product
    ClearUndo();
    if (load) FitPageCountToStep();
    if (load) AttachBookViews();
    Modified = fromCopy;
    CurrentPage = -1;
    FirstShowPending = true;
    (void)prepare;  // the views are prepared by the screen that attaches them
    // A book moved without its picture folder, or pictures deleted since: the customer learns which.
    if (load) {
        if (const std::vector<std::string> missing = MissingBookPictures(*Book); !missing.empty()) {
            host_.Notify(1, {});
            host_.ShowMessage("", MissingBookPicturesText(missing), TBookButtons::Ok, TBookHeader::Warning);
        }
    }
    return true;
}

// In price model 1 a book always has the page count of a whole step: a book
// between two steps' maxima (a new book from its shorter template) grows to the
// maximum of the step it falls into, so that the page-count combo, the cart
// and the lab all see the pages the price is for. Nothing is ever cut here.
void TPhotoBookBase::FitPageCountToStep() {
    if (PriceModel != 1 || !Book) return;
    const int pages = Book->GetPageCount();
    const TPhotobookSize* step = FindPriceStep(GetPriceSteps(), pages);
    if (!step || step->MaxPages <= pages) return;
    Book->SetPageCount(step->MaxPages);
}

void TPhotoBookBase::LoadResources() {
    std::string folder = BookResFolder(PhotoBookData().Product) + "/";
    LayoutsFile = folder + "Layouts.pbl";
    CoverBackgroundsFile = folder + "CoverBkgnds.pbc";
    CoverLayoutsFile = folder + "CoverLayouts.pbl";
    PageThumbBackFile = folder + "PageThmb.bmp";
    BookBindingFile = folder + "BookBinding.png";
    PageOverlayFile = folder + "PageOverlay.png";
    CoverOverlayFile = folder + "CoverOverlay.png";
    LoadLayouts();
    LoadFonts();
    LoadCoverBackgrounds();
    LoadCoverLayouts();
    LoadPageThumbBackBmp();
    LoadOverlays();
}

void TPhotoBookBase::LoadLayouts() {
    Layouts.clear();
    XMLDocument doc = ReadXMLDocument(LayoutsFile);
    XMLNode root = doc.DocumentElement();
    if (!root || root.Name() != "pb_layouts") return;
    std::string folder = ExtractFilePath(LayoutsFile);
    for (const XMLNode& child : root.ChildElements()) {
        if (child.Name() == "print_def") {
            auto print = std::make_unique<TPrintDef>(nullptr);
            print->LoadFrom(child, folder, kDefVersion10);
            Layouts.push_back(std::move(print));
        } else if (child.Name() == "page_def") {
            auto page = std::make_unique<TPageDef>(nullptr);
            page->LoadFrom(child, folder, kDefVersion10);
            Layouts.push_back(std::move(page));
        }
    }
}

void TPhotoBookBase::LoadFonts() {
    Fonts.Clear();
    Fonts.LoadFromStream(ResourceManager().GetResourceStream("PBFonts.dat"));
}

void TPhotoBookBase::LoadCoverBackgrounds() {
    CoverBackgrounds.clear();
    std::error_code ec;
    if (!Book || Book->Pages.Count() == 0 || !fs::is_regular_file(CoverBackgroundsFile, ec)) return;
    XMLDocument doc = ReadXMLDocument(CoverBackgroundsFile);
    XMLNode root = doc.DocumentElement();
    if (!root || root.Name() != "pb_cover_bkgnds") return;
    std::string folder = ExtractFilePath(CoverBackgroundsFile);
    for (const XMLNode& child : root.ChildElements()) {
        if (child.Name() != "photo_def") continue;
        auto page = std::make_unique<TPageDef>(nullptr);
        page->Assign(*Book->Pages[0]);
        page->Photo->LoadFrom(child, folder, kDefVersion10);
        CoverBackgrounds.push_back(std::move(page));
    }
}

void TPhotoBookBase::LoadCoverLayouts() {
    CoverLayouts.clear();
    std::error_code ec;
    if (!Book || Book->Pages.Count() == 0 || !fs::is_regular_file(CoverLayoutsFile, ec)) return;
    XMLDocument doc = ReadXMLDocument(CoverLayoutsFile);
    XMLNode root = doc.DocumentElement();
    if (!root || root.Name() != "pb_cover_layouts") return;
    std::string folder = ExtractFilePath(CoverLayoutsFile);
    for (const XMLNode& child : root.ChildElements()) {
        if (child.Name() != "print_def") continue;
        auto page = std::make_unique<TPageDef>(nullptr);
        page->Assign(*Book->Pages[0]);
        page->ClearPrints();
        auto print = std::make_unique<TPrintDef>(page.get());
        print->LoadFrom(child, folder, kDefVersion10);
        page->AddPrint(std::move(print), -1);
        CoverLayouts.push_back(std::move(page));
    }
}

void TPhotoBookBase::LoadPageThumbBackBmp() {
    PageThumbBack = QImage();
    QImage image(QString::fromStdString(PageThumbBackFile));
    if (image.isNull()) {
        TUVOError error;
        SetError(1, kThumbBackPlace, PageThumbBackFile, {}, error);
        return;
    }
    PageThumbBack = image;
}

std::string TPhotoBookBase::BackgroundFolder(const std::string& folderName) const {
    std::string root = ExpandPathPlaceholder("{Data}/Images/Backgrounds");
    return folderName.empty() ? root : root + "/" + folderName;
}

void TPhotoBookBase::FillBackgroundFolders(std::vector<std::string>& captions,
                                           std::vector<std::string>& folders) const {
    captions = {"Alle"};
    folders = {""};
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(BackgroundFolder(""), ec))
        if (entry.is_directory(ec)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        captions.push_back(GetProductText(name));
        folders.push_back(name);
    }
}

bool TPhotoBookBase::NewBookForProduct(TProductItem* product) {
    if (!product) return false;
    PhotoBookData().ProductId = product->GetFullId();
    PhotoBookData().NewBook = true;
    PhotoBookData().AutoSavedCopy.clear();
    return LoadPhotoBook(false, true);
}

void TPhotoBookBase::FirstShow() {
    if (!FirstShowPending) return;
    FirstShowPending = false;
    if (Book && Book->Pages.Count() > 0) {
        // A product without cover design starts on its first page.
        const int first = Book->Pages[0]->Prints.Count() == 0 && Book->Pages.Count() > 1 ? 1 : 0;
        if (PageThumbView) PageThumbView->SetSelectedIndex(first);
        PageThumbViewSelect(first);
    }
    if (WizardSmallAvailable && !HasPicture() && OnRunWizard) {
        OnRunWizard(*this);
        // The book the wizard built is where the customer's history starts: what it
        // did to the cover shown meanwhile is no step of the customer's to take back.
        ClearUndo();
        if (ActionUndo) ActionUndo->setEnabled(CanUndo());
        // The cover lists show copies of the cover: now the one the wizard dressed.
        if (HasPicture()) {
            ReloadCoverBackgrounds();
            ReloadCoverLayouts();
        }
    }
    ApplyLayoutFilter();
    ShowBackgroundFolder();
}

bool TPhotoBookBase::HasPicture() const {
    if (!Book) return false;
    for (const auto& page : Book->Pages)
        for (const auto& print : page->Prints)
            for (const auto& picture : print->Pictures)
                if (picture->HasPicture()) return true;
    return false;
}

std::string TPhotoBookBase::AutoSaveFile() const { return host_.AutoSaveFolder() + "AutoSavePB.pbf"; }

// A book never saves over the product's template or anywhere in the data folder.
bool TPhotoBookBase::IsTemplateTarget(const std::string& file) const {
    if (file.empty()) return true;
    if (!templateFile_.empty() && IsBelow(file, templateFile_)) return true;
    // The user's copy of the data folder is the data folder too.
    return IsBelow(ShippedPathOf(file), ExpandPathPlaceholder("{Data}"));
}

void TPhotoBookBase::SavePhotoBook(bool force, bool reduced) {
    TPhotoBookData& data = PhotoBookData();
    if (!Book) return;
    if ((data.NewBook && !force) || IsTemplateTarget(data.BookFile)) {
        SavePhotoBookAs("", false);
        return;
    }
    host_.Notify(4, kSavingText);
    host_.ProcessMessages();
    std::string file = data.BookFile;
    int64_t needed = GetPhotoBookDefSaveSize(*Book, GetDocFilesFolder(file), reduced);
    std::string drive = ExtractFilePath(file);
    if (host_.FreeBytes(drive) < needed) {
        host_.Notify(1, {});
        host_.ShowMessage("", WithArg(kNoRoomText, drive), TBookButtons::Ok, TBookHeader::Warning);
        return;
    }
    // Pictures deleted since they were placed keep their names; the rest of the book is saved.
    const std::vector<std::string> gone = GonePictures(*Book);
    try {
        // The copies an undo may bring back stay in the picture folder.
        EndUndoStep();
        SavePhotoBookDef(Book.get(), file, {}, -1, -1, reduced, true, UndoFiles());
        // The pages now name the copies in the picture folder.
        TakeUndoBaseline();
        Modified = false;
        // Saved where the customer keeps it, the book has nothing left for a crash to bring back.
        std::error_code ec;
        if (!std::filesystem::equivalent(file, AutoSaveFile(), ec)) DropAutoSave();
    } catch (const std::exception& e) {
        TakeUndoBaseline();  // a save that failed half-way may have made copies already
        host_.Notify(1, {});
        std::string text = WithArg("Das Speichern der Datei %s ist fehlgeschlagen.", file);
        if (auto* refused = dynamic_cast<const EDocFolderRefused*>(&e)) {
            text += "<br/><br/>" + refused->Error.Detail;
        } else if (const platform::FileFailure failure = WriteFailureOf(e);
                   failure != platform::FileFailure::Other) {
            text += "<br/><br/>" + WithArg(failure == platform::FileFailure::NoSpace ? kNoRoomText : kNotWritableText,
                                           drive);
        }
        host_.ShowMessage("", text, TBookButtons::Ok, TBookHeader::Warning);
        return;
    }
    host_.Notify(1, {});
    if (!gone.empty()) {
        std::string names;
        for (const std::string& name : gone) names += (names.empty() ? "" : "<br/>") + EscapeHtmlText(name);
        host_.ShowMessage("",
                          WithArg("Das Fotobuch wurde gespeichert. Diese Bilder wurden nicht gefunden und konnten "
                                  "nicht mitgespeichert werden:<br/>%s<br/><br/>Bitte legen Sie die Bilder wieder an "
                                  "ihren Platz, sonst bleiben ihre Bildfelder beim nächsten Öffnen des Fotobuchs leer.",
                                  names),
                          TBookButtons::Ok, TBookHeader::Warning);
    }
}

void TPhotoBookBase::SavePhotoBookAs(const std::string& fileName, bool reduced) {
    TPhotoBookData& data = PhotoBookData();
    try {
        if (!fileName.empty()) {
            if (IsTemplateTarget(fileName)) return;
            data.BookFile = fileName;
            SavePhotoBook(true, reduced);
            return;
        }
        std::string proposed = data.NewBook || IsTemplateTarget(data.BookFile) ? "Fotobuch.pbf" : data.BookFile;
        for (;;) {
            std::optional<std::string> chosen = host_.AskSaveFileName(proposed);
            if (!chosen) return;
            std::string folder = ExtractFilePath(*chosen);
            if (host_.IsPathWriteProtected(folder) || IsTemplateTarget(*chosen)) {
                host_.ShowMessage("",
                                  WithArg("Auf diesen Pfad (%s) kann nicht geschrieben werden. Bitte wählen Sie "
                                          "ein anderes Ziel aus.",
                                          folder),
                                  TBookButtons::Ok, TBookHeader::Warning);
                proposed = *chosen;
                continue;
            }
            // "Reise.pbf" beside "Reise.PBF": both books would keep their pictures in "Reise-Dateien",
            // and deleting one would take the other's pictures along.
            if (const std::string other = BookSharingPictureFolder(*chosen); !other.empty()) {
                host_.ShowMessage("",
                                  WithArg(WithArg("Das Fotobuch %s bewahrt seine Bilder im selben Ordner auf (%s). "
                                                  "Bitte wählen Sie einen anderen Namen.",
                                                  other),
                                          GetDocFilesFolder(*chosen)),
                                  TBookButtons::Ok, TBookHeader::Warning);
                proposed = *chosen;
                continue;
            }
            std::string oldFile = data.BookFile;
            bool oldNew = data.NewBook;
            bool wasModified = Modified;
            data.BookFile = *chosen;
            data.NewBook = false;
            // A save under a new name is wanted even for an unchanged book.
            Modified = true;
            SavePhotoBook(false, reduced);
            if (Modified) {
                data.BookFile = oldFile;
                data.NewBook = oldNew;
                Modified = wasModified;
            }
            return;
        }
    } catch (const std::exception& e) {
        throw EUVOException::CreateFromException(e, kSaveAsPlace);
    }
}

void TPhotoBookBase::AutoSave() {
    if (!Book) return;
    std::string file = AutoSaveFile();
    try {
        // A copy, so that the open book keeps its pictures where they are. The copy names the
        // pictures where they lie; only edited (temporary) pictures, which go with the
        // program, are copied into the auto-save's picture folder. The program's own copy is
        // scrambled, not DES-encrypted: the cipher cost most of an auto-save's time.
        TPhotoBookDef copy;
        copy.Assign(*Book);
        SavePhotoBookDef(&copy, file, {}, -1, -1, false, false, UndoFiles(), true);
        // The user's file of the book, so that a reopened copy is saved there again.
        const TPhotoBookData& data = PhotoBookData();
        WriteAutoSaveOwner(file, data.NewBook || IsTemplateTarget(data.BookFile) ? std::string() : data.BookFile);
        host_.WriteRegistryString("AS_PhotoBook", file);
    } catch (const std::exception& e) {
        // Logged; the next trigger tries again.
        TUVOError error;
        ExceptionToError(e, "Base_PhotoBook_2_0.TPhotoBookBase.AutoSave", error);
        SetError(error.Code, error.Location, error.Detail, error.Extra, error);
    }
    host_.SaveCartSilently();
}

bool TPhotoBookBase::SaveForSessionEnd() {
    if (!Book || !Modified) return false;
    const TPhotoBookData& data = PhotoBookData();
    if (!data.NewBook && !IsTemplateTarget(data.BookFile)) {
        SavePhotoBook(true, false);
        if (!Modified) return false;
    }
    AutoSave();
    return true;
}

void TPhotoBookBase::DropAutoSave() {
    if (host_.AutoSaveFolder().empty()) return;
    const std::string file = AutoSaveFile();
    std::error_code ec;
    // The picture folder may still hold pictures the open book shows (a book reopened from
    // the copy): it goes at the program's end.
    std::filesystem::remove(file, ec);
    std::filesystem::remove(AutoSaveOwnerRecord(file), ec);
}

int TPhotoBookBase::CanLeave(bool /*closing*/) {
    if (!Modified) {
        DropAutoSave();
        return 0;
    }
    TBookAnswer answer = host_.ShowMessage("Fotobuch", "Sollen Ihre Änderungen am Fotobuch gespeichert werden?",
                                           TBookButtons::YesNoCancel, TBookHeader::Confirm);
    if (answer == TBookAnswer::Yes) {
        SavePhotoBook(false, false);
        return Modified ? 1 : 0;
    }
    if (answer != TBookAnswer::No) return 1;
    // The customer let the changes go: nothing of them comes back after a crash.
    DropAutoSave();
    return 0;
}

void TPhotoBookBase::ActionCartExecute() {
    TPhotoBookData& data = PhotoBookData();
    if (!HasPicture()) {
        host_.ShowMessage("Information",
                          "Das Fotoalbum enthält kein Bild. Bitte fügen Sie mindestens 1 Bild hinzu, um das Album "
                          "bestellen zu können.",
                          TBookButtons::Ok, TBookHeader::Information);
        return;
    }
    data.PageCount = Book->GetPageCount();
    if (Modified || data.NewBook) {
        TBookAnswer answer = host_.ShowMessage("Fotobuch",
                                               "Wenn Sie Ihr Fotobuch in den Warenkorb übernehmen wollen, müssen Sie "
                                               "es jetzt speichern. Wollen Sie das Fotobuch speichern?",
                                               TBookButtons::YesNoCancel, TBookHeader::Confirm);
        if (answer == TBookAnswer::Yes) {
            bool wasModified = Modified;
            try {
                Modified = true;  // a new, unchanged book is saved as well
                SavePhotoBook(false, false);
            } catch (const std::exception& e) {
                Modified = wasModified;
                throw EUVOException::CreateFromException(e, kCartPlace);
            }
            if (Modified) {
                Modified = wasModified;  // not saved (cancelled or failed): stay in the editor
                return;
            }
        } else if (answer == TBookAnswer::No) {
            // Nothing the customer made goes without a word.
            if (host_.ShowMessage("Fotobuch", kDiscardQuestion, TBookButtons::YesNo, TBookHeader::Confirm) !=
                TBookAnswer::Yes)
                return;
            data.BookFile.clear();
            Modified = false;
            DropAutoSave();
        } else {
            return;
        }
    }
    host_.PostToScreen(WM_PBIncludeInCart, kIncludeInCartParam);
}

void TPhotoBookBase::CollectFileUsage() {
    if (!Book) return;
    for (int i = 0; i < Book->Pages.Count(); ++i) {
        TFileUsageEntry entry;
        entry.Owner = "Photobook";
        entry.Count = 1;
        Book->Pages[i]->AddFileUsage(entry);
    }
}

intptr_t TPhotoBookBase::HandleMessage(unsigned message, intptr_t wParam, intptr_t /*lParam*/) {
    switch (message) {
        case WM_PBActivate:
            if (host_.Catalogue()) {
                TProductItem* product = nullptr;
                if (host_.Catalogue()->FindById(PhotoBookData().ProductId, product))
                    PhotoBookData().Product = product;
            }
            return 0;
        case WM_PBCanLeave:
            return CanLeave(wParam == 1);
        case WM_PBIncludeInCart:
            if (wParam == kIncludeInCartParam) host_.Navigate(kCommandIncludePhotobook);
            return 0;
        case WM_PBAutoSave:
            AutoSave();
            return 0;
        case WM_PBCartButton:
            ActionCartExecute();
            return 1;
        case WM_CollectFileUsage:
            CollectFileUsage();
            return 0;
        default:
            return 0;
    }
}
