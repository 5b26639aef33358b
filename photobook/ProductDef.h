#pragma once
// The product definition model: every designable product is a tree of
// definition elements. A book holds pages, a page prints, a print picture and
// text fields; every area owns one picture placement.
//
// Lengths are millimetres; an element's centre is measured from its owner's
// top-left corner (x right, y down) and its size is unrotated. Angles are
// radians in [-pi, pi), counter-clockwise on screen.
#include "core/Alignment.h"
#include "photobook/DefTypes.h"
#include "photobook/PictureSource.h"
#include "platform/base/Error.h"
#include "platform/xml/Xml.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TSizeDef;
class TAreaDef;
class TGraphicDef;
class TPictureDef;
class TLabelDef;
class TPhotoDef;
class TPrintDef;
class TPageDef;
class TPhotoBookDef;
struct TFileUsageEntry;

// An element of a definition's XML (the data-file DOM).
using XMLNode = platform::xml::Node;

// The persistent base of the model: elements and the book are copied by Assign.
class TDefObject {
public:
    virtual ~TDefObject() = default;
    // Refuses a source it cannot copy (EConvertError).
    virtual void Assign(const TDefObject& source);
    virtual const char* ClassName() const { return "TDefObject"; }
};

// Change kinds: 0 moves, reads, copies and text changes; 1 size, rotation and
// picture changes (the designer drops its render cache only on 1).
constexpr uint8_t ckMove = 0;
constexpr uint8_t ckSize = 1;
using TDefChangeEvent = std::function<void(TSizeDef* sender, uint8_t kind)>;
using TDefListEvent = std::function<void(TDefObject* sender, int index)>;

// Handle codes of MoveResize, shared with the designer's edit frame.
constexpr int hcNone = 0;
constexpr int hcOutside = 1;
constexpr int hcElement = 2;
constexpr int hcPan = 3;  // the picture inside the area
constexpr int hcBodyLeft = 4;  // 4 to 7: the bands of the edit frame, moving the element
constexpr int hcBodyRight = 5;
constexpr int hcBodyTop = 6;
constexpr int hcBodyBottom = 7;
constexpr int hcTopLeft = 8;
constexpr int hcTopRight = 9;
constexpr int hcBottomLeft = 10;
constexpr int hcBottomRight = 11;
constexpr int hcLeft = 12;
constexpr int hcRight = 13;
constexpr int hcTop = 14;
constexpr int hcBottom = 15;
constexpr int hcRotate = 16;

// Tag bits of pages, prints and document elements.
constexpr int32_t tagLeftSide = 1;
constexpr int32_t tagRightSide = 2;
constexpr int32_t tagDoublePage = 4;
constexpr int32_t tagPageNumber = 256;
constexpr int32_t tagDocumentMask = 65280;

// Placement of a picture in its area; applied when a picture is set or read,
// derived again from the geometry when it is written.
enum TPosAlign : uint8_t {
    paNone = 0,
    paFree = 1,
    paOutside = 2,         // covers the area
    paInside = 3,          // lies inside the area
    paOutsideFit = 4,      // covers, flush on one axis
    paInsideFit = 5,       // inside, flush on one axis
    paOutsideDefault = 6,  // covers, flush on one axis, centred
    paInsideDefault = 7,   // inside, flush on one axis, centred
    paExact = 8,           // fills the area, aspect ratio ignored
    paAdaptPicture = 9,    // the area takes the picture's aspect ratio
    paDefault = 10         // the book's default, resolved when a picture is set
};

