/*
 * Rows are kept in entries_ in the order of adding, while each entry's Tag names its grid cell;
 * positions_ holds the cells' coordinates and offset_ the scroll position, and PlaceControls
 * combines the three into widget moves. Bar, wheel and code all scroll through VScroll, which
 * clamps offset_, places the rows and writes the result back to the bar. Rows leave through the
 * viewport's ChildRemoved event, after which the tags close up. The flags busy_, syncing_ and
 * closing_ cut the feedback between these paths.
 */
#include "ui/ControlListView.h"

#include "ui/XVLayout.h"

#include "platform/messages/Messages.h"

#include <QChildEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace msg = platform::messages;

namespace {
// One line of the list's own scrolling, in pixels.
constexpr int32_t kLineStep = 20;
// The hint's colour ($661716 as a class-library colour, blue in the high byte) and size.
const QColor kHintColor(0x16, 0x17, 0x66);
constexpr int kHintPointSize = 10;
constexpr int kHintTop = 100;

// Sets busy for the lifetime of the guard, whatever ends the scope.
struct TBusyGuard {
    explicit TBusyGuard(bool& flag) : flag_(flag) { flag_ = true; }
    // Writes false, not the former value, so a nested guard on the same flag would end the busy
    // state early.
    ~TBusyGuard() { flag_ = false; }
    bool& flag_;
};
}  // namespace

TControlListView::TControlListView(QWidget* parent) : QAbstractScrollArea(parent) {
    setProperty("Tag", 0);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(kLineStep);
    // The viewport is the rows' parent, so a row that is deleted or moved elsewhere shows up as
    // its ChildRemoved event.
    viewport()->installEventFilter(this);
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int action) { ScrollBarAction(action); });
    handle_ = msg::RegisterWindow(
        [this](uint32_t message, uintptr_t wParam, intptr_t lParam) { return WndProc(message, wParam, lParam); });
}

TControlListView::~TControlListView() {
    // The viewport frees the rows after this body: their removal must not reach us.
    closing_ = true;
    viewport()->removeEventFilter(this);
    // The registered handler captures this, so it must not outlive the object.
    msg::UnregisterWindow(handle_);
}

void TControlListView::SetRowsPerLine(int32_t value) {
    // At least 1, because RecalcPositions and MaxScrollOffset divide by it.
    rowsPerLine_ = std::max<int32_t>(1, value);
    if (!entries_.empty() && Tag() != 1)
        PlaceControls(true);
    SyncScrollBar();
}

void TControlListView::SetEmptyControlHint(const std::string& text) {
    emptyControlHint_ = text;
    viewport()->update();
}

int32_t TControlListView::Tag() const { return property("Tag").toInt(); }

void TControlListView::SetTag(int32_t value) { setProperty("Tag", value); }

TControlListView* TControlListView::ListOf(QWidget* row) {
    if (!row || !row->parentWidget())
        return nullptr;
    // Row, viewport, list: two parents up. The cast yields null for a widget hosted by something
    // else, and for a missing grandparent.
    return dynamic_cast<TControlListView*>(row->parentWidget()->parentWidget());
}

std::vector<QWidget*> TControlListView::Controls() const {
    std::vector<QWidget*> controls;
    controls.reserve(entries_.size());
    // A dying row can have a null QPointer while its entry still exists, so the result may be
    // shorter than ControlCount().
    for (const TEntry& entry : entries_)
        if (entry.Control)
            controls.push_back(entry.Control.data());
    return controls;
}

void TControlListView::SetControlTag(TEntry& entry, int32_t tag) {
    entry.Tag = tag;
    if (entry.Control)
        entry.Control->setProperty("Tag", tag);
}

void TControlListView::InsertAfter(int32_t rowIndex) {
    // Stores the cell the next control will take: InsertAfter(2) gives 3. A negative index cancels
    // a pending insertion, and -1 stands for appending.
    insertionIndex_ = rowIndex < 0 ? -1 : rowIndex + 1;
}

void TControlListView::AddControl(QWidget* control) {
    if (!control)
        return;
    // A control already in the list is ignored, so no two entries share an identity.
    for (const TEntry& entry : entries_)
        if (entry.Identity == control)
            return;
    control->hide();
    entries_.push_back({control, control, 0});
    // The list places its rows itself: no docking to the viewport's edges.
    SetAlign(control, TAlign::alNone);
    control->setParent(viewport());
    if (rowHeight_ == 0 || columnWidth_ == 0) {
        rowHeight_ = control->height();
        columnWidth_ = control->width();
    }
    const int32_t last = int32_t(entries_.size()) - 1;
    // An insertion behind the last row is an append; beyond it there is no position.
    if (insertionIndex_ > last)
        insertionIndex_ = -1;
    // The new entry is already counted, so last is its own index. With tags 0, 1, 2 and
    // insertionIndex_ 1, the rows tagged 1 and 2 become 2 and 3 and the new one gets 1, which
    // keeps the tags free of gaps and duplicates.
    const int32_t tag = insertionIndex_ == -1 ? last : insertionIndex_;
    if (insertionIndex_ > 0)
        for (TEntry& entry : entries_)
            if (entry.Identity != control && entry.Tag >= insertionIndex_)
                SetControlTag(entry, entry.Tag + 1);
    SetControlTag(entries_.back(), tag);
    positions_.resize(entries_.size());
    // In batch mode the tags are up to date but the new positions are not computed; the caller has
    // to run PlaceControls(true) after leaving it.
    if (Tag() == 1)
        return;
    PlaceControls(true);
    ScrollForNewControl();
    // The first row ends the empty state, so the hint has to be painted over.
    if (entries_.size() == 1)
        viewport()->update();
}

