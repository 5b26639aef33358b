/*
 * Lays pictures out as a grid of cells, scrolls and scales that grid, and answers the thumbnail
 * caches that work for it. LoadImages builds the items, numbers them with tags and restores the
 * selection; layout then derives column and row counts, row heights and a cached geometry, from
 * which hit tests, scroll ranges and cell rectangles are read. A change of size, spacing or scale
 * marks the geometry as changed, and Repaint settles the scroll bars before it asks for a paint
 * event. Moves mark a fast paint as pending, and one timer shared by the views follows with a
 * repaint once they have been still. Code that lets pending messages run must check afterwards
 * that the view still exists.
 */
#include "pictures/views/ImageView.h"

#include "core/StringUtils.h"
#include "core/UVOErrors.h"
#include "pictures/imageserver/AbstractImage.h"
#include "pictures/imageserver/ProgressHook.h"

#include <QApplication>
#include <QCollator>
#include <QLocale>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace {

constexpr const char* kUnit = "ImageView.TImageView.";

// Rounds to the nearest integer; in the default rounding mode halves go to the even neighbour, so
// 2.5 gives 2 and 3.5 gives 4.
int32_t R(double x) { return static_cast<int32_t>(std::nearbyint(x)); }

// How long the view must not have moved before the quality pass.
constexpr int kIdleDelayMs = 100;

// Every live view gets the idle step.
std::vector<TImageView*>& LiveViews() {
    // Created at the first call, so it exists whenever the first view registers itself.
    static std::vector<TImageView*> views;
    return views;
}

QPointer<QTimer>& IdleTimer() {
    // The pointer turns null when the timer is destroyed along with the application object, and
    // ArmIdleTimer then makes a new one instead of using a dead one.
    static QPointer<QTimer> timer;
    return timer;
}

// Pending messages run without user input and never re-entered.
bool processingPending = false;

void ProcessPendingMessages() {
    // A nested call returns at once. Timers and paint events do run in here and may even destroy a
    // view, so callers that go on using theirs test a weak reference to alive_ first.
    if (processingPending || !QCoreApplication::instance())
        return;
    processingPending = true;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    processingPending = false;
}

