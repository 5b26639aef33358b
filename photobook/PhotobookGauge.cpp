/*
 * Paints a horizontal scale widget from stored settings: every call of Paint works the whole
 * layout out again, so a setter needs to do no more than store its value and ask for a repaint.
 * BarRect places the bar, ValueX turns values into x coordinates, and BarParts decides which strip
 * column fills which stretch. Painting runs from the fills to the frame, then the lower ticks with
 * their numbers, the prices above, and last the legend, whose height depends on whether a number
 * was drawn. The strip picture is a counted resource that the widget holds until it is replaced or
 * destroyed.
 */
#include "photobook/PhotobookGauge.h"

#include "core/ResStrings.h"
#include "core/StringUtils.h"
#include "platform/graphics/Color.h"
#include "ui/XVResource.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace {

constexpr const char* kGaugePictureID = "Misc\\PhotobookGauge.bmp";
// The legend's texts among the photo-book texts.
constexpr int kResLegendAdded = 412301;
constexpr int kResLegendNotAdded = 412302;
constexpr int kResLegendSurplus = 412303;

QColor Color(TColor c) { return platform::graphics::ToQColor(c); }

}  // namespace

std::string GaugePriceText(double price) {
    // Prices are held to four decimals; written in the shortest form.
    const double rounded = std::round(price * 10000.0) / 10000.0;
    char buffer[64];
    // "%.15g" drops trailing zeros, so 12.50 becomes "12.5" and 3.0 becomes "3". A tiny negative
    // price such as -0.00001 rounds to minus zero, which compares equal to 0 and is swapped for
    // plain 0.0, or the text would read "-0".
    std::snprintf(buffer, sizeof buffer, "%.15g", rounded == 0 ? 0.0 : rounded);
    std::string text = buffer;
    std::replace(text.begin(), text.end(), '.', UserDecimalSeparator());
    return text;
}

TPhotobookGauge::TPhotobookGauge(QWidget* parent) : QWidget(parent) {
    legend_ = {ResString(kResLegendAdded, "hinzugefügt"), ResString(kResLegendNotAdded, "noch nicht hinzugefügt"),
               ResString(kResLegendSurplus, "überzählig")};
    // The gauge owns this reference from here on; the destructor or ReplaceGaugePicture gives it
    // back.
    picture_ = ResourceManager().GetPicture(kGaugePictureID);
    resize(300, 80);
}

TPhotobookGauge::~TPhotobookGauge() {
    if (picture_)
        ResourceManager().ReleasePicture(picture_);
}

// The old reference goes back before the new one is stored, without a test for equal pointers. A
// caller that passes the picture already held must therefore bring a further reference for it.
void TPhotobookGauge::ReplaceGaugePicture(TXVPictureResource* picture) {
    if (picture_)
        ResourceManager().ReleasePicture(picture_);
    picture_ = picture;
    update();
}

// Maps minValue to barLeft and maxValue to barRight - 2 * borderWidth + 1. With a bar from 11 to
// 289, a border of 1 and a scale of 0 to 100, the unit is 2.77 pixels, so 50 gives 138 + 11 = 149
// and 100 gives 288. Values outside the scale are not clamped. Equal limits would divide by zero,
// which is why Paint checks for them first.
int TPhotobookGauge::ValueX(int v, int minValue, int maxValue, int borderWidth, int barLeft, int barRight) {
    const double unit = double(barRight - barLeft - 2 * borderWidth + 1) / double(maxValue - minValue);
    return int(std::trunc(unit * double(v - minValue))) + barLeft;
}

QRect TPhotobookGauge::BarRect(int clientWidth, int minValueTextWidth, int priceTextHeight, int pictureHeight,
                               int borderWidth, bool showPriceLabels) {
    // Half the width of the smallest number is kept free, so that this number, centred under the
    // bar's left end, is not cut off. The same margin is used on the right: a client width of 300,
    // a text width of 18 and a border of 1 give 11 and 289.
    const int left = minValueTextWidth / 2 + 1 + borderWidth;
    // The price row is drawn with its lower edge 6 pixels above the bar, so 12 extra pixels leave
    // 6 plus the border free above the text.
    const int top = showPriceLabels ? priceTextHeight + 12 + borderWidth : borderWidth + 4;
    const int right = clientWidth - left;
    const int bottom = top + pictureHeight + 2 * borderWidth;
    return QRect(left, top, right - left, bottom - top);
}