void TControlListView::RecalcPositions() {
    positions_.resize(entries_.size());
    // With 3 columns, a row height of 40 and a column width of 200, index 4 falls in column 1 of
    // row 1: Top 40, Left 200.
    for (size_t k = 0; k < positions_.size(); ++k) {
        const auto column = int32_t(k % size_t(rowsPerLine_));
        const auto row = int32_t(k / size_t(rowsPerLine_));
        positions_[k] = {row * rowHeight_, column * columnWidth_};
    }
}

void TControlListView::PlaceControls(bool recalc) {
    // While the rows move, VScroll and the wheel are ignored, so a scroll triggered by the moves
    // cannot re-enter this loop.
    TBusyGuard guard(busy_);
    if (recalc)
        RecalcPositions();
    // Positions are computed even while the list is hidden; showEvent makes up for the moves.
    if (!isVisible())
        return;
    const int32_t height = viewport()->height();
    for (TEntry& entry : entries_) {
        QWidget* control = entry.Control.data();
        if (!control)
            continue;
        // A tag outside the grid has no position to read, so the row is hidden rather than indexed
        // out of bounds.
        if (entry.Tag < 0 || size_t(entry.Tag) >= positions_.size()) {
            control->hide();
            continue;
        }
        const TControlPos& p = positions_[size_t(entry.Tag)];
        const int32_t y = p.Top - offset_;
        // With a row height of 40 and a viewport of 300, rows with y from -80 to 340 are shown.
        if (y < -2 * rowHeight_ || y > height + rowHeight_) {
            control->hide();
            continue;
        }
        control->move(p.Left, y);
        control->show();
    }
}

void TControlListView::ScrollForNewControl() {
    if (insertionIndex_ <= 0)
        VScroll(lsBottom);
    else
        insertionIndex_ = -1;
}

int32_t TControlListView::MaxScrollOffset() const {
    const auto perLine = size_t(rowsPerLine_);
    // Rounds up to full lines: 7 rows in 3 columns count as 9, which at a height of 40 makes 9 *
    // 40 / 3 = 120 pixels. In a viewport of 100 the largest offset is 20. The product is taken in
    // 64 bits so that long lists do not overflow.
    const size_t n = (entries_.size() + perLine - 1) / perLine * perLine;
    const int64_t content = int64_t(n) * rowHeight_ / rowsPerLine_;
    return int32_t(std::max<int64_t>(0, content - viewport()->height()));
}

void TControlListView::VScroll(int code, int32_t position) {
    if (busy_ || Tag() == 1)
        return;
    const int32_t height = viewport()->height();
    const int32_t maxOffset = MaxScrollOffset();
    int32_t offset = offset_;
    switch (code) {
        case lsLineUp: offset -= kLineStep; break;
        case lsLineDown: offset += kLineStep; break;
        case lsPageUp: offset = offset - height - kLineStep; break;
        case lsPageDown: offset = offset + height - kLineStep; break;
        case lsThumbPosition:
        case lsThumbTrack: offset = position; break;
        case lsTop: offset = 0; break;
        case lsBottom: offset = maxOffset; break;
        default: break;
    }
    // A code without a case leaves the offset unchanged but still clamps and places, and maxOffset
    // is at least 0, as std::clamp needs ordered bounds.
    offset_ = std::clamp(offset, 0, maxOffset);
    PlaceControls(false);
    SyncScrollBar();
}

void TControlListView::SyncScrollBar() {
    QScrollBar* bar = verticalScrollBar();
    // Setting the range or value can call scrollContentsBy, which would take our own update for a
    // scroll. The range goes first because the bar limits its value to it.
    syncing_ = true;
    bar->setPageStep(std::max(1, viewport()->height()));
    bar->setRange(0, MaxScrollOffset());
    bar->setValue(offset_);
    syncing_ = false;
}