// Unit-level switches, set once at start-up from the settings.
bool GetPBCanRotate();
void SetPBCanRotate(bool value);
bool GetPBPreventOverlapp();
void SetPBPreventOverlapp(bool value);
extern int32_t PBMaxTextLength;     // "pb_max_text_length"
extern bool PBEnableCp1252Charset;  // "enable_cp1252_charset"
// The application's print-quality rating: (printed width mm, height mm,
// resolution factor, pixel width, pixel height, levels) -> 0 best .. levels-1.
using TPrintQualityRating = std::function<int(int64_t, int64_t, double, int32_t, int32_t, int)>;
extern TPrintQualityRating PBPrintQualityRating;
// The application's progress notification (a fraction from 0 to 1) for long
// reads and writes of books; unset, nothing is reported.
extern std::function<void(double fraction)> PBNotifyProgress;
// Set while a save writes into a document's picture folder: told the name of
// every file the save is about to make there, before the file is made.
extern std::function<void(const std::string& fileName)> PBNoteNewFile;

// The picture copies one save makes, by the file copied and the folder copied into: a
// picture used on several pages is copied (or counted) once per save. While one lives,
// saves on its thread share it; the save of a book or a cart opens one around its work.
class TSaveCopies {
public:
    TSaveCopies();
    ~TSaveCopies();
    TSaveCopies(const TSaveCopies&) = delete;
    TSaveCopies& operator=(const TSaveCopies&) = delete;
    // The one open on this thread, or null.
    static TSaveCopies* Current();
    // The copy made of source in folder ("" when it was only counted); null when none yet.
    const std::string* Find(const std::string& source, const std::string& folder) const;
    void Note(const std::string& source, const std::string& folder, const std::string& copy);

private:
    static std::string Key(const std::string& source, const std::string& folder);
    std::map<std::string, std::string> copies_;
    TSaveCopies* previous_ = nullptr;
};

// Save flags: write the picture files (without it a save only counts bytes);
// render each picture field's visible part instead of copying its file.
constexpr uint8_t sfWriteFiles = 1;
constexpr uint8_t sfRender = 4;
// Versions are kept as round(version x 10000): 1.0 is 10000.
constexpr int64_t kDefVersion10 = 10000;