// Each part starts where the one before it ends. With a scale of 0 to 100, maxPosition 60,
// position1 40 and position2 80 the result is column 0 to 40, column 1 to 60, column 2 to 80 and
// column 3 to 100. When maxPosition lies below position1, column 1 drops out and column 2 starts
// at maxPosition. Parts may come out empty or reversed; Paint skips those.
std::vector<TGaugeBarPart> TPhotobookGauge::BarParts(int minValue, int maxValue, int maxPosition, int position1,
                                                     int position2) {
    std::vector<TGaugeBarPart> parts;
    if (maxPosition < position1) {
        parts = {{0, minValue, maxPosition}, {2, maxPosition, position2}};
    } else if (maxPosition < position2) {
        parts = {{0, minValue, position1}, {1, position1, maxPosition}, {2, maxPosition, position2}};
    } else {
        parts = {{0, minValue, position1}, {1, position1, position2}};
    }
    parts.push_back({3, position2, maxValue});
    return parts;
}

void TPhotobookGauge::SetMinValue(int v) { Store(minValue_, v); }
void TPhotobookGauge::SetMaxValue(int v) { Store(maxValue_, v); }
void TPhotobookGauge::SetMinPosition(int v) { Store(minPosition_, v); }
void TPhotobookGauge::SetMaxPosition(int v) { Store(maxPosition_, v); }
void TPhotobookGauge::SetPosition1(int v) { Store(position1_, v); }
void TPhotobookGauge::SetPosition2(int v) { Store(position2_, v); }
void TPhotobookGauge::SetShowPriceLabels(bool v) { Store(showPriceLabels_, v); }
void TPhotobookGauge::SetShowValueLabels(bool v) { Store(showValueLabels_, v); }
void TPhotobookGauge::SetShowValueTicks(bool v) { Store(showValueTicks_, v); }
void TPhotobookGauge::SetValueLabelMode(TValueLabelMode v) { Store(valueLabelMode_, v); }
void TPhotobookGauge::SetTickInterval(int v) { Store(tickInterval_, v); }
void TPhotobookGauge::SetShowLegendText(bool v) { Store(showLegendText_, v); }
void TPhotobookGauge::SetShowMinMaxLabels(bool v) { Store(showMinMaxLabels_, v); }
void TPhotobookGauge::SetTransparent(bool v) { Store(transparent_, v); }
void TPhotobookGauge::SetBorderColor(TColor v) { Store(borderColor_, v); }
void TPhotobookGauge::SetLabelColor(TColor v) { Store(labelColor_, v); }
void TPhotobookGauge::SetMinLabelColor(TColor v) { minLabelColor_ = v; }
// Negative widths are stored as 0, since BarRect and ValueX calculate with the width directly.
void TPhotobookGauge::SetBorderWidth(int v) { Store(borderWidth_, std::max(0, v)); }
void TPhotobookGauge::SetGaugeFont(const QFont& f) {
    setFont(f);
    update();
}

void TPhotobookGauge::AddPriceMark(int position, double price) {
    marks_.push_back({position, price});
    update();
}

void TPhotobookGauge::ClearPriceMarks() {
    marks_.clear();
    update();
}

void TPhotobookGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Paint(p);
}