std::string BareName(const std::string& path) {
    // Both separators count, whichever comes last: "a\b/c.jpg" gives "c.jpg". A name without a
    // separator is returned whole.
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The view as the caches' requester. Requests hold it weakly, so a view that is
// gone is neither asked nor told. Preload answers do not count as answers to a
// drawn picture's request.
class TImageView::TRequester : public IImageRequester {
public:
    TRequester(TImageView* view, bool preload) : View(view), Preload(preload) {}
    bool QueryImageNeed(uintptr_t itemId, int32_t tag, bool urgent) override {
        return View && View->QueryImageNeed(itemId, tag, urgent);
    }
    void ImagePainted(uintptr_t itemId, int32_t tag) override {
        if (!View)
            return;
        // The flag lasts just for this one call and tells ImagePainted that the answer must not be
        // counted.
        if (Preload)
            View->preloadAnswer_ = true;
        View->ImagePainted(itemId, tag);
        // Tested again because the view may have gone during the call; its destructor sets View to
        // null.
        if (View)
            View->preloadAnswer_ = false;
    }
    TImageView* View;
    const bool Preload;
};

// ----------------------------------------------------------------- construction

TImageView::TImageView(QWidget* parent) : QWidget(parent) {
    auto requester = std::make_shared<TRequester>(this, false);
    auto preloadRequester = std::make_shared<TRequester>(this, true);
    // The plain pointers keep the concrete type within reach after the move, so that the
    // destructor can clear View even while someone else still holds a reference to the requester.
    requesterImpl_ = requester.get();
    preloadRequesterImpl_ = preloadRequester.get();
    requester_ = std::move(requester);
    preloadRequester_ = std::move(preloadRequester);
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background before a paint event, so painting has to cover each pixel
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    IGraphScrollOwner& owner = *this;
    horzBar_ = std::make_unique<TGraphScrollBar>(owner, TScrollBarKind::Horizontal);
    vertBar_ = std::make_unique<TGraphScrollBar>(owner, TScrollBarKind::Vertical);
    horzWidget_ = new QScrollBar(Qt::Horizontal, this);
    vertWidget_ = new QScrollBar(Qt::Vertical, this);
    horzWidget_->setFocusPolicy(Qt::NoFocus);
    vertWidget_->setFocusPolicy(Qt::NoFocus);
    // The bars paint all of themselves: nothing of the view is painted under them.
    horzWidget_->setAttribute(Qt::WA_OpaquePaintEvent);
    vertWidget_->setAttribute(Qt::WA_OpaquePaintEvent);
    horzWidget_->hide();
    vertWidget_->hide();
    horzBar_->SetBar(horzWidget_);
    vertBar_->SetBar(vertWidget_);
    autoScroll_ = new QTimer(this);
    autoScroll_->setInterval(50);
    // While the button is held in select mode 2 with the pointer outside the client area, the last
    // mouse position is replayed every 50 ms, so the rubber band goes on without mouse moves.
    // Otherwise the timer stops itself.
    connect(autoScroll_, &QTimer::timeout, this, [this] {
        if (selectMode_ == 2 && mouseIsDown_ && !ClientRect().contains(lastMouse_))
            UpdateRubber(lastMouse_);
        else
            autoScroll_->stop();
    });
    selection_.OnChange = [this](TImageInfoSelectedList*) { SelectionChanged(); };
    // Has to come after both bars have been made: SetBorderStyle calls UpdateScrollRanges, which
    // asks them for margin, thickness and visibility.
    SetBorderStyle(TImageViewBorder::Single);
    resize(columnCount_ * imageWidth_, rowCountSetting_ * defaultRowHeight_);
    LiveViews().push_back(this);
}

TImageView::~TImageView() {
    // Set first, so that thumbnail queries and answers are turned away from here on. Resetting
    // alive_ makes the weak reference in LoadImages expire, which is how a load notices that its
    // view has gone.
    destroying_ = true;
    *alive_ = false;
    alive_.reset();
    requesterImpl_->View = nullptr;
    preloadRequesterImpl_->View = nullptr;
    requester_.reset();
    preloadRequester_.reset();
    auto& views = LiveViews();
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
    // The pictures may be gone before the view: nothing here reads them.
    selection_.OnChange = nullptr;
    // The painted and selection lists point into items_, so their flags are cleared and their
    // pointers dropped before items_.Clear destroys the items.
    for (TImageInfo* item : paintedItems_)
        item->Painted = false;
    paintedItems_.Reset();
    selection_.Reset();
    items_.Clear();
}

std::shared_ptr<IImageRequester> TImageView::Requester() const { return requester_; }

std::shared_ptr<IImageRequester> TImageView::PreloadRequester() const { return preloadRequester_; }

// ------------------------------------------------------------------------ items

TImageInfo* TImageView::ItemAt(int32_t col, int32_t row) const {
    if (col < 0 || row < 0 || col >= colCount_)
        return nullptr;
    // Worked out in 64 bits, since row times columns may exceed 32. The last row may be only
    // partly filled: with 10 items in 4 columns, cell (1, 2) is item 9, while (2, 2) would be item
    // 10 and gives null.
    const int64_t index = static_cast<int64_t>(row) * colCount_ + col;
    return index < items_.Count() ? items_[static_cast<int32_t>(index)] : nullptr;
}

int32_t TImageView::IndexOfCell(TGridCell cell) const {
    if (!cell.Valid() || colCount_ <= 0)
        return -1;
    // Not checked against the number of items, so a cell in the empty end of the last row gives an
    // index past the list.
    return cell.Row * colCount_ + cell.Col;
}

TGridCell TImageView::CellOfIndex(int32_t index) const {
    if (index < 0 || colCount_ <= 0)
        return {};
    // The inverse of IndexOfCell: in 4 columns, index 9 is column 1, row 2.
    return {index % colCount_, index / colCount_};
}

TImageInfo* TImageView::ItemByTag(int32_t tag) const {
    // Slot i of tagIndex_ belongs to tag minValidTag_ + i, so with minValidTag_ at 101, tag 103 is
    // slot 2. Tags of earlier loads come out negative and give null. Sorting does not disturb
    // this, because the slots hold pointers and not grid positions.
    const int64_t at = static_cast<int64_t>(tag) - minValidTag_;
    if (at < 0 || at >= static_cast<int64_t>(tagIndex_.size()))
        return nullptr;
    return tagIndex_[static_cast<size_t>(at)];
}

std::vector<std::string> TImageView::GetFileNames(bool all) const {
    std::vector<std::string> names;
    auto add = [&](const TImageInfo* item) {
        if (item && item->Image && !item->Image->FileName.empty())
            names.push_back(item->Image->FileName);
    };
    // All names come in grid order, selected ones in the order in which they were selected. Items
    // without a picture or a name are passed over.
    if (all)
        for (const auto& item : items_)
            add(item.get());
    else
        for (const TImageInfo* item : selection_)
            add(item);
    return names;
}

void TImageView::InvalidateItem(TImageInfo* item) {
    if (!item)
        return;
    // Set for an item out of sight too, so that the change is not lost; only a painted one has a
    // rectangle on screen worth updating.
    needsRepaint_ = true;
    if (item->Painted)
        update(ToWidget(item->CellRect));
}

void TImageView::InvalidateFile(const std::string& fileName) {
    // Only the first item of that name is reset. Dropping Scaled and the answer counters lets the
    // item start again as if it had never been asked for.
    for (const auto& item : items_)
        if (item->FileName() == fileName) {
            // A changed file: its picture is asked for again.
            item->Failed = false;
            item->Damaged = -1;
            item->Answers = 0;
            item->Scaled = QImage();
            item->BitmapArrived = false;
            InvalidateItem(item.get());
            return;
        }
}

void TImageView::InitItem(TImageInfo* item) {
    // The defaults are filled in before the event, so a handler may replace them or leave them as
    // they are.
    item->Caption = BareName(item->FileName());
    item->Hint = item->FileName();
    if (OnGetImageTexts)
        OnGetImageTexts(this, item);
}

void TImageView::GetImageHint(TImageInfo* item) {
    if (OnGetImageHint)
        OnGetImageHint(this, item);
}

void TImageView::LoadImages(const TAbstractImageList* list) {
    if (!list || updating_)
        return;
    // Taken before any message can run. It expires when the destructor resets alive_, and it can
    // be tested without touching the view.
    const std::weak_ptr<bool> alive = alive_;
    const float oldScale = scale_;
    BeginUpdate();

    // The selection is remembered by file name because the items themselves are destroyed below.
    std::unordered_set<std::string> names;
    if (restoreSelection_ && !autoSelectAll_)
        for (const TImageInfo* item : selection_)
            names.insert(item->FileName());

    // One bracket for the whole load: at most one notice, none for the same files.
    selection_.BeginUpdate();
    // Clear resets the Selected flag of each item, so it must run while the old items still exist.
    // The same holds for the painted list, and the hint and drag pointers are dropped for the same
    // reason, all before items_.Clear.
    selection_.Clear();
    for (TImageInfo* item : paintedItems_)
        item->Painted = false;
    paintedItems_.Clear();
    hintItem_ = nullptr;
    dragPressItem_ = nullptr;
    dragPending_ = false;
    tagIndex_.clear();
    items_.Clear();

    // Raised above the tags handed out so far, so late answers to an earlier load are recognised
    // by number alone, without looking at an item that is gone.
    minValidTag_ = tagCounter_ + 1;
    current_ = {-1, -1};
    const int32_t n = list->Count();
    tagIndex_.reserve(static_cast<size_t>(n));
    // Set back by one interval, so the first notice is sent at once and later ones at most every
    // 50 ms.
    auto lastNotice = std::chrono::steady_clock::now() - std::chrono::milliseconds(50);
    for (int32_t i = 0; i < n; ++i) {
        // The progress reported here covers the last fifth of the whole: halfway through the list
        // it is (0.5 x 20 + 80) / 100 = 0.9.
        const auto now = std::chrono::steady_clock::now();
        if (now - lastNotice >= std::chrono::milliseconds(50)) {
            lastNotice = now;
            // The notice lets pending messages run: the view may be gone after it.
            PicturesNotify(PicturesNotifyCode::Scan, {}, (static_cast<float>(i) / n * 20 + 80) / 100);
            if (alive.expired())
                return;
        }
        TAbstractImage* picture = list->Items(i);
        // A null entry is skipped before a tag is drawn, so it needs no slot in tagIndex_.
        if (!picture)
            continue;
        // A picture without a size cannot be read: it is shown as such, and never asked for.
        const bool readable = picture->Width > 0 && picture->Height > 0;
        auto item = std::make_unique<TImageInfo>();
        TImageInfo* raw = item.get();
        raw->Image = picture;
        raw->Tag = ++tagCounter_;
        try {
            InitItem(raw);
        } catch (const std::exception& e) {
            // The item is left out; its tag names nothing.
            TUVOError error;
            ExceptionToError(e, std::string(kUnit) + "LoadImages", error);
            // The empty slot keeps the following tags in step with their places in tagIndex_;
            // without it ItemByTag would return the neighbour.
            tagIndex_.push_back(nullptr);
            continue;
        }
        items_.Add(std::move(item));
        tagIndex_.push_back(raw);
        try {
            // A preload that fails is recorded and costs only the early thumbnail; the item is in
            // the list already and stays there.
            if (readable)
                picture->Preload(10, TImageRequest{preloadRequester_, reinterpret_cast<uintptr_t>(raw), raw->Tag});
        } catch (const std::exception& e) {
            TUVOError error;
            ExceptionToError(e, std::string(kUnit) + "LoadImages", error);
        }
    }

    // The grid counts must be known before Sort, which works out row heights from them.
    UpdateLayout();
    if (!items_.Empty())
        current_ = {0, 0};
    anchor_ = current_;
    if (autoSelectAll_)
        SelectAll();
    else if (!names.empty())
        for (const auto& item : items_)
            if (names.count(item->FileName()))
                selection_.Add(item.get());

    // Selection and tag table hold pointers to the items, so reordering the list leaves both
    // valid.
    Sort();
    scrollX_ = scrollY_ = 0;
    topLeft_ = {0, 0};
    horzBar_->StorePosition(0);
    vertBar_->StorePosition(0);
    // Ended here because SetViewScale opens and ends an update of its own, and updates do not
    // nest.
    EndUpdate();
    SetViewScale(oldScale);
    Repaint();
    // Lets the new grid be painted before the owner hears of the selection. The view may be
    // destroyed in here, hence the test that follows.
    ProcessPendingMessages();
    if (alive.expired())
        return;
    // Comes last, so that a handler of the notice finds items, order and scroll position in their
    // final state.
    selection_.EndUpdate();
}

void TImageView::Sort() {
    auto& raw = items_.Raw();
    // Nothing to order; the row heights are left as they are, which suits LoadImages because
    // UpdateLayout has just set them.
    if (raw.size() < 2) {
        return;
    }
    const bool descending = sortDescending_;
    if (sortMode_ == 2) {
        // By file name as the program's language sorts names, case mattering only between
        // names alike otherwise; the C locale would sort by bytes, capitals first.
        QLocale locale;
        if (locale.language() == QLocale::C)
            locale = QLocale(QLocale::English);
        QCollator collator(locale);
        collator.setCaseSensitivity(Qt::CaseSensitive);
        collator.setNumericMode(false);
        // One sort key per name is made up front, so the many comparisons of the sort need not
        // apply the language's rules to the strings again.
        std::vector<QCollatorSortKey> keys;
        keys.reserve(raw.size());
        for (size_t i = 0; i < raw.size(); ++i)
            keys.push_back(collator.sortKey(QString::fromStdString(BareName(raw[i]->FileName()))));
        // Positions are sorted instead of the items, because keys and items must keep matching
        // indexes while the sort runs.
        std::vector<size_t> order(raw.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            int c = keys[a].compare(keys[b]);
            if (descending)
                c = -c;
            if (c != 0)
                return c < 0;
            // Reached when the bare names compare equal, as for the same name in two folders. The
            // full path then decides, ascending even when the sort is descending.
            return raw[a]->FileName() < raw[b]->FileName();
        });
        std::vector<std::unique_ptr<TImageInfo>> sorted;
        sorted.reserve(raw.size());
        // Moving leaves empty pointers behind in raw until the assignment below puts the sorted
        // list in its place.
        for (size_t i : order)
            sorted.push_back(std::move(raw[i]));
        raw = std::move(sorted);
    } else {
        // Equal dates keep one order from load to load: the file name decides.
        std::stable_sort(raw.begin(), raw.end(), [descending](const auto& a, const auto& b) {
            const double da = a->Image->FileDate, db = b->Image->FileDate;
            if (da != db)
                return descending ? da > db : da < db;
            return a->FileName() < b->FileName();
        });
    }
    // Rows of landscape pictures follow their pictures.
    UpdateRowHeights();
}

