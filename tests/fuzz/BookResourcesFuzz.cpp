// The photo-book product's own files on arbitrary files, one driver a file
// (ALBARO_FUZZ_BOOK_FILE names it): "Layouts.pbl", "CoverLayouts.pbl",
// "CoverBkgnds.pbc" or "PBFonts.dat". The bundled book product is copied into
// the run's data folder with the input in place of that file; a new book of the
// product is opened in the editor, as the photo-book screen opens one, and what
// the file gave is used as the customer uses it: every layout on a page, to the
// end of the book and as a filter entry, every cover layout and cover colour on
// the cover, every font with each of its sizes and styles in the text dialog.
// The book is drawn and saved. Besides the sanitizers' findings, a run fails
// when the editor cannot open the book of a product whose template is intact,
// when a use changes the book's page count, or when the book then saved does
// not read back with its pages.
#include "core/FileUtils.h"
#include "photobook/PhotoBookData.h"
#include "photobook/PhotoBookFiles.h"
#include "photobook/editor/PhotoBookBase.h"
#include "photobook/render/RenderEngine.h"
#include "photobook/screens/EditTextDialog.h"
#include "ui/XVTable.h"
#include "tests/fuzz/WidgetFuzzSupport.h"

#include <QImage>
#include <QListWidget>
#include <QPainter>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

using namespace fuzzsupport;

namespace {

const std::string kFile = ALBARO_FUZZ_BOOK_FILE;
const char* const kProduct = "books.classic";

class TQuietHost : public TPhotoBookHost {
public:
    std::string GetSetting(const std::string&) override { return {}; }
    TProductItemList* Catalogue() override { return &fuzzsupport::Catalogue(); }
    // Every question of losing content is answered yes: the use goes through.
    TBookAnswer ShowMessage(const std::string&, const std::string&, TBookButtons, TBookHeader) override {
        return TBookAnswer::Yes;
    }
    std::optional<std::string> AskSaveFileName(const std::string&) override { return std::nullopt; }
    void Notify(uint8_t, const std::string&) override {}
    void PostToScreen(unsigned, intptr_t) override {}
    void Navigate(int) override {}
    void SaveCartSilently() override {}
    std::string AutoSaveFolder() override { return (Scratch() / "AutoSave").string() + "/"; }
    void WriteRegistryString(const std::string&, const std::string&) override {}
    int64_t FreeBytes(const std::string&) override { return INT64_MAX; }
    bool IsPathWriteProtected(const std::string&) override { return false; }
};

fs::path ProductFolder() { return RunData() / "Products" / "Books" / "Classic"; }

void Draw(TRenderEngine& engine, TPhotoBookDef& book) {
    static QImage canvas(240, 120, QImage::Format_RGB888);
    for (int i = 0; i < book.Pages.Count() && i < 3; ++i) {
        QPainter painter(&canvas);
        engine.RenderDef(painter, book.Pages[i], 0.5, RenderInfoPhotoBookPreview);
    }
}

void UseFonts(const TFontAttrList& fonts) {
    TEditTextFont font;
    TEditTextDialog dialog(nullptr, "Hallo Welt", font, 0, &fonts);
    for (int i = 0; i < dialog.FontNameListBox->count() && i < 16; ++i) {
        dialog.FontNameListBox->setCurrentRow(i);
        dialog.FontNameListBoxClick();
        for (int k = 0; k < dialog.FontSizeListBox->count() && k < 16; ++k) {
            dialog.FontSizeListBox->setCurrentRow(k);
            dialog.FontSizeListBoxClick();
        }
        dialog.BoldBtnClick();
        dialog.UpdatePreview();
    }
    static QImage canvas(400, 300, QImage::Format_ARGB32_Premultiplied);
    dialog.resize(400, 300);
    dialog.render(&canvas);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartWidgets(argc, argv);
    Catalogue();
    // The bundled book products, whose files name each other's pictures.
    fs::create_directories(RunData() / "Products");
    fs::copy(SourceData() / "Products", RunData() / "Products",
             fs::copy_options::overwrite_existing | fs::copy_options::recursive);
    static std::string dataFolder;
    RegisterPathPlaceholder(dataFolder, "{Data}", RunData().string());
    if (kFile == "PBFonts.dat") {
        // The fonts come through the resource folders: the run's data folder is the first that has them.
        fs::create_directories(RunData() / "Programm");
        ResourceManager().SetProgramFolder((RunData() / "Programm").string() + "/");
        ResourceManager().UpdateFolders();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path file = kFile == "PBFonts.dat" ? RunData() / kFile : ProductFolder() / kFile;
    WriteBytes(file, data, size);
    TQuietHost host;
    PhotoBookData() = TPhotoBookData();
    PhotoBookData().NewBook = true;
    PhotoBookData().ProductId = kProduct;
    TPhotoBookBase editor(host);
    if (!editor.LoadPhotoBook(false, true)) {
        // A file that cannot be read ends the open with the reader's message; nothing else may.
        if (editor.OpenError.empty()) Fail("the book of an intact template did not open");
        return 0;
    }
    TPhotoBookDef& book = *editor.Book;
    const int pages = book.GetPageCount();
    auto same = [&](const char* use) {
        if (book.GetPageCount() != pages) Fail(std::string(use) + " changed the book's page count");
    };

    // Every layout on a page and to the book's end; the filter's entries each chosen.
    int used = 0;
    for (const auto& layout : editor.Layouts) {
        auto* print = dynamic_cast<TPrintDef*>(layout.get());
        if (!print || ++used > 8) continue;
        editor.ApplyLayoutToPageDef(*book.Pages[1], *print);
        editor.ApplyLayoutToPageSide(*book.Pages[2], *print, used % 2 == 0);
        editor.ApplyLayoutFrom(*print, 3);
        same("a layout");
    }
    editor.FillLayoutFilter();
    for (const TLayoutFilterEntry& entry : editor.LayoutFilterEntries) {
        editor.FilterLayouts(entry.Minimum(), entry.Maximum());
        for (size_t i = 0; i < editor.FilteredLayouts.size() && i < 4; ++i)
            editor.ApplyLayoutToPageDef(*book.Pages[1], *editor.FilteredLayouts[i]);
    }
    // The cover's layouts and colours.
    for (size_t i = 0; i < editor.CoverLayouts.size() && i < 8; ++i)
        if (editor.CoverLayouts[i]->Prints.Count() > 0) editor.ApplyCoverLayout(*editor.CoverLayouts[i]->Prints[0]);
    for (size_t i = 0; i < editor.CoverBackgrounds.size() && i < 8; ++i)
        if (editor.CoverBackgrounds[i]->Photo) editor.ApplyCoverColor(*editor.CoverBackgrounds[i]->Photo);
    same("the cover");
    if (kFile == "PBFonts.dat") UseFonts(editor.Fonts);

    TRenderEngine engine;
    Draw(engine, book);
    const fs::path saved = Scratch() / "Fuzzbuch.pbf";
    try {
        SavePhotoBookDef(&book, saved.string(), {}, -1, -1, false, false);
    } catch (const std::exception& e) {
        Fail(std::string("the book could not be saved: ") + e.what());
    }
    std::unique_ptr<TPhotoBookDef> again;
    try {
        again = LoadPhotoBookDef(saved.string());
    } catch (const std::exception& e) {
        Fail(std::string("the saved book does not read back: ") + e.what());
    }
    if (!again || again->GetPageCount() != pages) Fail("the saved book reads back with other pages");
    PhotoBookData() = TPhotoBookData();
    SettleEvents();
    return 0;
}
