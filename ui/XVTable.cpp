/*
 * Implements four skinned controls that fetch a shared style object by name through GetStyle and
 * go back to it when they lay out or paint. The table draws nothing: its Layout finds sibling
 * controls by name, sizes columns and rows from them and moves them into place, and it runs again
 * on a design change. The splitter, gauge and list box keep their style from ApplyStyle, which has
 * to run before a new style shows. Splitter dragging passes from press to move to release, sharing
 * the recorded start point and the neighbour's start size.
 */
#include "ui/XVTable.h"

#include "core/UVOErrors.h"
#include "platform/graphics/MemCanvas.h"
#include "ui/XVButton.h"
#include "ui/XVImage.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <utility>

using platform::graphics::ColorFromValue;

namespace {

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
int RoundHalfEven(double v) { return int(std::nearbyint(v)); }

// The class library's MulDiv: a * b / c rounded to nearest (halves away from zero).
int MulDiv(int a, int b, int64_t c) {
    // The product is formed in 64 bits, so two large int factors cannot overflow it; c must be
    // positive.
    const int64_t p = int64_t(a) * b;
    // Adding c to the doubled product before dividing by 2c rounds halves up, and the negative
    // branch mirrors it: 10 * 1 / 4 gives 24 / 8 = 3, and -10 * 1 / 4 gives -3.
    const int64_t q = p >= 0 ? (2 * p + c) / (2 * c) : (2 * p - c) / (2 * c);
    return int(q);
}

// Looks at direct children of the parent only. An exact match anywhere among them beats one that
// differs in case, which is why there are two passes; null when neither finds one.
QWidget* FindSiblingControl(QWidget* parent, const std::string& name) {
    if (!parent)
        return nullptr;
    const QString wanted = QString::fromStdString(name);
    for (QObject* object : parent->children())
        if (auto* w = dynamic_cast<QWidget*>(object); w && w->objectName() == wanted)
            return w;
    for (QObject* object : parent->children())
        if (auto* w = dynamic_cast<QWidget*>(object); w && w->objectName().compare(wanted, Qt::CaseInsensitive) == 0)
            return w;
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- TXVTable

TXVTable::TXVTable(QWidget* parent) : QWidget(parent) {
    // Clicks go through the table to whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    Layout();
}

// Lays out again even when the name is unchanged, unlike the other controls here.
void TXVTable::SetStyle(const std::string& style) {
    style_ = style;
    Layout();
}

// The range first to first + count must lie inside sizes. An excess of 0 or less changes nothing,
// so columns never shrink here.
void TXVTable::Distribute(std::vector<int>& sizes, int first, int count, int excess) {
    if (excess <= 0 || count <= 0)
        return;
    int64_t total = 0;
    for (int l = first; l < first + count; ++l)
        total += sizes[size_t(l)];
    // Also avoids dividing by a zero total. An excess of 10 over three empty columns gives 3, 3
    // and 4.
    if (total <= 0) {
        // Nothing to divide in proportion: equal shares, the rest to the last.
        for (int l = first; l < first + count; ++l)
            sizes[size_t(l)] += excess / count;
        sizes[size_t(first + count - 1)] += excess % count;
        return;
    }
    // Shares follow the widths before the call, each rounded by itself: widths 30 and 10 with an
    // excess of 20 grow by 15 and 5.
    std::vector<int> before(sizes.begin() + first, sizes.begin() + first + count);
    for (int l = 0; l < count; ++l)
        sizes[size_t(first + l)] += MulDiv(excess, before[size_t(l)], total);
}

// Works in order: apply cell styles, measure the controls, size the columns and rows, then
// position. Controls keep their own size; only the grid adapts to them.
void TXVTable::Layout() {
    tableStyle_ = GetStyle<TTableStyle>(TTableStyle::ClassName, style_);
    // The earlier sizes and control positions stay as they were in this case.
    if (!tableStyle_ || tableStyle_->Cells.empty())
        return;
    const TTableStyle& s = *tableStyle_;
    // A negative count from the style becomes an empty grid, and a huge one is capped before
    // anything is allocated.
    colWidths_.assign(size_t(std::clamp(s.ColCount, 0, TTableStyle::MaxCells)), 0);
    rowHeights_.assign(size_t(std::clamp(s.RowCount, 0, TTableStyle::MaxCells)), 0);
    std::vector<QWidget*> controls;
    for (const TTableCellStyle& cell : s.Cells) {
        QWidget* control = FindSiblingControl(parentWidget(), cell.ControlName);
        // Styles are set before any width or height is read, so a size that a style brings with it
        // enters the grid.
        if (control && control != this && !cell.StyleName.empty()) {
            if (auto* b = dynamic_cast<TXVButton*>(control))
                b->SetStyle(cell.StyleName);
            else if (auto* l = dynamic_cast<TXVLabel*>(control))
                l->SetStyle(cell.StyleName);
            else if (auto* p = dynamic_cast<TXVPanel*>(control))
                p->SetStyle(cell.StyleName);
        }
        // Keeps controls parallel to s.Cells, index for index. Null marks a cell whose control was
        // not found or is the table itself.
        controls.push_back(control == this ? nullptr : control);
    }
    // Single cells first, then by growing span; within a span from the first
    // column (row) on, cells in their order.
    auto sizeUp = [&](std::vector<int>& sizes, bool columns) {
        const int count = int(sizes.size());
        std::vector<size_t> order;
        for (size_t i = 0; i < s.Cells.size(); ++i) {
            const TTableCellStyle& c = s.Cells[i];
            const int at = columns ? c.Col : c.Row;
            const int span = columns ? c.ColSpan : c.RowSpan;
            // A cell that starts outside the grid does not affect its sizes, though its control is
            // still positioned below.
            if (controls[i] && span >= 1 && at >= 0 && at < count)
                order.push_back(i);
        }
        // A spanning cell asks only for what its columns still lack, so the narrower spans have to
        // be settled first. The (span, start) keys sort as (1,0), (1,2), (2,0).
        std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
            const TTableCellStyle& a = s.Cells[x];
            const TTableCellStyle& b = s.Cells[y];
            const auto key = [columns](const TTableCellStyle& c) {
                return columns ? std::pair(c.ColSpan, c.Col) : std::pair(c.RowSpan, c.Row);
            };
            return key(a) < key(b);
        });
        for (size_t i : order) {
            const TTableCellStyle& c = s.Cells[i];
            const int j = columns ? c.Col : c.Row;
            const int span = columns ? c.ColSpan : c.RowSpan;
            const int want = columns ? controls[i]->width() : controls[i]->height();
            // A span is cut at the grid's edge: with 3 columns, a span of 4 starting at column 2
            // covers one.
            const int cells = std::min(span, count - j);
            if (span == 1) {
                sizes[size_t(j)] = std::max(sizes[size_t(j)], want);
            } else {
                int64_t total = 0;
                for (int l = j; l < j + cells; ++l)
                    total += sizes[size_t(l)];
                // For columns of 40 and 20 under a control 90 wide, the excess of 30 is split 20
                // and 10, giving 60 and 30. A control that already fits yields a negative excess,
                // which Distribute ignores.
                Distribute(sizes, j, cells, int(std::clamp<int64_t>(want - total, -1, INT32_MAX)));
            }
        }
    };
    sizeUp(colWidths_, true);
    sizeUp(rowHeights_, false);
    // Positions are summed in 64 bits and held to half the int range, leaving room for the width
    // and height that QRect adds.
    const auto toInt = [](int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
    for (size_t i = 0; i < s.Cells.size(); ++i) {
        const TTableCellStyle& c = s.Cells[i];
        QWidget* control = controls[i];
        if (!control)
            continue;
        // Siblings share the parent's coordinates, so the table's own position is the origin. With
        // the table at y 10, spacing 5 and a first row of 20, row 1 starts at 10 + 5 + 20 + 5 =
        // 40.
        int64_t y = int64_t(this->y()) + s.SpacingY;
        for (int r = 0; r < c.Row && r < int(rowHeights_.size()); ++r)
            y += int64_t(rowHeights_[size_t(r)]) + s.SpacingY;
        int64_t x = int64_t(this->x()) + s.SpacingX;
        for (int k = 0; k < c.Col && k < int(colWidths_.size()); ++k)
            x += int64_t(colWidths_[size_t(k)]) + s.SpacingX;
        if (c.Align != taLeftJustify) {
            int64_t cellWidth = 0;
            for (int k = std::max(0, c.Col); k < int(colWidths_.size()) && k - c.Col < c.ColSpan; ++k)
                cellWidth += colWidths_[size_t(k)];
            // In a cell 100 wide, a control of 60 leaves 40 free: centring moves it by 20, right
            // alignment by 40. A control wider than its cell stays at the left edge.
            int64_t free = std::max<int64_t>(0, cellWidth - control->width());
            if (c.Align == taCenter)
                free /= 2;
            x += free;
        }
        SetControlBounds(control, QRect(toInt(x), toInt(y), control->width(), control->height()));
    }
    update();
}

// Setting the style lays out at once, among the new parent's children; controls added to that
// parent later are not placed by this call.
QWidget* TXVTable::Clone(QWidget* parent) const {
    auto* copy = new TXVTable(parent);
    CopyCommonProperties(this, copy);
    copy->SetStyle(style_);
    return copy;
}

// ---------------------------------------------------------------- TXVSplitter

TXVSplitter::TXVSplitter(QWidget* parent) : QWidget(parent) { ApplyStyle(); }

// The same name returns early, so picking up a changed definition under that name takes a direct
// ApplyStyle call.
void TXVSplitter::SetStyle(const std::string& style) {
    if (style == style_)
        return;
    style_ = style;
    ApplyStyle();
}

void TXVSplitter::ApplyStyle() {
    splitterStyle_ = GetStyle<TSplitterStyle>(TSplitterStyle::ClassName, style_);
    // Released before the style check, so no picture of the former style remains when the new one
    // is not found.
    backPicture_.Reset();
    if (!splitterStyle_)
        return;
    if (!splitterStyle_->BackImageID.empty())
        backPicture_.Reset(ResourceManager().GetPicture(splitterStyle_->BackImageID));
    // Only the thickness comes from the style; the length is left alone.
    if (splitterStyle_->Position)
        resize(width(), splitterStyle_->Size);
    else
        resize(splitterStyle_->Size, height());
    setCursor(splitterStyle_->Position ? Qt::SplitVCursor : Qt::SplitHCursor);
    update();
}

void TXVSplitter::paintEvent(QPaintEvent*) {
    if (!splitterStyle_)
        return;
    const TSplitterStyle& s = *splitterStyle_;
    QPainter p(this);
    // Picture filling without a usable picture paints nothing; the plain colours apply only when
    // FillStyle is off.
    if (!s.FillStyle || !backPicture_ || backPicture_->Picture.Empty()) {
        if (s.FillStyle)
            return;
        if (s.BackPainting == TBackPainting::FillColor)
            p.fillRect(rect(), ColorFromValue(uint32_t(s.Color)));
        else if (s.BackPainting == TBackPainting::ParentColor && parentWidget())
            p.fillRect(rect(), ColorFromValue(uint32_t(TXVControl::ColorOf(parentWidget()))));
        return;
    }
    const QImage& bmp = backPicture_->GetBitmap(clNone);
    const int pw = bmp.width(), ph = bmp.height(), c = s.CenterSize, W = width(), H = height();
    // The middle c pixels of the picture keep their size along the bar while the ends stretch.
    // With H 101, c 20 and a picture 50 high, d is 40 and e is 15: the middle sits at 40 to 59 and
    // the lower end takes the remaining 41.
    if (!s.Position && c > 0 && c < ph) {
        const int d = RoundHalfEven((H - c) / 2.0), e = RoundHalfEven((ph - c) / 2.0);
        p.drawImage(QRect(0, 0, W, d), bmp, QRect(0, 0, pw, e));
        p.drawImage(QRect(0, d, W, c), bmp, QRect(0, ph - e - c, pw, c));
        p.drawImage(QRect(0, d + c, W, H - d - c), bmp, QRect(0, e + c, pw, e));
    } else if (s.Position && c > 0 && c < pw) {
        const int d = RoundHalfEven((W - c) / 2.0), e = RoundHalfEven((pw - c) / 2.0);
        p.drawImage(QRect(0, 0, d, H), bmp, QRect(0, 0, e, ph));
        p.drawImage(QRect(d, 0, c, H), bmp, QRect(pw - e - c, 0, c, ph));
        p.drawImage(QRect(d + c, 0, W - d - c, H), bmp, QRect(e + c, 0, e, ph));
    } else {
        p.drawImage(rect(), bmp);
    }
}

QWidget* TXVSplitter::Neighbour() const {
    // The control docked on the same side, placed right before the splitter.
    if (!parentWidget())
        return nullptr;
    const TAlign align = GetAlign(this);
    QWidget* best = nullptr;
    for (QObject* object : parentWidget()->children()) {
        auto* w = dynamic_cast<QWidget*>(object);
        if (!w || w == this || GetAlign(w) != align || w->isHidden())
            continue;
        // "Before" means nearer the docked edge. QRect's right() is x + width - 1, so a control at
        // 0 with width 100 ends at 99 and counts as before a splitter at 100. Of several
        // candidates the last in child order is taken.
        const bool before = align == TAlign::alLeft    ? w->geometry().right() < x()
                            : align == TAlign::alRight ? w->x() > geometry().right()
                            : align == TAlign::alTop   ? w->geometry().bottom() < y()
                                                       : w->y() > geometry().bottom();
        if (before)
            best = w;
    }
    return best;
}

void TXVSplitter::mousePressEvent(QMouseEvent* event) {
    if (QWidget* n = Neighbour()) {
        dragging_ = true;
        dragStart_ = event->globalPosition().toPoint();
        neighbourStart_ = n->size();
    }
}

void TXVSplitter::mouseMoveEvent(QMouseEvent* event) {
    // Looked up afresh on each move, so no pointer to the neighbour is held between events.
    QWidget* n = dragging_ ? Neighbour() : nullptr;
    if (!n)
        return;
    // Global coordinates are needed because the splitter itself can move during the drag. The
    // distance is from the press, not the last move, so limits hit on the way leave no lasting
    // offset.
    const QPoint d = event->globalPosition().toPoint() - dragStart_;
    QSize size = neighbourStart_;
    switch (GetAlign(this)) {
        case TAlign::alLeft: size.rwidth() += d.x(); break;
        // Docked right or bottom, the neighbour grows as the pointer moves back: a d.x() of -15
        // turns a width of 100 into 115.
        case TAlign::alRight: size.rwidth() -= d.x(); break;
        case TAlign::alTop: size.rheight() += d.y(); break;
        case TAlign::alBottom: size.rheight() -= d.y(); break;
        default: return;
    }
    // Negative sizes are raised to 0 before the neighbour's own constraints are applied.
    n->resize(GetConstraints(n).Apply(size.expandedTo(QSize(0, 0))));
    Realign(parentWidget());
}

void TXVSplitter::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

// Common properties are copied last, so whatever they set takes precedence over the resize made by
// the style.
QWidget* TXVSplitter::Clone(QWidget* parent) const {
    auto* copy = new TXVSplitter(parent);
    copy->SetStyle(style_);
    CopyCommonProperties(this, copy);
    return copy;
}

// ---------------------------------------------------------------- TXVGauge

TXVGauge::TXVGauge(QWidget* parent) : QWidget(parent) { ApplyStyle(); }

void TXVGauge::SetStyle(const std::string& style) {
    if (style == style_)
        return;
    style_ = style;
    ApplyStyle();
}

void TXVGauge::ApplyStyle() {
    progressStyle_ = GetStyle<TProgressStyle>(TProgressStyle::ClassName, style_);
    back_.Reset();
    fore_.Reset();
    if (!progressStyle_)
        return;
    if (!progressStyle_->BackImageID.empty())
        back_.Reset(ResourceManager().GetPicture(progressStyle_->BackImageID));
    if (!progressStyle_->ForeImageID.empty())
        fore_.Reset(ResourceManager().GetPicture(progressStyle_->ForeImageID));
    // The gauge takes its height from the back picture and keeps its width.
    if (back_)
        resize(width(), back_->Picture.Height());
    update();
}

void TXVGauge::SetProgress(int percent) {
    progress_ = std::clamp(percent, 0, 100);
    update();
}

void TXVGauge::DrawBar(QPainter& p, TXVPictureResource* picture, int length) {
    if (!picture || picture->Picture.Empty() || !progressStyle_)
        return;
    const QImage& bmp = picture->GetBitmap(clNone);
    const TGraphic* g = picture->Picture.Graphic();
    const QImage& image = picture->IsTransparentPng() ? g->Image : bmp;
    const int ph = image.height(), pw = image.width(), cw = progressStyle_->CenterWidth;
    // Width of each end piece: a picture 21 wide with a centre of 1 gives 10.
    const int e = RoundHalfEven((pw - cw) / 2.0);
    p.drawImage(QRect(0, 0, e, ph), image, QRect(0, 0, e, ph));
    if (progressStyle_->FillMode == TFillMode::Stretch)
        p.drawImage(QRect(e, 0, length, ph), image, QRect(e, 0, cw, ph));
    // Drawn after the middle so that it lies on top where they overlap. For the back bar the
    // middle starts at e and is a full width long, so it runs under this piece and past the edge,
    // where the widget clips it.
    p.drawImage(QRect(width() - e, 0, e, ph), image, QRect(pw - e, 0, e, ph));
}

void TXVGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (back_)
        DrawBar(p, back_.Get(), width());
    // Painted over the back bar. At 50 percent of a width of 101, 50.5 rounds to 50.
    if (fore_)
        DrawBar(p, fore_.Get(), RoundHalfEven(width() * progress_ / 100.0));
}