// An owning list of definition elements; removing an item frees it.
template <class T>
class TDefList {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    T* GetItem(int index) const { return items_.at(static_cast<size_t>(index)).get(); }
    T* operator[](int index) const { return GetItem(index); }
    int Add(std::unique_ptr<T> item) {
        items_.push_back(std::move(item));
        return Count() - 1;
    }
    void Insert(int index, std::unique_ptr<T> item) {
        items_.insert(items_.begin() + index, std::move(item));
    }
    void Delete(int index) { items_.erase(items_.begin() + index); }
    std::unique_ptr<T> Extract(int index) {
        auto item = std::move(items_.at(static_cast<size_t>(index)));
        items_.erase(items_.begin() + index);
        return item;
    }
    int IndexOf(const T* item) const {
        for (size_t i = 0; i < items_.size(); ++i)
            if (items_[i].get() == item) return static_cast<int>(i);
        return -1;
    }
    void Clear() { items_.clear(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<std::unique_ptr<T>> items_;
};

using TPictureDefList = TDefList<TPictureDef>;
using TLabelDefList = TDefList<TLabelDef>;
using TPrintDefList = TDefList<TPrintDef>;
using TPageDefList = TDefList<TPageDef>;

// What all elements share: position, size, tag and change notification.
class TSizeDef : public TDefObject {
public:
    explicit TSizeDef(TDefObject* owner);
    const char* ClassName() const override { return "TSizeDef"; }
    // A new element of this element's own class (copies keep subclasses).
    virtual std::unique_ptr<TSizeDef> CreateNew(TDefObject* owner) const;

    virtual double GetClientHCenter() const { return ClientHCenter; }
    virtual double GetClientVCenter() const { return ClientVCenter; }
    virtual double GetClientWidth() const { return ClientHSize; }
    virtual double GetClientHeight() const { return ClientVSize; }
    virtual void SetOnChange(TDefChangeEvent handler);
    void Changed();  // OnChange(self, 1)
    virtual TDoublePoint MapToLocal(TDoublePoint p) const { return p; }
    virtual TDoublePoint MapToClient(TDoublePoint p) const { return p; }
    virtual bool HasPicture() const { return false; }
    virtual TSizeDef* FindProblem(int kind) { return nullptr; }

    // XML: `node` is this element's own node. ReadXML reads the attributes and
    // passes the element's version on; LoadFrom reads the element with its
    // children, finding bare picture names in `folder`.
    virtual void ReadXML(const XMLNode& node, int64_t& version);
    virtual void WriteXML(XMLNode node, bool writeVersion) const;
    virtual void InternalSaveTo(XMLNode node, const std::string& folder, int64_t& total, bool writeVersion,
                                bool onlyTemp, uint8_t flags);
    virtual void LoadFrom(const XMLNode& node, const std::string& folder, int64_t version);
    // Writes this element as the top of a save (with "version").
    void SaveTo(XMLNode node, const std::string& folder, int64_t& total, bool onlyTemp, uint8_t flags);

    // Setters fire only on a change: centres Kind 0, sizes Kind 1.
    void SetClientHCenter(double value);
    void SetClientVCenter(double value);
    void SetClientHSize(double value);
    void SetClientVSize(double value);
    double GetClientLeft() const { return GetClientHCenter() - GetClientWidth() / 2; }
    double GetClientTop() const { return GetClientVCenter() - GetClientHeight() / 2; }

    void Assign(const TDefObject& source) override;
    TPhotoBookDef* GetPhotoBook() const;
    TPageDef* GetPageDef() const;

    TDefObject* Owner;  // not owned, never saved
    double ClientHCenter = 0;
    double ClientVCenter = 0;
    double ClientHSize = 0;
    double ClientVSize = 0;
    int32_t Tag = 0;
    std::string TagString;
    bool FixedPos = false;
    TDefChangeEvent OnChange;

protected:
    void DoChange(uint8_t kind) {
        if (OnChange) OnChange(this, kind);
    }
};

// The element's bounding box in its owner's frame, and its own rectangle.
TDoubleRect GetClientRect(const TSizeDef& element);
TDoubleRect GetOwnRect(const TSizeDef& element);

// An element with a picture placement (prints, pages, fields).
class TAreaDef : public TSizeDef {
public:
    explicit TAreaDef(TDefObject* owner);
    ~TAreaDef() override;
    const char* ClassName() const override { return "TAreaDef"; }
    std::unique_ptr<TSizeDef> CreateNew(TDefObject* owner) const override;

    void Assign(const TDefObject& source) override;
    void SetOnChange(TDefChangeEvent handler) override;
    virtual int GetIndex() const { return -1; }
    virtual void ClearPicture();
    virtual void DetachEvents();
    bool HasPicture() const override;
    // DX, DY: the pointer's movement in the owner's frame, rewritten to the
    // movement applied; X, Y: the pointer's position (rotation only).
    virtual void MoveResize(double& dx, double& dy, double x, double y, int handle);
    // The visible part of the picture in the area's own frame.
    bool GetVisiblePhotoRect(TDoubleRect& rect) const;
    void AddFileUsage(const TFileUsageEntry& entry) const;
    // Cuts the part of the picture the area shows, reduced to `resolution`
    // pixels per mm (0 or less: 1000), into a JPEG (or JPEG 2000 with a JPEG
    // preview). Without `write` it only computes. Centre and width of the
    // visible part (area client frame, mm); `estimate` grows by the work done;
    // `fraction` is the share of the picture's pixels the file keeps. False
    // when there is nothing to extract.
    bool ExtractPictureTo(const std::string& fileName, bool asJP2, double resolution, double& centreX,
                          double& centreY, double& width, double& estimate, float& fraction, bool write,
                          int digits);

    void ReadXML(const XMLNode& node, int64_t& version) override;
    void WriteXML(XMLNode node, bool writeVersion) const override;

    bool Fixed = false;
    std::unique_ptr<TPhotoDef> Photo;
};

// An area that can be rotated: the base of picture and text fields.
class TGraphicDef : public TAreaDef {
public:
    explicit TGraphicDef(TDefObject* owner);
    const char* ClassName() const override { return "TGraphicDef"; }
    std::unique_ptr<TSizeDef> CreateNew(TDefObject* owner) const override;

    void Assign(const TDefObject& source) override;
    double GetAngle() const { return Angle; }
    void SetAngle(double radians);
    double GetClientWidth() const override;
    double GetClientHeight() const override;
    TDoublePoint MapToClient(TDoublePoint p) const override;
    TDoublePoint MapToLocal(TDoublePoint p) const override;
    // A movement of the owner's frame in the element's own axes.
    TDoublePoint RotateToLocal(TDoublePoint v) const;
    double CosAngle() const { return static_cast<double>(cos_); }
    double SinAngle() const { return static_cast<double>(sin_); }
    TPrintDef* GetPrintDef() const;
    bool IsOnCollagePage() const;
    bool IntersectsPrint() const;
    TSizeDef* FindProblem(int kind) override;
    void MoveResize(double& dx, double& dy, double x, double y, int handle) override;
    // Shrinks the area to the picture's aspect ratio, then covers it centred.
    void AdaptToPhoto();
    void ReadXML(const XMLNode& node, int64_t& version) override;
    void WriteXML(XMLNode node, bool writeVersion) const override;
    void InternalSaveTo(XMLNode node, const std::string& folder, int64_t& total, bool writeVersion, bool onlyTemp,
                        uint8_t flags) override;
    void LoadFrom(const XMLNode& node, const std::string& folder, int64_t version) override;

    bool Generated = false;  // stamped from the book's document elements

protected:
    virtual double MinWidth() const { return 20; }
    virtual double MinHeight() const { return 20; }
    virtual void AfterMoveResize() {}
    // Children written after the field's photo (a text field's font and text).
    virtual void WriteXMLContent(XMLNode node) const {}

private:
    void FollowPhotoHorizontally(double x);
    void FollowPhotoVertically(double y);

    double Angle = 0;
    long double cos_ = 1;
    long double sin_ = 0;
};

// A picture field; its picture is the area's photo.
class TPictureDef : public TGraphicDef {
public:
    explicit TPictureDef(TDefObject* owner) : TGraphicDef(owner) {}
    const char* ClassName() const override { return "TPictureDef"; }
    std::unique_ptr<TSizeDef> CreateNew(TDefObject* owner) const override;
    int GetIndex() const override;
};

// The font of a text field; changes go to OnChange.
class TDefFont {
public:
    static constexpr uint8_t fsBold = 1;
    static constexpr uint8_t fsItalic = 2;
    static constexpr uint8_t fsUnderline = 4;
    static constexpr uint8_t fsStrikeOut = 8;

    const std::string& GetName() const { return name_; }
    int32_t GetSize() const { return size_; }  // points
    TColor GetColor() const { return color_; }
    uint8_t GetStyle() const { return style_; }
    void SetName(const std::string& value);
    void SetSize(int32_t value);
    void SetColor(TColor value);
    void SetStyle(uint8_t value);
    void Assign(const TDefFont& source);  // one change for the whole copy

    std::function<void()> OnChange;

private:
    void Fire() {
        if (OnChange) OnChange();
    }
    std::string name_ = "Arial";
    int32_t size_ = 12;
    TColor color_ = 0;  // black
    uint8_t style_ = 0;
};

// A list of texts that reports every change.
class TDefStrings {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    const std::string& operator[](int index) const { return items_.at(static_cast<size_t>(index)); }
    const std::vector<std::string>& Items() const { return items_; }
    void Add(const std::string& text);
    void Clear();
    void SetItems(std::vector<std::string> items);  // one change
    // The texts joined with line breaks, each line followed by one.
    std::string Text() const;
    std::function<void()> OnChange;

private:
    std::vector<std::string> items_;
};

// A text field: the user's paragraphs and the lines they are broken into.
class TLabelDef : public TGraphicDef {
public:
    explicit TLabelDef(TDefObject* owner);
    ~TLabelDef() override;
    const char* ClassName() const override { return "TLabelDef"; }
    std::unique_ptr<TSizeDef> CreateNew(TDefObject* owner) const override;

    void Assign(const TDefObject& source) override;
    void TextChanged();
    void SetAlignment(TAlignment value);
    TAlignment GetAlignment() const { return Alignment; }
    void SetWordWrap(bool value);
    bool GetWordWrap() const { return WordWrap; }
    bool HasPicture() const override;
    TSizeDef* FindProblem(int kind) override;
    int GetIndex() const override;
    void ClearPicture() override;
    double GetLineHeight() const;
    int GetMaxLines() const;
    // Where line `index` starts, in the client frame.
    TDoublePoint GetLineAnchor(int index) const;
    void UpdateLines();
    void ReadXML(const XMLNode& node, int64_t& version) override;
    void WriteXML(XMLNode node, bool writeVersion) const override;

    TDefStrings Paragraphs;
    std::vector<std::string> Lines;  // computed, written but never read back
    bool Overflow = false;
    TDefFont Font;
    bool Updating = false;

    // Direct writes, used by the reader (no event, no measuring).
    TAlignment Alignment = taLeftJustify;
    bool WordWrap = true;

protected:
    double MinWidth() const override { return 25; }
    double MinHeight() const override { return 5; }
    void AfterMoveResize() override { UpdateLines(); }
    void WriteXMLContent(XMLNode node) const override;
};

// Replaces "{lPageNo}" and "{rPageNo}" by the numbers of the print's page sides.
std::string ReplacePageNumbers(const TPrintDef* print, const std::string& text);

// The picture placement of an area: the picture file and the rectangle it
// occupies in the area's own frame (origin at the area's top-left corner).
class TPhotoDef : public TSizeDef {
public:
    explicit TPhotoDef(TDefObject* owner);
    ~TPhotoDef() override;
    const char* ClassName() const override { return "TPhotoDef"; }
    std::unique_ptr<TSizeDef> CreateNew(TDefObject* owner) const override;

    // The arguments of SetPhoto by name, so that no caller can mix them up.
    struct TPhotoSource {
        std::string FileName;
        std::string OriginalFileName;
        bool IsTemp = false;
        std::string UneditedFileName;  // what a reset restores, for a temporary edit
        TPosAlign PosAlign = paOutsideDefault;
    };

    TAreaDef* GetArea() const;
    void Assign(const TDefObject& source) override;
    void SetPhoto(const TPhotoSource& source);
    // Size and dimensions of the file; true when they could be read from it as a picture.
    bool ReadPictureInfo(const std::string& fileName);
    bool ReleaseTemp();
    bool HasPicture() const override { return !FileName.empty() && HasFile; }
    double GetClientHCenter() const override;
    double GetClientVCenter() const override;
    double GetClientWidth() const override;
    double GetClientHeight() const override;
    TSizeDef* FindProblem(int kind) override;
    bool GetDragFlag() const { return true; }
    int GetRatioFormat() const;
    // The picture reduced to cover size pixels on its longer side, decoded at
    // once when the picture source has it not at hand; null without a picture.
    QImage GetBitmap(int32_t size) const;
    // For the photo of a picture field: what the picture source has at hand,
    // else null while a forced request tells the requester when it is there.
    // Any other photo: GetBitmap.
    QImage GetAreaBitmap(int32_t size, const TPictureRequest& request) const;

    void ApplyPosAlign(TPosAlign mode);
    TPosAlign GetPosAlign() const;
    double GetZoomFactor(TPosAlign mode, double f) const;
    void Zoom(TDoublePoint point, TPosAlign mode, double f);
    double GetPanX(TPosAlign mode, double dx) const;
    double GetPanY(TPosAlign mode, double dy) const;
    void Pan(TPosAlign mode, double dx, double dy);
    void PanBy(TDoublePoint p, TPosAlign mode) { Pan(mode, p.x, p.y); }
    bool CanMoveLeft(TPosAlign mode) const;
    bool CanMoveRight(TPosAlign mode) const;
    bool CanMoveUp(TPosAlign mode) const;
    bool CanMoveDown(TPosAlign mode) const;
    bool CanZoomIn(TPosAlign mode) const;
    bool CanZoomOut(TPosAlign mode) const;

    void ReadXML(const XMLNode& node, int64_t& version) override;
    void WriteXML(XMLNode node, bool writeVersion) const override { WriteXMLTo(node, "", writeVersion); }
    // A picture lying in `folder` is written by its bare name; with a folder
    // given, a photo without a picture writes nothing.
    void WriteXMLTo(XMLNode node, const std::string& folder, bool writeVersion) const;
    void InternalSaveTo(XMLNode node, const std::string& folder, int64_t& total, bool writeVersion, bool onlyTemp,
                        uint8_t flags) override;
    void LoadFrom(const XMLNode& node, const std::string& folder, int64_t version) override;
    // Copies (or renders) the picture into folder for a save; false when a copy failed,
    // with what kept it from being written in failure. A picture file that is gone is
    // not copied: the photo keeps its name.
    bool CopyPicture(const std::string& folder, int64_t& total, bool onlyTemp, uint8_t flags,
                     platform::FileFailure* failure = nullptr);
    std::string MakeUniqueName(const std::string& folder) const;

    bool HasFile = false;
    std::string FileName;  // absolute in memory
    int64_t FileSize = 0;
    std::string OriginalFileName;
    std::string UneditedFileName;
    int32_t PixelWidth = 0;
    int32_t PixelHeight = 0;
    bool IsTemp = false;
};

// One printed sheet or one side of a spread: picture and text fields on a
// background (the print's own photo).
class TPrintDef : public TAreaDef {
public:
    explicit TPrintDef(TDefObject* owner);
    ~TPrintDef() override;
    const char* ClassName() const override { return "TPrintDef"; }
    std::unique_ptr<TSizeDef> CreateNew(TDefObject* owner) const override;

    void Assign(const TDefObject& source) override;
    // The layout without its pictures and texts (the background stays).
    void AssignLayout(const TPrintDef& source);
    // A null picture makes a new field half the print's size in its centre.
    int AddPicture(std::unique_ptr<TPictureDef> picture, int index);
    int AddLabel(std::unique_ptr<TLabelDef> label, int index);
    void DeletePicture(int index);
    void DeleteLabel(int index);
    void ClearPictures();
    void ClearLabels();
    int GetIndex() const override;
    bool IsOnCollagePage() const;
    void ClearPicture() override;
    void DetachEvents() override;
    bool HasPicture() const override;
    TSizeDef* FindProblem(int kind) override;
    void AddFileUsage(const TFileUsageEntry& entry) const;
    void StampDocumentElements();
    void ReadXML(const XMLNode& node, int64_t& version) override;
    void WriteXML(XMLNode node, bool writeVersion) const override;
    void InternalSaveTo(XMLNode node, const std::string& folder, int64_t& total, bool writeVersion, bool onlyTemp,
                        uint8_t flags) override;
    void LoadFrom(const XMLNode& node, const std::string& folder, int64_t version) override;

    TLabelDefList Labels;
    TPictureDefList Pictures;
    TDefListEvent OnPictureAdded;
    TDefListEvent OnLabelAdded;
    TDefListEvent OnPictureDeleted;
    TDefListEvent OnLabelDeleted;
    uint8_t LayoutVariant = 0;  // 0 none, 1 default_symmetric, 2 withtext_symmetric, 3 experimental, 4 relaxed
    bool WizardExclusive = false;
};

// A product page or a book spread: prints on a background.
class TPageDef : public TAreaDef {
public:
    explicit TPageDef(TDefObject* owner);
    ~TPageDef() override;
    const char* ClassName() const override { return "TPageDef"; }
    std::unique_ptr<TSizeDef> CreateNew(TDefObject* owner) const override;

    void Assign(const TDefObject& source) override;
    void AssignLayout(const TPageDef& source);
    int AddPrint(std::unique_ptr<TPrintDef> print, int index);
    void DeletePrint(int index);
    void ClearPrints();
    void StampDocumentElements();
    int GetIndex() const override;
    bool IsCover() const;
    void ClearPicture() override;
    void DetachEvents() override;
    bool HasPicture() const override;
    TSizeDef* FindProblem(int kind) override;
    // Bit 0: a picture of poor print quality; bit 1: text that does not fit.
    int GetProblemState();
    void AddFileUsage(TFileUsageEntry& entry) const;
    // Measures the generated text fields again (their page numbers changed).
    void UpdateGeneratedLabels();
    void ReadXML(const XMLNode& node, int64_t& version) override;
    void WriteXML(XMLNode node, bool writeVersion) const override;
    void InternalSaveTo(XMLNode node, const std::string& folder, int64_t& total, bool writeVersion, bool onlyTemp,
                        uint8_t flags) override;
    void LoadFrom(const XMLNode& node, const std::string& folder, int64_t version) override;

    TPrintDefList Prints;
    bool Collage = false;
    TDefListEvent OnPrintAdded;
    TDefListEvent OnPrintDeleted;
    bool FirstPage = false;  // the cover as read; neither saved nor copied
};

// A photo book: pages (definition 0 is the cover), page limits and the
// document elements stamped onto every page.
class TPhotoBookDef : public TDefObject {
public:
    TPhotoBookDef();
    ~TPhotoBookDef() override;
    const char* ClassName() const override { return "TPhotoBookDef"; }

    void Assign(const TDefObject& source) override;
    int AddPage(std::unique_ptr<TPageDef> page, int index);
    void DeletePage(int index);
    static int PageDefsForPages(int pages) { return (pages + 1) / 2 + 2; }
    static int PagesForPageDefs(int pageDefs) { return 2 * pageDefs - 4; }
    int GetPageCount() const { return PagesForPageDefs(Pages.Count()); }
    int GetMinPageDefs() const { return PageDefsForPages(MinPageCount); }
    int GetMaxPageDefs() const { return PageDefsForPages(MaxPageCount); }
    int32_t GetPageNumberMask() const { return HasPageNumbers ? tagPageNumber : 0; }
    void SetPageLimits(int32_t minCount, int32_t maxCount, bool grow, bool shrink);
    void ApplyPageLimits(bool grow, bool shrink);
    void SetPageCount(int pages);

    // Progress goes from `from` to `to` through PBNotifyProgress when from >= 0 and to > 0.
    void ReadXML(const XMLNode& node, int64_t& version);
    void WriteXML(XMLNode node, bool writeVersion) const;
    void LoadFrom(const XMLNode& node, const std::string& folder, double from, double to, int64_t version);
    void InternalSaveTo(XMLNode node, const std::string& folder, int64_t& total, double from, double to,
                        bool onlyTemp, uint8_t flags);
    void SaveTo(XMLNode node, const std::string& folder, int64_t& total, double from, double to, bool onlyTemp,
                uint8_t flags);

    std::string ProductId;
    TPageDefList Pages;
    std::unique_ptr<TPrintDef> DocumentElements;  // owner nil
    int32_t MinPageCount = 16;
    int32_t MaxPageCount = 100;
    std::function<void(TPhotoBookDef* sender)> OnChange;
    bool HasPageNumbers = false;
    TPosAlign DefaultPosAlign = paNone;  // not saved
};

// Moves the pictures of a product page into a new layout of that page.
void TransferPhotosToPageDef(TPageDef& oldPage, TPageDef& newPage);

// A picture name as a definition stores it, resolved for reading: a
// placeholder expanded, "\\" as folder separator, the stored form of a name
// that is not UTF-8 undone (FileNameFromText); a relative name is found in the
// picture folder and must stay inside it, also through links (neither the
// folder nor anything below it may be one). "" when it cannot name a picture;
// refused, when given, tells whether that was because the name leads outside.
std::string ResolveDefPictureName(const std::string& stored, const std::string& folder, bool* refused = nullptr);