void TImageView::SetSortOrder(int32_t mode, bool descending) {
    // Mode 2 sorts by name, and any other value by file date. Setting the unchanged scale again
    // refits the grid and brings the scroll position back within its limits.
    sortMode_ = mode;
    sortDescending_ = descending;
    Sort();
    SetViewScale(scale_);
    Repaint();
}

// ----------------------------------------------------------------------- layout

int32_t TImageView::RowHeightSetting(int32_t row) const {
    return row >= 0 && row < static_cast<int32_t>(rowHeights_.size()) ? rowHeights_[static_cast<size_t>(row)]
                                                                        : defaultRowHeight_;
}

int32_t TImageView::ColumnWidth() const { return R(static_cast<double>(imageWidth_) * scale_); }

int32_t TImageView::RowHeight(int32_t row) const {
    if (row >= 0 && row < rowCount_)
        return R(static_cast<double>(scale_) * RowHeightSetting(row));
    return R(static_cast<double>(scale_) * defaultRowHeight_);
}

int32_t TImageView::GapX() const {
    // In arrangement 2 the free width is shared among the columns and both edges: a client width
    // of 1000 with 4 columns of 200 leaves 200 for 5 gaps, 40 each. Otherwise the gap is the
    // spacing times the scale. It never falls below 1.
    int32_t gap;
    if (arrangement_ == 2)
        gap = std::max(2, R(static_cast<double>(ClientWidth() - colCount_ * ColumnWidth()) / (colCount_ + 1)));
    else
        gap = R(static_cast<double>(scale_) * spacingX_);
    return gap <= 0 ? 1 : gap;
}