void TPhotobookGauge::Paint(QPainter& p, TGaugeDrawing* drawing) {
    TGaugeDrawing local;
    TGaugeDrawing& d = drawing ? *drawing : local;
    // The record starts empty, so a caller may pass the same one for several paints without old
    // entries piling up.
    d = {};
    p.setFont(font());
    const QFontMetrics fm(font());
    const QImage* strip = nullptr;
    if (picture_ && !picture_->Picture.Empty())
        strip = &picture_->GetBitmap(clNone);
    // Without a strip the height is 0, and the bar shrinks to its two borders.
    const int ph = strip ? strip->height() : 0;
    const int bw = borderWidth_;

    bar_ = BarRect(width(), fm.horizontalAdvance(QString::number(minValue_)), fm.height(), ph, bw,
                   showPriceLabels_);
    // Right and bottom are built from x plus width and y plus height because QRect::right() and
    // bottom() lie one pixel short of the exclusive edge used here.
    const int l = bar_.x(), t = bar_.y(), r = bar_.x() + bar_.width(), b = bar_.y() + bar_.height();
    // A scale without width has no coordinates: only the frame is drawn.
    d.Scale = maxValue_ != minValue_;
    auto X = [&](int v) { return ValueX(v, minValue_, maxValue_, bw, l, r); };

    // 1. The bar's fills, one pixel column of the strip stretched over each part.
    if (d.Scale && strip) {
        for (const TGaugeBarPart& part : BarParts(minValue_, maxValue_, maxPosition_, position1_, position2_)) {
            // Neighbouring parts convert the same value to the same x, so they meet without a gap.
            // The first one starts at the bar's outer left edge and runs under the frame, which is
            // why the frame is drawn after the fills.
            const int x1 = X(part.From), x2 = X(part.To);
            if (x2 > x1 && part.Column < strip->width())
                p.drawImage(QRect(x1, t + bw, x2 - x1, ph), *strip, QRect(part.Column, 0, 1, ph));
        }
    }

    // 2. The frame, inside the bar's rectangle.
    if (bw > 0 && r - l > 0) {
        QPen pen(Color(borderColor_), bw);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so the path is moved in by half the width on each side to
        // keep the whole stroke inside the bar.
        p.drawRect(QRectF(l + bw / 2.0, t + bw / 2.0, r - l - bw, b - t - bw));
    }
    if (!d.Scale)
        return;

    const QFontMetrics& metrics = fm;
    auto isMarkPosition = [&](int v) {
        return std::any_of(marks_.begin(), marks_.end(), [v](const TPriceMark& m) { return m.Position == v; });
    };
    // Far enough left that the first number passes the gap test below.
    int prevNumberRight = INT_MIN / 2;
    // Stays -1 when no number is drawn, and the legend then moves up closer to the bar.
    int numbersBottom = -1;
    auto drawTick = [&](int v, bool above) {
        // Lower ticks (with their numbers) only with ShowValueTicks, upper ones only with prices.
        if (!((showValueTicks_ || above) && (showPriceLabels_ || !above)))
            return;
        const int x = X(v);
        const QColor color = Color(v == minPosition_ ? minLabelColor_ : labelColor_);
        bool thick = above;
        if (!above && showValueLabels_ && isMarkPosition(v)) {
            const QString number = QString::number(v);
            const int w = metrics.horizontalAdvance(number);
            const int left = x - w / 2;
            // A number needs more than 5 pixels of space after the last one drawn: if that ended
            // at 40, the next may start at 46. One that does not fit is left out and its tick
            // stays thin. The test looks only to the left, so it needs marks in ascending order.
            if (left > prevNumberRight + 5) {
                const QRect rect(left, b + 5, w, metrics.height());
                p.setPen(color);
                p.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, number);
                d.Texts.push_back({number.toStdString(), rect, false});
                prevNumberRight = left + w;
                numbersBottom = rect.y() + rect.height();
                thick = true;
            }
        }
        const int top = above ? t - 3 : b + 1;
        const int bottom = above ? t : b + 4;
        if (thick)
            p.fillRect(QRect(x - 1, top - 1, 2, bottom - top + 1), color);
        else
            p.fillRect(QRect(x, top, 1, bottom - top), color);
        d.Ticks.push_back({x, above, thick});
    };

    // 3. Lower ticks.
    if (valueLabelMode_ == TValueLabelMode::lmAccordingToPriceMarks) {
        for (const TPriceMark& mark : marks_)
            drawTick(mark.Position, false);
    } else if (tickInterval_ > 0) {
        // The counter is wider than int so that the last step past maxValue_ cannot overflow.
        // maxValue_ itself gets no tick here, and numbers still appear only where a price mark
        // lies.
        for (long long v = minValue_; v < maxValue_; v += tickInterval_)
            drawTick(int(v), false);
    }

    // 4. Prices with braces, "Min." and "Max." above the bar.
    if (showPriceLabels_ && !marks_.empty()) {
        int prevAboveRight = INT_MIN / 2;
        // Writes a text centred on x in the row above the bar and tells whether it had room.
        // Prices, "Min." and "Max." share prevAboveRight, so whichever is drawn first can push out
        // its right-hand neighbour.
        auto aboveText = [&](const std::string& text, int x, TColor color) {
            const QString s = QString::fromStdString(text);
            const int w = metrics.horizontalAdvance(s);
            const int left = x - w / 2;
            if (left <= prevAboveRight + 5)
                return false;
            const QRect rect(left, t - 6 - metrics.height(), w, metrics.height());
            p.setPen(Color(color));
            p.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, s);
            d.Texts.push_back({text, rect, true});
            prevAboveRight = left + w;
            return true;
        };
        auto brace = [&](int a, int bx) {
            const int xa = X(a), xb = X(bx);
            // The brace keeps 3 pixels away from both marks: marks at 100 and 140 give 103, 137
            // and a tip at 120. The min and max calls stop its points from crossing when the marks
            // are too close together.
            const int bl = xa + 3, br = std::max(xb - 3, bl), m = bl + (br - bl) / 2;
            QPolygon line;
            line << QPoint(bl, t - 2) << QPoint(std::min(br, xa + 5), t - 4) << QPoint(std::max(bl, m - 2), t - 4)
                 << QPoint(m, t - 6) << QPoint(std::min(br, m + 2), t - 4) << QPoint(std::max(bl, br - 2), t - 4)
                 << QPoint(br + 1, t - 1);
            p.setPen(QPen(Color(labelColor_), 1));
            p.drawPolyline(line);
            d.Braces.push_back({xa, xb});
        };
        // A price belongs to the stretch from its mark to the next, so the last mark only closes
        // the final stretch and its own price is not written.
        for (size_t i = 0; i + 1 < marks_.size(); ++i) {
            const TPriceMark& mark = marks_[i];
            const TPriceMark& next = marks_[i + 1];
            drawTick(mark.Position, true);
            if (showMinMaxLabels_ && mark.Position == minPosition_)
                aboveText("Min.", X(mark.Position), minLabelColor_);
            const int mid = (X(mark.Position) + X(next.Position)) / 2;
            // A brace is drawn only under a price that found room, so none is left without its
            // text.
            if (aboveText(GaugePriceText(mark.Price), mid, labelColor_))
                brace(mark.Position, next.Position);
        }
        const TPriceMark& last = marks_.back();
        drawTick(last.Position, true);
        if (showMinMaxLabels_ && last.Position == maxPosition_)
            aboveText("Max.", X(last.Position), labelColor_);
    }

    // 5. The legend: a swatch of each fill, the text to its right.
    if (showLegendText_) {
        const int y = numbersBottom >= 0 ? numbersBottom + 5 : b + 8;
        const int swatchHeight = metrics.ascent();
        int x = l;
        // The index is also the strip column. An empty text is skipped without shifting the
        // others, so each remaining text keeps its own fill.
        for (size_t i = 0; i < legend_.size(); ++i) {
            if (legend_[i].empty())
                continue;
            const QString s = QString::fromStdString(legend_[i]);
            const int baseline = y + metrics.ascent();
            if (strip && int(i) < strip->width())
                p.drawImage(QRect(x, baseline - swatchHeight, 20, swatchHeight), *strip, QRect(int(i), 0, 1, ph));
            const QRect rect(x + 25, y, metrics.horizontalAdvance(s), metrics.height());
            p.setPen(Color(labelColor_));
            p.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, s);
            d.Texts.push_back({legend_[i], rect, false});
            // The swatch takes 20 pixels and the gap before the text 5, which leaves 5 before the
            // next swatch.
            x += rect.width() + 30;
        }
    }
}
