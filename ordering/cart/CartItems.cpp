#include "ordering/cart/CartItems.h"

#include "core/DataFiles.h"
#include "core/StringUtils.h"
#include "core/UVOErrors.h"
#include "ordering/cart/OrderGlobals.h"
#include "photobook/PhotoBookFiles.h"
#include "platform/files/Files.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Incremented before use, so the first item gets 1 and 0 stays free; being atomic, it gives
// distinct ids even to items built on different threads.
std::atomic<int64_t> lastItemId{0};

// A function-local static is built on first use, so a renderer can be installed even during static
// initialisation elsewhere.
TCartPreviewRenderer& PreviewRenderer() {
    static TCartPreviewRenderer renderer;
    return renderer;
}

TProductItem* RootOf(TProductItem* product) {
    while (product && product->Parent) product = product->Parent;
    return product;
}

}  // namespace

// The 64-bit parameter lets an oversized number be clamped before it is narrowed: 5000000000
// becomes 999 and 0 becomes 1.
int32_t BoundedPrintQuantity(int64_t quantity) {
    return static_cast<int32_t>(std::clamp<int64_t>(quantity, kMinLineQuantity, kMaxPrintLineQuantity));
}

int32_t BoundedItemQuantity(int64_t quantity) {
    return static_cast<int32_t>(std::clamp<int64_t>(quantity, kMinLineQuantity, kMaxLineQuantity));
}

void SetCartPreviewRenderer(TCartPreviewRenderer renderer) { PreviewRenderer() = std::move(renderer); }

// ---- TCartItemData -----------------------------------------------------------------------

TCartItemData::TCartItemData() : itemId_(++lastItemId) {
    TCartItemLine line;
    line.Quantity = 1;
    Lines.push_back(line);
}

TCartItemData::~TCartItemData() {
    FreeRowFrame();
    Preview.reset();
}

const QImage* TCartItemData::GetPreview() { return Preview.get(); }

float TCartItemData::GetTotalPrice() const {
    float total = 0;
    for (const TCartItemLine& line : Lines) {
        if (!line.Product) continue;
        // The product is taken wider, the running sum is kept in single precision.
        total = static_cast<float>(static_cast<double>(total) +
                                   static_cast<double>(line.Quantity) * static_cast<double>(line.UnitPrice));
    }
    return total;
}

// A negative count is raised to 0 first, since converted to size_t it would ask for an enormous
// vector.
void TCartItemData::SetLineCount(int count) { Lines.resize(static_cast<size_t>(std::max(count, 0))); }

void TCartItemData::SetProductItem(TProductItem* product) {
    // A line created here has quantity 0, unlike the constructor's first line, which has 1.
    if (Lines.empty()) Lines.resize(1);
    Lines[0].Product = product;
    TProductItem* root = RootOf(product);
    GroupId = root ? root->GetFullId() : std::string();
}

// Passing the row that is already attached must not free it: the parameter would delete the
// control on return while the member still pointed to it.
void TCartItemData::SetRowFrame(std::unique_ptr<TCartRowControl> row) {
    if (row.get() == rowFrame_.get()) {
        row.release();  // already ours
        return;
    }
    FreeRowFrame();
    rowFrame_ = std::move(row);
}

// The member is emptied before the control is destroyed, so code reached from the control's
// destructor finds no row, and a nested call does nothing.
void TCartItemData::FreeRowFrame() {
    std::unique_ptr<TCartRowControl> row = std::move(rowFrame_);
    row.reset();
}

// ---- TPrintCartItemData ------------------------------------------------------------------

TPrintCartItemData::TPrintCartItemData() : pictureDef_(std::make_unique<TPictureDef>(this)) {}

TPrintCartItemData::~TPrintCartItemData() { pictureDef_.reset(); }

void TPrintCartItemData::SaveTo(XMLNode node, const std::string& folder, int64_t& total, bool option,
                                uint8_t flags) {
    try {
        pictureDef_->SaveTo(node, folder, total, option, flags);
    } catch (const std::exception& e) {
        throw EUVOException::CreateFromException(e, "UVOProdCls_2_0.TPrintCartItemData.SaveTo");
    }
}

// ---- TProductCartItemData ----------------------------------------------------------------

TProductCartItemData::TProductCartItemData(TProductItem* product) { SetProduct(product); }

TProductCartItemData::~TProductCartItemData() {
    // Runs while the page design still exists; the design is released afterwards.
    ForgetCartItem(this);
    pageDef_.reset();
}

bool TProductCartItemData::IsIncomplete() const {
    if (!pageDef_) return false;
    for (const auto& print : pageDef_->Prints)
        for (const auto& picture : print->Pictures)
            if (!picture->Photo->HasFile) return true;
    return false;
}