int32_t TImageView::GapY() const {
    int32_t gap;
    if (arrangement_ == 1)
        gap = std::max(2, R(static_cast<double>(ClientHeight() - rowCount_ * RowHeight(0)) / (rowCount_ + 1)));
    else
        gap = R(static_cast<double>(spacingY_) * scale_);
    return gap <= 0 ? 1 : gap;
}

const TGridGeometry& TImageView::Geometry() const {
    // Built again only when something is asked of it after a change. The client size matters just
    // in arrangements 1 and 2, whose gaps depend on it. A setter that alters sizes, counts or gaps
    // has to call GeometryChanged, or the old positions stay in use.
    const QSize client(ClientWidth(), ClientHeight());
    if (builtVersion_ != geometryVersion_ || (arrangement_ != 0 && builtClient_ != client)) {
        builtVersion_ = geometryVersion_;
        builtClient_ = client;
        const bool empty = items_.Empty();
        // An empty list gets no columns and no rows, although the counts themselves are kept at 1
        // or more.
        geometry_.Cols.SetUniform(empty ? 0 : colCount_, ColumnWidth(), GapX());
        std::vector<int32_t> heights;
        if (!empty) {
            heights.resize(static_cast<size_t>(std::max(0, rowCount_)));
            for (int32_t i = 0; i < rowCount_; ++i)
                heights[static_cast<size_t>(i)] = RowHeight(i);
        }
        geometry_.Rows.SetExtents(std::move(heights), GapY());
    }
    return geometry_;
}

int64_t TImageView::TotalWidth() const { return Geometry().Cols.Total(); }

int64_t TImageView::TotalHeight() const { return Geometry().Rows.Total(); }

int32_t TImageView::ClientWidth() const {
    // A bar takes space only while it is marked as shown, so the client size changes whenever
    // UpdateScrollRanges shows or hides one.
    return std::max(0, contentsRect().width() - (vertShown_ ? vertBar_->Thickness() : 0));
}

int32_t TImageView::ClientHeight() const {
    return std::max(0, contentsRect().height() - (horzShown_ ? horzBar_->Thickness() : 0));
}

QRect TImageView::ClientRect() const {
    return QRect(contentsRect().topLeft(), QSize(ClientWidth(), ClientHeight()));
}

// Three coordinate systems are in use: widget, client (without the border) and content (client
// plus scroll position). With a border of 2 and scrollX_ at 100, widget x 12 is client x 10 and
// content x 110.
QPoint TImageView::ToClient(QPoint widgetPoint) const { return widgetPoint - contentsRect().topLeft(); }

QPoint TImageView::ToContent(QPoint widgetPoint) const { return ToClient(widgetPoint) + QPoint(scrollX_, scrollY_); }

QRect TImageView::ToWidget(const QRect& clientRect) const { return clientRect.translated(contentsRect().topLeft()); }

TGridCell TImageView::CellAt(QPoint clientPoint) const {
    const TGridGeometry& g = Geometry();
    const int32_t col = g.Cols.IndexAt(static_cast<int64_t>(clientPoint.x()) + scrollX_);
    const int32_t row = g.Rows.IndexAt(static_cast<int64_t>(clientPoint.y()) + scrollY_);
    // A point that misses a cell on either axis belongs to none.
    if (col < 0 || row < 0)
        return {-1, -1};
    return {col, row};
}

QRect TImageView::CellRect(TGridCell cell) const {
    const TGridGeometry& g = Geometry();
    // Content positions are 64-bit; the scroll position is taken off before the value is narrowed
    // to int.
    return QRect(static_cast<int>(g.Cols.CellStart(cell.Col) - scrollX_),
                 static_cast<int>(g.Rows.CellStart(cell.Row) - scrollY_), g.Cols.Extent(cell.Col),
                 g.Rows.Extent(cell.Row));
}

TImageInfo* TImageView::PictureAt(QPoint clientPoint) const {
    const TGridCell cell = CellAt(clientPoint);
    TImageInfo* item = ItemAt(cell);
    if (!item)
        return nullptr;
    // The hit counts on the picture only, not on the rest of its cell. PictureRect is relative to
    // the cell, so it is moved to the cell's place before the test.
    QRect picture = item->PictureRect;
    if (!item->Painted || picture.isEmpty()) {
        // Not drawn yet: place it where it would be drawn.
        PlacePicture(item, CellRect(cell));
        picture = item->PictureRect;
    }
    return picture.translated(CellRect(cell).topLeft()).contains(clientPoint) ? item : nullptr;
}

void TImageView::SetRowCountFromItems() {
    // Rounds up so that a part-filled line counts: 10 items in 4 columns make (10 + 3) / 4 = 3
    // rows. Arrangement 1 fixes the rows and lets the columns follow; the others do the reverse.
    const int32_t count = items_.Count();
    if (arrangement_ == 1) {
        rowCount_ = std::max(1, rowCountSetting_);
        colCount_ = std::max(1, (count + rowCount_ - 1) / rowCount_);
    } else {
        colCount_ = std::max(1, columnCount_);
        rowCount_ = std::max(1, (count + colCount_ - 1) / colCount_);
    }
    GeometryChanged();
}

void TImageView::UpdateRowHeights() {
    // A row holding only landscape pictures shrinks to its tallest one: with a default height of
    // 120 and height-to-width ratios of 0.667 and 0.75 it becomes 90. One square or upright
    // picture keeps the row at full height. Pictures without a size are ignored, and a row with
    // nothing else keeps the default. The grid counts must be current when this runs.
    rowHeights_.assign(static_cast<size_t>(std::max(0, rowCount_)), defaultRowHeight_);
    const int32_t count = items_.Count();
    for (int32_t row = 0; row < rowCount_; ++row) {
        bool allLandscape = true;
        int32_t counted = 0;
        double ratio = 0;
        for (int32_t col = 0; col < colCount_; ++col) {
            const int64_t index = static_cast<int64_t>(row) * colCount_ + col;
            if (index >= count)
                break;
            const TAbstractImage* picture = items_[static_cast<int32_t>(index)]->Image;
            if (!picture || picture->Width <= 0 || picture->Height <= 0)
                continue;
            ++counted;
            if (picture->Width <= picture->Height) {
                allLandscape = false;
                break;
            }
            ratio = std::max(ratio, static_cast<double>(picture->Height) / picture->Width);
        }
        if (allLandscape && counted > 0)
            rowHeights_[static_cast<size_t>(row)] = R(defaultRowHeight_ * ratio);
    }
    GeometryChanged();
}

