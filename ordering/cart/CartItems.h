#pragma once
// The entries of the cart (unit UVOProdCls_2_0, whose name the error places
// quote): one print of one picture, one designed photo product, or one photo
// book held by reference to its file. Every item carries quantity lines, each
// naming a catalogue product with its quantity and unit price.
#include "photobook/ProductDef.h"
#include "photobook/ProductItem.h"
#include "platform/base/Types.h"

#include <QImage>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One graduated price of a print line; the first step carries level 0,
// quantity 0 and the base price.
struct TCartPriceStep {
    int32_t LevelKey = 0;
    int32_t FromQuantity = 0;
    float UnitPrice = 0;
    bool operator==(const TCartPriceStep&) const = default;
};

// The quantities a cart line may hold: every line orders at least one; a print
// line up to what the prints screen's quantity fields take (three digits), a
// product or a book up to what the order page's buttons take. Quantities read
// from a file are brought into these bounds.
constexpr int32_t kMinLineQuantity = 1;
constexpr int32_t kMaxPrintLineQuantity = 999;
constexpr int32_t kMaxLineQuantity = 99;
int32_t BoundedPrintQuantity(int64_t quantity);
int32_t BoundedItemQuantity(int64_t quantity);

struct TCartItemLine {
    int32_t Quantity = 0;
    float UnitPrice = 0;               // 0 until the price calculation sets it
    TProductItem* Product = nullptr;   // the catalogue's, not owned
    std::vector<TCartPriceStep> PriceSteps;
    bool Graduated = false;            // the price steps apply to this line
    bool SortPureCheaper = false;      // a sort-pure order would be cheaper
};
using TCartItemLines = std::vector<TCartItemLine>;

// A control of the order screens that a cart object owns without knowing its
// widget (an order-list row, a summary row): destroying the handle frees the
// control. The destructor must not throw.
class TCartRowControl {
public:
    virtual ~TCartRowControl() = default;
    // The control's window handle, the row value that message 1127 carries; 0 for none.
    virtual platform::WindowHandle GetHandle() const { return 0; }
};

// The base of every cart item. It is a definition owner so that a print's
// picture field can name its item as owner.
class TCartItemData : public TDefObject {
public:
    // One line of quantity 1 and unit price 0, without product.
    TCartItemData();
    ~TCartItemData() override;
    TCartItemData(const TCartItemData&) = delete;
    TCartItemData& operator=(const TCartItemData&) = delete;
    const char* ClassName() const override { return "TCartItemData"; }

    // The preview picture, null when there is none.
    virtual const QImage* GetPreview();
    // Quantity times unit price over the lines, the running sum rounded to
    // single precision after every addition. Lines without product count nothing.
    virtual float GetTotalPrice() const;
    virtual bool IsIncomplete() const { return false; }

    int GetLineCount() const { return static_cast<int>(Lines.size()); }
    // New lines are empty: quantity 0, price 0, no product.
    void SetLineCount(int count);
    // Line 0's product; the group id becomes the full id of the product's root.
    void SetProductItem(TProductItem* product);
    TProductItem* GetProductItem() const { return Lines.empty() ? nullptr : Lines[0].Product; }

    // The row that shows the item in the order list; the item owns it once attached.
    TCartRowControl* GetRowFrame() const { return rowFrame_.get(); }
    void SetRowFrame(std::unique_ptr<TCartRowControl> row);
    // Frees the row (a failure of that is ignored) and clears the reference.
    void FreeRowFrame();
    // Hands the row back without freeing it: for a row that is being freed by its own list.
    std::unique_ptr<TCartRowControl> ReleaseRowFrame() { return std::move(rowFrame_); }

    // The number that names the item in messages (1124 carries it); never 0, never reused.
    int64_t GetItemId() const { return itemId_; }

