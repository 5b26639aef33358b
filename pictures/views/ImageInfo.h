#pragma once
// The items of the thumbnail grid: one TImageInfo per cell, the owning list in
// grid order, and the selection list that tells its owner about changes, at
// most once per update bracket and not at all when the same files end up
// selected.
#include <QImage>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class TAbstractImage;
class TImageView;

// A cell of the grid (column, row); (-1, -1) is none.
struct TGridCell {
    int32_t Col = -1;
    int32_t Row = -1;
    bool Valid() const { return Col >= 0 && Row >= 0; }
    bool operator==(const TGridCell&) const = default;
};

class TImageInfo {
public:
    bool DrawFocused = false;    // the cell had the focus when it was last drawn
    bool Selected = false;       // kept by the selection list
    TImageView* View = nullptr;  // set at each draw
    QRect PictureRect;           // the picture inside the cell, relative to the cell's top-left corner
    QRect CellRect;              // the cell in client coordinates, as last drawn
    bool BitmapArrived = false;  // the exact-size thumbnail was reported as cached
    TAbstractImage* Image = nullptr;  // not owned
    float CenterX = 0, CenterY = 0;   // centre of the drawn picture, client coordinates
    int32_t Row = 0, Col = 0;         // set at each draw
    std::string Caption;  // text under the picture: the file name without folder
    std::string Hint;     // the full file name, or what the hint event sets
    bool Painted = false;  // drawn in the latest paint pass (visible)
    int32_t DrawX = 0, DrawY = 0, DrawW = 0, DrawH = 0;  // the picture in client coordinates
    int32_t Tag = 0;       // generation tag of the item's thumbnail requests

    // The file name, empty without a picture.
    const std::string& FileName() const;
    // Landscape: wider than high (false without a picture).
    bool Landscape() const;

    // --- Drawing state of the view.
    // The picture scaled to the drawn size, kept while the item stays visible so
    // that an unchanged cell is copied rather than scaled again.
    QImage Scaled;
    qint64 ScaledSource = 0;     // cache key of the bitmap Scaled was made from
    bool ScaledQuality = false;  // made with smooth scaling
    // Thumbnail answers that arrived for the size last asked for, and that size;
    // a picture that is answered but still not there could not be decoded. The
    // answers that come between two asks count once: several workers may answer
    // the one decode of a picture that was asked for while it ran.
    int32_t Answers = 0;
    int32_t RequestSize = 0;
    bool AnswerAwaited = false;  // asked since the last answer was counted
    bool Failed = false;      // could not be decoded: drawn as failed until the next load
    int8_t Damaged = -1;      // the file is cut off or broken (-1: not checked yet); drawn with a warning
    std::string DrawnCaption;  // the caption text as last drawn (empty: none)
};

// The items in grid order: the item of cell (Col, Row) is at Row x ColCount + Col.
class TImageInfoList {
public:
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    TImageInfo* Items(int32_t index) const { return items_[static_cast<size_t>(index)].get(); }
    TImageInfo* operator[](int32_t index) const { return Items(index); }
    void Add(std::unique_ptr<TImageInfo> item) { items_.push_back(std::move(item)); }
    void Clear() { items_.clear(); }
    std::vector<std::unique_ptr<TImageInfo>>& Raw() { return items_; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<std::unique_ptr<TImageInfo>> items_;
};

// A list of items that does not own them. With TrackSelection it keeps the
// items' Selected flags and reports changes through OnChange.
class TImageInfoSelectedList {
public:
    explicit TImageInfoSelectedList(bool trackSelection);
    ~TImageInfoSelectedList();
    TImageInfoSelectedList(const TImageInfoSelectedList&) = delete;
    TImageInfoSelectedList& operator=(const TImageInfoSelectedList&) = delete;

    // The index of the item (the existing one when it is listed already).
    int32_t Add(TImageInfo* item);
    // The index it had, or -1 (null or not listed).
    int32_t Remove(TImageInfo* item);
    void Delete(int32_t index);
    void Clear();
    // Empties the list without touching its items (they may be gone) or telling anyone.
    void Reset();
    bool Contains(TImageInfo* item) const { return members_.count(item) != 0; }
    int32_t IndexOf(TImageInfo* item) const;

    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    TImageInfo* GetItem(int32_t index) const { return items_[static_cast<size_t>(index)]; }
    TImageInfo* operator[](int32_t index) const { return GetItem(index); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    // Brackets nest; the outermost remembers the selected files, and its end
    // reports one change when a change came meanwhile and the files differ.
    void BeginUpdate();
    void EndUpdate();
    int32_t UpdateCount() const { return updateCount_; }
    bool ChangePending() const { return changePending_; }
    // The selected files differ from those at the start of the outermost bracket.
    bool SelectionDiffers() const;
    const std::vector<std::string>& NamesAtUpdate() const { return namesAtUpdate_; }

    bool TrackSelection() const { return trackSelection_; }
    std::function<void(TImageInfoSelectedList* sender)> OnChange;

private:
    void Changed();

    std::vector<TImageInfo*> items_;
    std::unordered_set<TImageInfo*> members_;
    std::vector<std::string> namesAtUpdate_;
    int32_t updateCount_ = 0;
    bool changePending_ = false;
    bool trackSelection_;
};