void TImageView::RecountForClient() {
    const int32_t count = items_.Count();
    // Counts how many cells fit the client area: width 1000, spacing 10 and cells of 128 give 990
    // / 138 = 7 columns in arrangement 2. The inner max keeps the divisor above zero, the outer
    // one keeps at least one line. Arrangement 0 keeps its counts.
    if (arrangement_ == 1) {
        rowCount_ = std::max(1, (ClientHeight() - spacingY_) /
                                    std::max(1, R(static_cast<double>(defaultRowHeight_) * scale_) + spacingY_));
        colCount_ = std::max(1, (count + rowCount_ - 1) / rowCount_);
    } else if (arrangement_ == 2) {
        colCount_ = std::max(1, (ClientWidth() - spacingX_) /
                                    std::max(1, R(static_cast<double>(scale_) * imageWidth_) + spacingX_));
        rowCount_ = std::max(1, (count + colCount_ - 1) / colCount_);
    }
    GeometryChanged();
}

void TImageView::UpdateLayout() {
    // The order matters: counts from the items, then their adjustment to the client area, then the
    // row heights, which depend on which items share a row.
    SetRowCountFromItems();
    if (arrangement_ != 0)
        RecountForClient();
    UpdateRowHeights();
    // Arrangement 2 fits the width and arrangement 1 the height, so the bar of that direction is
    // switched off. UpdateScrollRanges may bring the horizontal one back for a single column that
    // is too wide.
    horzBar_->SetVisible(arrangement_ != 2);
    vertBar_->SetVisible(arrangement_ != 1);
    needsRepaint_ = true;
    Repaint();
}

void TImageView::FitToClient() {
    if (items_.Empty())
        return;
    if (colCount_ == 0)
        SetColumnCount(ClientWidth() / (spacingX_ + 128));
    if (arrangement_ == 1 || arrangement_ == 2) {
        RecountForClient();
        UpdateRowHeights();
    }
    needsRepaint_ = true;
    if (arrangement_ == 2) {
        topLeft_ = FirstVisibleCell();
        UpdateScrollRanges();
        // With other counts the content may have become shorter than the old position allows; each
        // bar is pulled back until its page ends at the end of the range.
        for (TGraphScrollBar* bar : {horzBar_.get(), vertBar_.get()})
            if (bar->Position() + bar->PageIncrement() > bar->Range())
                bar->SetPosition(bar->Range() - bar->PageIncrement());
    }
    Repaint();
}

void TImageView::SetImageSize(int32_t size) {
    imageWidth_ = defaultRowHeight_ = std::max(1, size);
    // The rows of landscape pictures and the shadow follow the new size.
    UpdateRowHeights();
    RebuildShadow();
    Repaint();
}

void TImageView::SetRowHeight(int32_t height) {
    defaultRowHeight_ = std::max(1, height);
    // This also replaces the reduced heights of landscape rows, until UpdateRowHeights next works
    // them out.
    for (int32_t& h : rowHeights_)
        h = defaultRowHeight_;
    GeometryChanged();
    Repaint();
}

void TImageView::SetColumnCount(int32_t n) {
    if (n == columnCount_)
        return;
    columnCount_ = std::max(1, n);
    // In arrangement 1 the columns follow from the rows, so the number is only kept for a later
    // change of arrangement.
    if (arrangement_ != 1) {
        colCount_ = columnCount_;
        rowCount_ = std::max(1, (items_.Count() + colCount_ - 1) / colCount_);
        UpdateRowHeights();
    }
    GeometryChanged();
    needsRepaint_ = true;
    Repaint();
}

void TImageView::SetRowCountSetting(int32_t n) {
    if (n == rowCountSetting_)
        return;
    rowCountSetting_ = std::max(1, n);
    if (arrangement_ == 1)
        UpdateLayout();
}

void TImageView::SetImageArrangement(int32_t mode) {
    if (mode != arrangement_)
        needsRepaint_ = true;
    // Rows follow the client height in arrangement 1, columns its width in arrangement 2, and
    // neither in 0. A call also returns the scale to 1 and, when there are items, the view to its
    // top-left corner.
    arrangement_ = std::clamp(mode, 0, 2);
    scale_ = 1.0f;
    GeometryChanged();
    UpdateLayout();
    if (!items_.Empty()) {
        UpdateScrollRanges();
        RebuildShadow();
        scrollX_ = scrollY_ = 0;
        horzBar_->StorePosition(0);
        vertBar_->StorePosition(0);
        topLeft_ = {0, 0};
        Moved();
    }
    Repaint();
}

void TImageView::SetImageSpacingX(int32_t value) {
    if (value == spacingX_)
        return;
    spacingX_ = value;
    GeometryChanged();
    // Only arrangement 2 derives its column count from this spacing; in the others new positions
    // are enough.
    if (arrangement_ == 2)
        FitToClient();
    Repaint();
}

void TImageView::SetImageSpacingY(int32_t value) {
    if (value == spacingY_)
        return;
    spacingY_ = value;
    GeometryChanged();
    if (arrangement_ == 1)
        FitToClient();
    Repaint();
}

TGridCell TImageView::FirstVisibleCell() const {
    const TGridGeometry& g = Geometry();
    TGridCell cell{g.Cols.FirstEndingAfter(scrollX_), g.Rows.FirstEndingAfter(scrollY_)};
    // A scroll position past the last cell, or an empty grid, still yields a cell within the
    // counts, (0, 0) at the least.
    cell.Col = std::clamp(cell.Col, 0, std::max(0, colCount_ - 1));
    cell.Row = std::clamp(cell.Row, 0, std::max(0, rowCount_ - 1));
    return cell;
}