    TCartItemLines Lines;
    bool SaveInAlbum = false;
    std::string GroupId;              // full id of the root of line 0's product
    std::unique_ptr<QImage> Preview;  // owned; 24-bit

private:
    int64_t itemId_;
    std::unique_ptr<TCartRowControl> rowFrame_;
};

// One print of one picture in one or more print formats (one line per format).
class TPrintCartItemData : public TCartItemData {
public:
    TPrintCartItemData();
    ~TPrintCartItemData() override;
    const char* ClassName() const override { return "TPrintCartItemData"; }

    TPictureDef* GetPictureDef() const { return pictureDef_.get(); }
    // Always 1, whatever the picture definition holds.
    int GetPictureCount() const { return 1; }
    // The picture definition into the cart file's item element (attributes on
    // node, the photo as its child), copying the picture into folder as flags
    // say. Failures raise with "UVOProdCls_2_0.TPrintCartItemData.SaveTo".
    void SaveTo(XMLNode node, const std::string& folder, int64_t& total, bool option, uint8_t flags);

    bool BorderOption = false;  // kept only for the border products
    bool Ratio23 = false;       // the product's "ratio" is "2-3"
    bool Ratio34 = false;       // the product's "ratio" is "3-4"
    bool ResetRatios = false;   // when set, both ratio flags are cleared

private:
    std::unique_ptr<TPictureDef> pictureDef_;
};

// A designed photo product: the product's page design filled with pictures.
class TProductCartItemData : public TCartItemData {
public:
    explicit TProductCartItemData(TProductItem* product);
    ~TProductCartItemData() override;
    const char* ClassName() const override { return "TProductCartItemData"; }

    // True when some picture field of the design has no picture file; text fields do not count.
    bool IsIncomplete() const override;
    // Moves the item to the product's default leaf. A design whose page tag is
    // positive and equal to the new product's design tag stays as it is (the
    // same layout); otherwise the new product's design replaces it and takes
    // over the pictures placed in the old one. A null product changes nothing.
    void SetProduct(TProductItem* product);

    TProductPageDef* GetPageDef() const { return pageDef_.get(); }
    // Takes a design (the cart file's reader, the designer); the old one is freed.
    void SetPageDef(std::unique_ptr<TProductPageDef> page) { pageDef_ = std::move(page); }

private:
    std::unique_ptr<TProductPageDef> pageDef_;
};

// A photo book in the cart: a reference to its book file.
class TPhotoBookRefCartItemData : public TCartItemData {
public:
    TPhotoBookRefCartItemData() = default;
    ~TPhotoBookRefCartItemData() override;
    const char* ClassName() const override { return "TPhotoBookRefCartItemData"; }

    // The front cover, 150 pixels high: the right half of the book's first
    // page definition drawn at that height. Null without a book file or when the
    // file cannot be read or drawn; nothing is raised. The picture is kept until
    // the book file's name, size or modification time changes.
    const QImage* GetPreview() override;
    // "filename" and "pagecount", in this order.
    bool SaveTo(XMLNode node) const;
    // Reads "filename" and "pagecount" (absent: empty, 0; a page count that is
    // no integer raises EConvertError), then moves line 0 to the book variant that
    // fits the page count. True when the item then has a product.
    bool LoadFrom(const XMLNode& node);

    std::string BookFile;  // full path of the book file
    int32_t PageCount = 0;

private:
    // What the preview was made from.
    struct TStamp {
        std::string File;
        int64_t Size = -1;
        int64_t Time = 0;
        bool operator==(const TStamp&) const = default;
    };
    TStamp previewStamp_;
    bool previewMade_ = false;
};

// Draws a page definition into target (24-bit, already sized) at scale pixels
// per millimetre: the render engine's part in the book preview. Without one
// installed, books have no preview.
using TCartPreviewRenderer = std::function<void(const TPageDef& page, QImage& target, double scale)>;
void SetCartPreviewRenderer(TCartPreviewRenderer renderer);

// The preview's height in pixels.
constexpr int kBookPreviewHeight = 150;