void TControlListView::ScrollBarAction(int action) {
    QScrollBar* bar = verticalScrollBar();
    int code = -1;
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: code = lsLineDown; break;
        case QAbstractSlider::SliderSingleStepSub: code = lsLineUp; break;
        case QAbstractSlider::SliderPageStepAdd: code = lsPageDown; break;
        case QAbstractSlider::SliderPageStepSub: code = lsPageUp; break;
        case QAbstractSlider::SliderToMinimum: code = lsTop; break;
        case QAbstractSlider::SliderToMaximum: code = lsBottom; break;
        case QAbstractSlider::SliderMove: code = lsThumbTrack; break;
        default: return;
    }
    // Qt has already moved the slider position but not yet the value. It is read before VScroll,
    // whose SyncScrollBar overwrites it.
    const int32_t position = bar->sliderPosition();
    VScroll(code, position);
    // The bar shows our offset, also where the scroll was ignored.
    bar->setSliderPosition(offset_);
}

void TControlListView::scrollContentsBy(int, int) {
    // The rows are placed by the list itself; a value the bar got elsewhere is taken over.
    if (syncing_)
        return;
    if (verticalScrollBar()->value() != offset_)
        VScroll(lsThumbPosition, verticalScrollBar()->value());
}

void TControlListView::ControlRemoved(const QObject* child) {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [child](const TEntry& entry) { return entry.Identity == child; });
    if (it == entries_.end())
        return;
    // Removing tag 1 from 0, 1, 2, 3 turns 2 and 3 into 1 and 2, so the cells stay contiguous.
    const int32_t removedTag = it->Tag;
    const bool moreLeft = entries_.size() > 1;
    entries_.erase(it);
    for (TEntry& entry : entries_)
        if (entry.Tag > removedTag)
            SetControlTag(entry, entry.Tag - 1);
    // Re-clamps the offset to the shorter list.
    VScroll(lsThumbTrack, verticalScrollBar()->value());
    // VScroll is ignored in batch mode, so the rows are placed here in either case. The other
    // branch only keeps positions_ as long as entries_.
    if (moreLeft && !busy_)
        PlaceControls(true);
    else
        positions_.resize(entries_.size());
    if (entries_.empty())
        viewport()->update();
}

bool TControlListView::eventFilter(QObject* watched, QEvent* event) {
    // The removal is only observed; the event still goes on to the base class.
    if (!closing_ && watched == viewport() && event->type() == QEvent::ChildRemoved) {
        try {
            ControlRemoved(static_cast<QChildEvent*>(event)->child());
        } catch (...) {
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

QPoint TControlListView::HintPosition() const {
    QFont font = this->font();
    // Must match the size paintEvent draws with, or the text is off centre. A text 150 wide in a
    // viewport of 400 starts at 125.
    font.setPointSize(kHintPointSize);
    const QFontMetrics metrics(font);
    const int textWidth = metrics.horizontalAdvance(QString::fromStdString(emptyControlHint_));
    return {int(std::nearbyint((viewport()->width() - textWidth) / 2.0)), kHintTop};
}

void TControlListView::paintEvent(QPaintEvent*) {
    try {
        QPainter painter(viewport());
        painter.fillRect(viewport()->rect(), palette().brush(QPalette::Base));
        if (entries_.empty() && !emptyControlHint_.empty()) {
            QFont font = this->font();
            font.setPointSize(kHintPointSize);
            painter.setFont(font);
            painter.setPen(kHintColor);
            const QPoint at = HintPosition();
            // drawText expects the baseline, while HintPosition gives the top, hence the added
            // ascent.
            painter.drawText(at.x(), at.y() + QFontMetrics(font).ascent(), QString::fromStdString(emptyControlHint_));
        }
    } catch (...) {
    }
    // The bar was reset (its range shrank to nothing) while the offset stayed.
    if (verticalScrollBar()->value() == 0 && offset_ != 0 && !busy_) {
        offset_ = 0;
        PlaceControls(false);
    }
}

void TControlListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A new height changes the largest offset, so the current one is clamped again.
    VScroll(lsThumbPosition, verticalScrollBar()->value());
}

void TControlListView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    if (Tag() != 1)
        PlaceControls(false);
}

void TControlListView::wheelEvent(QWheelEvent* event) {
    // Accepted even when nothing scrolls, so the wheel does not pass on to an outer scroll area.
    event->accept();
    if (busy_)
        return;
    // Fine-grained wheels add up to a notch (120) per line.
    wheelRest_ += event->angleDelta().y();
    // Three deltas of -50 add up to -150: one line down, with -30 kept for the next event.
    while (wheelRest_ <= -120) {
        wheelRest_ += 120;
        VScroll(lsLineDown);
    }
    while (wheelRest_ >= 120) {
        wheelRest_ -= 120;
        VScroll(lsLineUp);
    }
}

// Keys are consumed without effect, so neither the base class scrolls on arrow keys nor do the
// parents see them.
void TControlListView::keyPressEvent(QKeyEvent* event) { event->accept(); }

void TControlListView::keyReleaseEvent(QKeyEvent* event) { event->accept(); }

intptr_t TControlListView::WndProc(uint32_t message, uintptr_t wParam, intptr_t) {
    // The cast turns an all-ones wParam into -1, which cancels a pending insertion.
    if (message == WM_InsertNextRow)
        InsertAfter(int32_t(wParam));
    return 0;
}