void TImageView::SetViewScale(float scale) {
    Moved();
    // The content point in the middle of the client area and the old totals are taken before the
    // scale changes, since afterwards they could not be worked out.
    const QPoint centre(R(ClientWidth() * 0.5 + scrollX_), R(ClientHeight() * 0.5 + scrollY_));
    const int64_t oldWidth = TotalWidth(), oldHeight = TotalHeight();
    scale_ = scale;
    if (!items_.Empty() && scale_ < 0.1f)
        scale_ = 0.1f;
    GeometryChanged();
    if (items_.Empty() || colCount_ <= 0 || rowCount_ <= 0) {
        // Without a grid there is no position to keep, but the owner still hears of the new scale.
        if (OnViewScale)
            OnViewScale(this);
        Repaint();
        return;
    }
    BeginUpdate();
    FitToClient();
    const int64_t newWidth = TotalWidth(), newHeight = TotalHeight();
    // Keeps the same spot in the middle: a centre at 600 of a total of 1000 moves to 1200 when the
    // total doubles, and a client width of 400 then scrolls to 1000. Scaling by totals includes
    // the gaps, which need not grow with the scale.
    const double cx = oldWidth > 0 ? static_cast<double>(centre.x()) * newWidth / oldWidth : 0;
    const double cy = oldHeight > 0 ? static_cast<double>(centre.y()) * newHeight / oldHeight : 0;
    const int64_t maxX = std::max<int64_t>(0, newWidth + GapX() - ClientWidth());
    const int64_t maxY = std::max<int64_t>(0, newHeight + GapY() - ClientHeight());
    scrollX_ = static_cast<int32_t>(std::clamp<int64_t>(R(cx) - R(ClientWidth() * 0.5), 0, maxX));
    scrollY_ = static_cast<int32_t>(std::clamp<int64_t>(R(cy) - R(ClientHeight() * 0.5), 0, maxY));
    topLeft_ = FirstVisibleCell();
    RebuildShadow();
    if (arrangement_ == 1 || arrangement_ == 2)
        UpdateRowHeights();
    // Called while the update is still open, so a handler runs with updating_ set.
    if (OnViewScale)
        OnViewScale(this);
    EndUpdate();
    horzBar_->StorePosition(scrollX_);
    vertBar_->StorePosition(scrollY_);
    needsRepaint_ = true;
    Repaint();
}

// ------------------------------------------------------------------ scroll bars

int32_t TImageView::VisibleExtent(TScrollBarKind kind) const {
    return kind == TScrollBarKind::Horizontal ? ClientWidth() : ClientHeight();
}

void TImageView::UpdateScrollRanges() {
    // Work below may lead back here; a nested call returns and leaves the decision to the outer
    // one.
    if (updatingRanges_)
        return;
    updatingRanges_ = true;
    // The gaps of the fitted arrangements depend on the client size, and that on the bars, so a
    // changed flag makes the geometry out of date.
    auto setShown = [this](bool v, bool h) {
        if (v != vertShown_ || h != horzShown_) {
            vertShown_ = v;
            horzShown_ = h;
            GeometryChanged();
        }
    };
    const bool any = !items_.Empty();
    // As scrolling windows do: the vertical bar first when it is needed, each
    // bar's page allowing for the other one. In the fitted modes the counts
    // follow the client size, so the decision is made again when it changed them.
    for (int pass = 0; pass < 3; ++pass) {
        const bool oldV = vertShown_, oldH = horzShown_;
        // The decision starts without bars. Otherwise a bar could keep itself in place merely
        // through the space that it takes.
        setShown(false, false);
        bool v = any && vertBar_->Visible() && TotalHeight() + vertBar_->Margin() > ClientHeight();
        setShown(v, false);
        // Columns are fitted to the width here, so sideways scrolling is needed only when a single
        // column is wider than the client area.
        if (arrangement_ == 2)
            horzBar_->SetVisible(colCount_ == 1 && ColumnWidth() + GapX() > ClientWidth());
        const bool h = any && horzBar_->Visible() && TotalWidth() + horzBar_->Margin() > ClientWidth();
        setShown(v, h);
        // The horizontal bar takes height, which may make the vertical one necessary after all:
        // content of 290 fits a client height of 300, but not the 283 left by a bar of 17.
        if (h && !v) {
            v = vertBar_->Visible() && TotalHeight() + vertBar_->Margin() > ClientHeight();
            setShown(v, h);
        }
        // Settled once a pass ends with the flags it began with. The limit of three passes ends
        // cases in which new counts and bars keep changing each other.
        if (vertShown_ == oldV && horzShown_ == oldH)
            break;
        if (arrangement_ != 0) {
            RecountForClient();
            UpdateRowHeights();
        }
    }
    // The totals are 64-bit and the bars take 32-bit ranges, so very large grids are capped rather
    // than wrapped.
    horzBar_->SetRange(static_cast<int32_t>(std::min<int64_t>(INT32_MAX, TotalWidth() + horzBar_->Margin())));
    vertBar_->SetRange(static_cast<int32_t>(std::min<int64_t>(INT32_MAX, TotalHeight() + vertBar_->Margin())));
    horzBar_->StorePosition(scrollX_);
    vertBar_->StorePosition(scrollY_);
    horzBar_->Update();
    vertBar_->Update();
    // The view never shows more than its content allows.
    const int32_t maxX = static_cast<int32_t>(std::max<int64_t>(0, TotalWidth() - ClientWidth()));
    const int32_t maxY = static_cast<int32_t>(std::max<int64_t>(0, TotalHeight() - ClientHeight()));
    if (scrollX_ > maxX || scrollY_ > maxY) {
        scrollX_ = std::min(scrollX_, maxX);
        scrollY_ = std::min(scrollY_, maxY);
        horzBar_->StorePosition(scrollX_);
        vertBar_->StorePosition(scrollY_);
        Moved();
    }
    LayoutBars();
    updatingRanges_ = false;
}

void TImageView::LayoutBars() {
    const QRect area = contentsRect();
    const int32_t vThick = vertBar_->Thickness(), hThick = horzBar_->Thickness();
    const bool v = vertShown_ && vertBar_->Shown(), h = horzShown_ && horzBar_->Shown();
    // QRect::right() is the last pixel inside, hence the 1: an area 200 wide from 0 with a bar of
    // 17 puts it at 183, covering 183 to 199. When both bars show, each stops short of the corner.
    if (v)
        vertWidget_->setGeometry(area.right() + 1 - vThick, area.top(), vThick, area.height() - (h ? hThick : 0));
    if (h)
        horzWidget_->setGeometry(area.left(), area.bottom() + 1 - hThick, area.width() - (v ? vThick : 0), hThick);
    vertWidget_->setVisible(v);
    horzWidget_->setVisible(h);
}