void TProductCartItemData::SetProduct(TProductItem* product) {
    TProductItem* leaf = product ? product->GetDefaultLeaf() : nullptr;
    if (!leaf) return;
    SetProductItem(leaf);
    const TProductPageDef* conf = nullptr;
    // Climbs from the leaf towards the root and takes the nearest design, so a variant's own
    // design wins over its parent's.
    for (const TProductItem* node = leaf; node && !conf; node = node->Parent) conf = node->ConfPage.get();
    // Two designs tagged 7 count as the same layout, but two tagged 0 do not, because 0 would
    // otherwise match unrelated designs.
    if (pageDef_ && conf && pageDef_->Tag == conf->Tag && conf->Tag > 0) return;  // the same layout
    auto page = std::make_unique<TProductPageDef>(nullptr);
    if (conf) {
        page->Assign(*conf);
        // The pictures must move across before the assignment below destroys the old design.
        if (pageDef_) TransferPhotosToPageDef(*pageDef_, *page);
    }
    pageDef_ = std::move(page);
}

// ---- TPhotoBookRefCartItemData -----------------------------------------------------------

TPhotoBookRefCartItemData::~TPhotoBookRefCartItemData() { ForgetCartItem(this); }

const QImage* TPhotoBookRefCartItemData::GetPreview() {
    // Size stays -1 unless both size and time could be read, so one test covers an empty name, a
    // missing file and a failed query.
    TStamp stamp;
    stamp.File = BookFile;
    std::error_code ec;
    if (!BookFile.empty()) {
        const fs::path file(platform::files::FromDataPath(BookFile));
        const auto size = fs::file_size(file, ec);
        if (!ec) {
            const auto time = fs::last_write_time(file, ec);
            if (!ec) {
                stamp.Size = static_cast<int64_t>(size);
                stamp.Time = static_cast<int64_t>(time.time_since_epoch().count());
            }
        }
    }
    if (stamp.Size < 0) {
        // No file (any more): no preview.
        Preview.reset();
        previewMade_ = false;
        return nullptr;
    }
    // The kept result may be null: a book that failed to draw is not parsed again until its stamp
    // changes.
    if (previewMade_ && stamp == previewStamp_) return Preview.get();

    Preview.reset();
    const TCartPreviewRenderer& render = PreviewRenderer();
    if (!render) return nullptr;  // nothing can draw yet; asked again next time
    // Recorded before the attempt, so the early returns and the catch below also count as made.
    previewStamp_ = stamp;
    previewMade_ = true;
    try {
        XMLDocument doc = ReadXMLDocument(platform::files::FromDataPath(BookFile));
        XMLNode book = doc.DocumentElement();
        if (!book || book.Name() != "photobook_def") return nullptr;
        XMLNode cover = book.ChildElement("page_def");
        if (!cover) return nullptr;
        std::string folder = GetDocFilesFolder(BookFile);
        if (!fs::is_directory(folder, ec)) folder.clear();
        auto page = std::make_unique<TPageDef>(nullptr);
        page->LoadFrom(cover, folder, kDefVersion10);
        const double pageWidth = page->GetClientWidth();
        const double pageHeight = page->GetClientHeight();
        // Written as negated comparisons so that NaN is rejected along with zero and negative
        // sizes.
        if (!(pageWidth > 0) || !(pageHeight > 0)) return nullptr;
        // A spread of 400 by 200 gives 150 * 400 / 200 = 300 pixels, drawn at a scale of 300 / 400
        // = 0.75.
        const int64_t width = Round(kBookPreviewHeight * pageWidth / pageHeight);
        // Below 2 pixels the half cover would have no width; the upper limit bounds the memory an
        // extreme page ratio can demand.
        if (width < 2 || width > 100000) return nullptr;
        QImage spread(static_cast<int>(width), kBookPreviewHeight, QImage::Format_RGB888);
        spread.fill(Qt::white);
        render(*page, spread, static_cast<double>(width) / pageWidth);
        // The renderer gets the image by reference and may leave it in another format, while the
        // preview is promised as 24-bit.
        if (spread.format() != QImage::Format_RGB888) spread = spread.convertToFormat(QImage::Format_RGB888);
        // Integer division drops the last column of an odd width: 301 gives 150, and columns 150
        // to 299 are copied.
        const int half = static_cast<int>(width / 2);
        // The cover spread shows the back on the left and the front on the right.
        Preview = std::make_unique<QImage>(spread.copy(half, 0, half, kBookPreviewHeight));
    } catch (const std::exception&) {
        Preview.reset();  // an unreadable or undrawable book has no preview
    }
    return Preview.get();
}

bool TPhotoBookRefCartItemData::SaveTo(XMLNode node) const {
    node.SetAttribute("filename", FileNameToText(BookFile));
    node.SetAttribute("pagecount", std::to_string(PageCount));
    return true;
}

bool TPhotoBookRefCartItemData::LoadFrom(const XMLNode& node) {
    BookFile = platform::files::FromDataPath(FileNameFromText(node.Attribute("filename").value_or("")));
    const std::optional<std::string> pages = node.Attribute("pagecount");
    // A negative count becomes 0. When the conversion raises, the book file has already been
    // replaced but the product has not.
    PageCount = std::max(pages ? StrToInt(*pages) : 0, 0);
    SetProductItem(GetBookVariantForPageCount(GetProductItem(), PageCount));
    return GetProductItem() != nullptr;
}