QWidget* TXVGauge::Clone(QWidget* parent) const {
    auto* copy = new TXVGauge(parent);
    copy->SetStyle(style_);
    copy->SetProgress(progress_);
    CopyCommonProperties(this, copy);
    return copy;
}

// ---------------------------------------------------------------- TXVListBox

namespace {

class TListRowPainter : public QStyledItemDelegate {
public:
    explicit TListRowPainter(TXVListBox* list) : QStyledItemDelegate(list), list_(list) {}
    // Reads the list's current style at every paint, so a style change needs no new delegate.
    // Without a style the standard drawing is used.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto& style = list_->ListStyle();
        if (!style) {
            QStyledItemDelegate::paint(p, option, index);
            return;
        }
        const bool selected = option.state & QStyle::State_Selected;
        // Selection takes precedence over striping; otherwise rows 0, 2, 4 use BgColor and rows 1,
        // 3, 5 BgColorChange.
        const TColor back = selected ? style->BgColorActive : (index.row() % 2 ? style->BgColorChange : style->BgColor);
        p->fillRect(option.rect, ColorFromValue(uint32_t(back)));
        p->setPen(ColorFromValue(uint32_t(selected ? style->FontColorActive : style->FontColor)));
        p->setFont(option.font);
        p->drawText(option.rect.adjusted(8, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, index.data().toString());
    }

private:
    TXVListBox* list_;
};

}  // namespace

TXVListBox::TXVListBox(QWidget* parent) : QListWidget(parent) {
    // The view does not take ownership of a delegate; this one is freed with the list because the
    // list is its QObject parent.
    setItemDelegate(new TListRowPainter(this));
    ApplyStyle();
}

void TXVListBox::SetXVStyle(const std::string& style) {
    if (style == style_)
        return;
    style_ = style;
    ApplyStyle();
}

void TXVListBox::ApplyStyle() {
    listStyle_ = GetStyle<TXVListBoxStyle>(TXVListBoxStyle::ClassName, style_);
    // The rows are painted on the viewport, so that is the widget to repaint.
    viewport()->update();
}

QWidget* TXVListBox::Clone(QWidget* parent) const {
    auto* copy = new TXVListBox(parent);
    // Only the text of each item is carried over by this loop.
    for (int i = 0; i < count(); ++i)
        copy->addItem(item(i)->text());
    copy->SetXVStyle(style_);
    CopyCommonProperties(this, copy);
    return copy;
}