void TImageView::Moved() {
    // Stays set until IdleStep clears it, which happens once no view has moved for the idle delay.
    fastPaintPending_ = true;
    ArmIdleTimer();
}

void TImageView::ScrollBy(TScrollBarKind kind, int32_t delta) {
    if (kind == TScrollBarKind::Horizontal)
        ScrollHorz(delta);
    else
        ScrollVert(delta);
}

void TImageView::ScrollVert(int32_t delta) {
    if (items_.Empty())
        return;
    try {
        Moved();
        const int32_t old = scrollY_;
        const int64_t maxY = std::max<int64_t>(0, TotalHeight() - ClientHeight());
        // The sum is formed in 64 bits so that a large delta cannot overflow before it is clamped.
        scrollY_ = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(scrollY_) + delta, 0, maxY));
        vertBar_->StorePosition(scrollY_);
        topLeft_.Row = FirstVisibleCell().Row;
        ScrollContent(scrollX_, old);
    } catch (const std::exception& e) {
        // Recorded, not shown: a box here would run the next smooth-scroll steps in its
        // own event loop, each failing again with a box of its own.
        TUVOError error;
        ExceptionToError(e, std::string(kUnit) + "ScrollBy", error);
    }
}

void TImageView::ScrollHorz(int32_t delta) {
    if (items_.Empty())
        return;
    try {
        Moved();
        const int32_t old = scrollX_;
        const int64_t maxX = std::max<int64_t>(0, TotalWidth() - ClientWidth());
        scrollX_ = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(scrollX_) + delta, 0, maxX));
        horzBar_->StorePosition(scrollX_);
        // Columns share one width, so a division finds the first one: 300 / (128 + 10) = 2. Rows
        // differ in height, which is why ScrollVert searches the geometry instead.
        topLeft_.Col = static_cast<int32_t>(scrollX_ / std::max(1, ColumnWidth() + GapX()));
        ScrollContent(old, scrollY_);
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, std::string(kUnit) + "ScrollBy", error);
    }
}

void TImageView::ScrollStepDone(TScrollBarKind) {
    // Each smooth step shows before the next one.
    repaint();
}

void TImageView::MakeCellVisible(TGridCell cell) {
    if (!cell.Valid() || items_.Empty())
        return;
    const TGridGeometry& g = Geometry();
    // Returns the scroll position that brings the cell into view with the least movement, or the
    // present one when it is fully visible. With scroll 0 and a client height of 300, a cell
    // ending at 400 with a gap of 10 scrolls to 110.
    auto target = [](const TGridAxis& axis, int32_t index, int32_t scroll, int32_t client) -> int64_t {
        const int64_t start = axis.Position(index);
        const int64_t end = axis.CellEnd(index) + axis.Gap();
        if (end > static_cast<int64_t>(scroll) + client && axis.CellStart(index) >= scroll)
            return end - client;  // below the last fully visible: its bottom gap ends at the client bottom
        if (axis.CellStart(index) < scroll || end > static_cast<int64_t>(scroll) + client)
            return start;  // above the first visible
        return scroll;
    };
    const int64_t y = target(g.Rows, cell.Row, scrollY_, ClientHeight());
    // Both targets are worked out before either axis moves.
    const int64_t x = target(g.Cols, cell.Col, scrollX_, ClientWidth());
    if (y != scrollY_) {
        // A bar that is shown does the moving, so that its own position stays in step; without one
        // the content is scrolled directly by the difference.
        if (vertBar_->Shown())
            vertBar_->SetPosition(static_cast<int32_t>(y));
        else
            ScrollVert(static_cast<int32_t>(y - scrollY_));
    }
    if (x != scrollX_) {
        if (horzBar_->Shown())
            horzBar_->SetPosition(static_cast<int32_t>(x));
        else
            ScrollHorz(static_cast<int32_t>(x - scrollX_));
    }
}

// -------------------------------------------------------------------- thumbnails

bool TImageView::QueryImageNeed(uintptr_t itemId, int32_t tag, bool urgent) const {
    if (destroying_)
        return false;
    // The tag first: an earlier generation's item may be long gone.
    if (tag < minValidTag_)
        return false;
    // A request that is not urgent is still wanted as long as its tag belongs to the present load.
    // An urgent one is wanted only for an item that is painted now, and not in the middle of an
    // update.
    if (!urgent)
        return true;
    if (updating_ || refreshingPainted_ || itemId == 0)
        return false;
    const TImageInfo* item = ItemByTag(tag);
    // The id is only compared as a number. The item that is read comes from the tag table, so an
    // outdated id is never followed as a pointer.
    return item && reinterpret_cast<uintptr_t>(item) == itemId && item->Painted;
}

void TImageView::ImagePainted(uintptr_t itemId, int32_t tag) {
    if (destroying_ || updating_ || tag < minValidTag_)
        return;
    TImageInfo* item = ItemByTag(tag);
    // Tag and id must both match before the item is touched, as in QueryImageNeed.
    if (!item || reinterpret_cast<uintptr_t>(item) != itemId)
        return;
    if (!item->Image || item->Image->Width == 0 || item->Image->Height == 0)
        return;
    item->BitmapArrived = true;
    // AnswerAwaited is lowered with the first answer counted, so further answers to the same
    // request leave the counter alone.
    if (!preloadAnswer_ && item->AnswerAwaited) {
        item->AnswerAwaited = false;
        ++item->Answers;
    }
    needsRepaint_ = true;
    if (item->Painted)
        update(ToWidget(item->CellRect));
}

// ------------------------------------------------------------------------- look

void TImageView::SetFocusFrameColor(TViewColor value) {
    if (value == focusFrameColor_)
        return;
    focusFrameColor_ = value;
    // The focus and selection setters only ask for a paint event. The frame setters further down
    // go through Repaint, which also marks needsRepaint_ and settles the scroll ranges.
    update();
}

void TImageView::SetFocusFramePenStyle(TFramePenStyle value) {
    if (value == focusFramePenStyle_)
        return;
    focusFramePenStyle_ = value;
    update();
}

void TImageView::SetFocusFrameWidth(int32_t value) {
    if (value == focusFrameWidth_)
        return;
    focusFrameWidth_ = value;
    update();
}

void TImageView::SetSelectionFrameColor(TViewColor value) {
    if (value == selectionFrameColor_)
        return;
    selectionFrameColor_ = value;
    update();
}

void TImageView::SetSelectionFrameWidth(int32_t value) {
    if (value == selectionFrameWidth_)
        return;
    selectionFrameWidth_ = value;
    update();
}

void TImageView::SetFrameEnabled(bool value) {
    if (value == frameEnabled_)
        return;
    frameEnabled_ = value;
    Repaint();
}

void TImageView::SetFrameColor(TViewColor value) {
    if (value == frameColor_)
        return;
    frameColor_ = value;
    Repaint();
}

void TImageView::SetFrameWidth(int32_t value) {
    if (value == frameWidth_)
        return;
    frameWidth_ = value;
    Repaint();
}

void TImageView::SetShowCaptions(bool value) {
    if (value == showCaptions_)
        return;
    showCaptions_ = value;
    UpdateRowHeights();
    Repaint();
}

void TImageView::SetShadowEnabled(bool value) {
    if (value == shadowEnabled_)
        return;
    shadowEnabled_ = value;
    // RebuildShadow does nothing while shadows are off, so size changes made meanwhile are caught
    // up here.
    if (value)
        RebuildShadow();
    Repaint();
}

void TImageView::SetShadowColor(TViewColor value) {
    if (value == shadowColor_)
        return;
    shadowColor_ = value;
    // A new colour must show at once, not only after the next big size change.
    RebuildShadow(true);
    Repaint();
}

void TImageView::SetShadowOffsetX(float value) {
    if (value == shadowOffsetX_)
        return;
    shadowOffsetX_ = value;
    Repaint();
}

void TImageView::SetShadowOffsetY(float value) {
    if (value == shadowOffsetY_)
        return;
    shadowOffsetY_ = value;
    Repaint();
}

void TImageView::SetShadowBlur(double value) {
    // Limited before the comparison, so asking for 8 when the blur is already 6 counts as no
    // change.
    value = std::clamp(value, 0.0, 6.0);
    if (value == shadowBlur_)
        return;
    shadowBlur_ = value;
    RebuildShadow(true);
    Repaint();
}

void TImageView::SetColor(TViewColor value) {
    if (value == color_)
        return;
    color_ = value;
    // The margin of the shadow picture is filled with the view's colour, so the shadow is blurred
    // anew even though its size is the same.
    RebuildShadow(true);
    Repaint();
}

void TImageView::SetBorderStyle(TImageViewBorder value) {
    borderStyle_ = value;
    const int m = value == TImageViewBorder::Single ? 2 : 0;
    // The border is kept free as a margin of 2 pixels on each side. It shrinks contentsRect, and
    // with it the client area.
    setContentsMargins(m, m, m, m);
    GeometryChanged();
    UpdateScrollRanges();
    Invalidate();
}

void TImageView::SetMultiSelect(bool value) {
    multiSelect_ = value;
    // Goes through the list's own Clear, so the flags are reset and the owner gets its notice.
    if (!value && !selection_.Empty())
        selection_.Clear();
}

void TImageView::RebuildShadow(bool force) {
    if (items_.Empty() || !shadowEnabled_)
        return;
    try {
        // Uses the default row height, not the reduced one of a landscape row. Without force, a
        // small change of width may just stretch the last blurred shadow.
        lastShadowRebuild_ = shadow_.Rebuild(ColumnWidth(), R(static_cast<double>(scale_) * defaultRowHeight_),
                                             color_, shadowColor_, shadowBlur_, force);
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, std::string(kUnit) + "RebuildShadow", error);
        // After a failure the shadow is left empty instead of half built, and the error is
        // recorded without stopping the caller.
        shadow_.Clear();
    }
}

// ---------------------------------------------------------------- paint updates

void TImageView::BeginUpdate() {
    // A flag and not a count: the first EndUpdate ends the update however often this was called.
    updating_ = true;
    // Shown while the update runs (the pending messages of a load may paint).
    snapshot_ = backBuffer_;
}

void TImageView::EndUpdate() { updating_ = false; }

void TImageView::Invalidate() {
    needsRepaint_ = true;
    update();
}

void TImageView::Repaint() {
    // Goes first because it may show or hide bars, change the counts and move the scroll position,
    // all of which the paint event then relies on.
    UpdateScrollRanges();
    Invalidate();
}

bool TImageView::IdlePassPending() {
    // The timer is shared, so this is true for a view that has not moved itself as long as another
    // one has.
    const QPointer<QTimer>& timer = IdleTimer();
    return timer && timer->isActive();
}

bool TImageView::AutoScrolling() const { return autoScroll_->isActive(); }

void TImageView::ArmIdleTimer() {
    using namespace std::chrono;
    // The last move; the timer is not restarted on every move (that costs more
    // than a frame's painting), it looks at the time when it fires.
    static steady_clock::time_point lastMove;
    lastMove = steady_clock::now();
    QPointer<QTimer>& timer = IdleTimer();
    if (!timer) {
        if (!QCoreApplication::instance())
            return;
        // Parented to the application, so it goes with it.
        timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        QTimer* t = timer;
        QObject::connect(t, &QTimer::timeout, [t] {
            const auto quiet = duration_cast<milliseconds>(steady_clock::now() - lastMove);
            // A move during the wait extends it by the time still missing: if the last one was 30
            // ms ago, the timer runs for another 70 ms.
            if (quiet < milliseconds(kIdleDelayMs)) {
                t->start(static_cast<int>(kIdleDelayMs - quiet.count()));
                return;
            }
            // A copy is walked because a step may create or destroy views; each one is looked up
            // in the live list again before it is used.
            const std::vector<TImageView*> views = LiveViews();
            for (TImageView* view : views)
                if (std::find(LiveViews().begin(), LiveViews().end(), view) != LiveViews().end())
                    view->IdleStep();
        });
    }
    if (!timer->isActive())
        timer->start(kIdleDelayMs);
}

void TImageView::IdleStep() {
    // A view that is busy keeps its pending flag, so a later firing of the timer can still serve
    // it.
    if (updating_ || inPaint_ || !fastPaintPending_)
        return;
    needsRepaint_ = true;
    try {
        Repaint();
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, std::string(kUnit) + "IdleStep", error);
    }
    // Cleared after an error too, so a failing pass is not tried again until the next move.
    // Repaint only queues the paint event, so the flag is already down when the painting runs.
    fastPaintPending_ = false;
}
