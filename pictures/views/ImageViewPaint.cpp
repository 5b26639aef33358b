// Painting of the thumbnail grid: the back buffer with its cells (shadow,
// picture, caption, frame), then selection and focus frames and the rubber band
// over its copy.
#include "pictures/views/ImageView.h"

#include "core/UVOErrors.h"
#include "pictures/imageserver/AbstractImage.h"
#include "platform/graphics/PictureDamage.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <qdrawutil.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>

namespace {

constexpr const char* kUnit = "ImageView.TImageView.";
// Answers to a drawn picture's request after which the view stops asking for
// that size (a picture source that keeps answering without a picture).
constexpr int32_t kAnswerLimit = 3;

// Exact halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int32_t R(double x) { return static_cast<int32_t>(std::nearbyint(x)); }

// Red sits in the lowest byte: 0x336699 gives red 0x99, green 0x66 and blue 0x33.
QColor ToQColor(int32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

Qt::PenStyle ToPenStyle(TFramePenStyle style) {
    switch (style) {
    case TFramePenStyle::Dash: return Qt::DashLine;
    case TFramePenStyle::Dot: return Qt::DotLine;
    default: return Qt::SolidLine;
    }
}

// Nearest-neighbour scaling straight into the back buffer's format: the fast
// mode while the view moves.
QImage FastScaled(const QImage& source, QSize size) {
    // The loops below read two layouts directly, three bytes in the order red, green, blue or one
    // 32-bit word; other formats are converted first.
    const QImage src = source.format() == QImage::Format_RGB888 || source.format() == QImage::Format_RGB32
                           ? source
                           : source.convertToFormat(QImage::Format_RGB32);
    QImage out(size, QImage::Format_RGB32);
    const int sw = src.width(), sh = src.height(), w = size.width(), h = size.height();
    // The source column of each target column is worked out once and used for all rows. Going from
    // 2 to 4 columns, (x * 2 + 1) / 4 gives 0, 0, 1, 1.
    std::vector<int> columns(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x)
        columns[static_cast<size_t>(x)] = static_cast<int>((static_cast<int64_t>(x) * sw + sw / 2) / w);
    const bool rgb888 = src.format() == QImage::Format_RGB888;
    for (int y = 0; y < h; ++y) {
        const int sy = std::min(sh - 1, static_cast<int>((static_cast<int64_t>(y) * sh + sh / 2) / h));
        const uchar* line = src.constScanLine(sy);
        auto* target = reinterpret_cast<uint32_t*>(out.scanLine(y));
        if (rgb888)
            for (int x = 0; x < w; ++x) {
                const uchar* px = line + 3 * std::min(sw - 1, columns[static_cast<size_t>(x)]);
                target[x] = 0xFF000000u | (uint32_t(px[0]) << 16) | (uint32_t(px[1]) << 8) | px[2];
            }
        else
            for (int x = 0; x < w; ++x)
                target[x] = reinterpret_cast<const uint32_t*>(line)[std::min(sw - 1, columns[static_cast<size_t>(x)])];
    }
    return out;
}

void Swallow(const char* method) {
    TUVOError error;
    CurrentExceptionToError(std::string(kUnit) + method, error);
}

}  // namespace

// Width 1 is a case of its own because R(0.5) is 0, and DrawFrame would then put its right and
// bottom lines one pixel outside the picture. Widths 2, 3 and 4 give 1, 2 and 2.
int32_t TImageView::FrameHalfWidth(int32_t width) { return width == 1 ? 1 : R(width / 2.0); }

// Drops characters from the end until the rest plus three dots fits. centreWidth, which may be
// null, receives the width of the last text measured; when nothing fits, that is the one-character
// try, although the whole text is returned.
QString TImageView::FitCaption(const QString& text, int width, const QFontMetrics& metrics, int* centreWidth) {
    int w = metrics.horizontalAdvance(text);
    if (centreWidth)
        *centreWidth = w;
    if (w <= width)
        return text;
    for (qsizetype n = text.size() - 1; n >= 1; --n) {
        const QString tried = text.left(n) + QStringLiteral("...");
        w = metrics.horizontalAdvance(tried);
        if (centreWidth)
            *centreWidth = w;
        if (w <= width)
            return tried;
    }
    // Not even one character fits: the whole text, placed as the last try was.
    return text;
}

void TImageView::paintEvent(QPaintEvent* event) {
    const auto started = std::chrono::steady_clock::now();
    QPainter painter(this);
    if (borderStyle_ == TImageViewBorder::Single)
        qDrawWinPanel(&painter, rect(), palette(), true);
    const QRect client = ClientRect();
    if (vertShown_ && horzShown_) {
        const QRect area = contentsRect();
        painter.fillRect(QRect(QPoint(client.right() + 1, client.bottom() + 1), area.bottomRight()),
                         palette().window());
    }
    if (client.isEmpty())
        return;
    painter.setClipRegion(event->region() & client);
    // A paint that arrives from within a paint takes this way too. The return leaves needsRepaint_
    // and the last-paint values untouched, so the next ordinary paint still sees what has to be
    // rendered.
    if (updating_ || inPaint_) {
        // A reload is running: what was shown before it began.
        const QImage& shown = snapshot_.isNull() ? backBuffer_ : snapshot_;
        painter.fillRect(client, ToQColor(color_));
        if (!shown.isNull())
            painter.drawImage(client.topLeft(), shown);
        return;
    }
    inPaint_ = true;
    try {
        if (!destroying_) {
            // Nothing to show. Dropping the back buffer makes its size differ from the client
            // area, so the first paint with items renders anew.
            if (items_.Empty() || colCount_ <= 0 || rowCount_ <= 0) {
                painter.fillRect(client, ToQColor(color_));
                for (TImageInfo* item : paintedItems_)
                    item->Painted = false;
                paintedItems_.Clear();
                backBuffer_ = QImage();
            } else {
                const bool moved = scrollX_ != lastPaintScrollX_ || scrollY_ != lastPaintScrollY_ ||
                                   scale_ != lastPaintScale_ || geometryVersion_ != lastPaintGeometry_;
                // Without one of these reasons the old back buffer is copied and just the frames
                // are redrawn. The event region comes in widget coordinates and is shifted to the
                // buffer's origin.
                if (needsRepaint_ || moved || backBufferBehind_ || backBuffer_.size() != client.size())
                    RenderBackBuffer(event->region().translated(-client.topLeft()) &
                                     QRect(QPoint(0, 0), client.size()));
                // The clip set above limits this copy to the event region, so stale parts of a
                // buffer that is behind do not reach the window.
                painter.drawImage(client.topLeft(), backBuffer_);
                painter.save();
                painter.translate(client.topLeft());
                DrawFrames(painter);
                DrawRubber(painter);
                painter.restore();
                ++stats_.Passes;
            }
            if (OnPaint)
                OnPaint(this);
        }
    } catch (...) {
        Swallow("Paint");
    }
    // Outside the try, so a swallowed exception cannot leave inPaint_ set and later paints stuck
    // with the old buffer. The values recorded here are what the next paint compares against to
    // detect a move.
    inPaint_ = false;
    lastPaintScrollX_ = scrollX_;
    lastPaintScrollY_ = scrollY_;
    lastPaintScale_ = scale_;
    lastPaintGeometry_ = geometryVersion_;
    needsRepaint_ = false;
    stats_.LastPaintMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

// Call it after scrollX_ and scrollY_ have changed, with the old values. Shifting pixels needs a
// window that matches the old position, an overlap between the old and the new view, and no rubber
// band, whose lines would move along; otherwise the view is invalidated.
void TImageView::ScrollContent(int32_t oldX, int32_t oldY) {
    const int32_t dx = scrollX_ - oldX, dy = scrollY_ - oldY;
    if (dx == 0 && dy == 0)
        return;
    const QSize size(ClientWidth(), ClientHeight());
    // While the window shows the old position whole, its pixels move along and
    // only the strip that comes into view is rendered.
    const bool shift = !needsRepaint_ && !updating_ && isVisible() && backBuffer_.size() == size &&
                       lastPaintScrollX_ == oldX && lastPaintScrollY_ == oldY && lastPaintScale_ == scale_ &&
                       lastPaintGeometry_ == geometryVersion_ && std::abs(dx) < size.width() &&
                       std::abs(dy) < size.height() && selectMode_ != 2;
    if (!shift) {
        Invalidate();
        return;
    }
    // The window moves its own pixels; the back buffer is behind from now on,
    // and each paint renders the part it shows until a render covers it all.
    backBufferBehind_ = true;
    // Set before scroll(), so that paintEvent finds no move and renders the exposed strip instead
    // of everything.
    lastPaintScrollX_ = scrollX_;
    lastPaintScrollY_ = scrollY_;
    scroll(-dx, -dy, ClientRect());
}

// exposed is in buffer coordinates. A move or a new size forces a full render, and so does a
// buffer that is behind once the whole area is exposed; otherwise pixels outside the clip stay as
// they are.
void TImageView::RenderBackBuffer(const QRegion& exposed) {
    const auto started = std::chrono::steady_clock::now();
    const QSize size(ClientWidth(), ClientHeight());
    const bool moved = scrollX_ != lastPaintScrollX_ || scrollY_ != lastPaintScrollY_ || scale_ != lastPaintScale_ ||
                       geometryVersion_ != lastPaintGeometry_;
    bool full = moved || backBuffer_.size() != size;
    if (backBufferBehind_ && (QRegion(QRect(QPoint(0, 0), size)) - exposed).isEmpty())
        full = true;
    if (backBuffer_.size() != size)
        backBuffer_ = QImage(size, QImage::Format_RGB32);
    const QRegion clip = full ? QRegion(QRect(QPoint(0, 0), size)) : exposed;
    if (clip.isEmpty())
        return;

    if (full)
        backBuffer_.fill(ToQColor(color_));
    QPainter p(&backBuffer_);
    // DrawCell and the methods it calls reach the painter through this member. It is null again
    // after the loop, and DrawCell then returns at once.
    bufferPainter_ = &p;
    p.setClipRegion(clip);
    if (!full)
        for (const QRect& r : clip)
            p.fillRect(r, ToQColor(color_));

    // The painted flags of the last pass go; every visible item gets its own again.
    refreshingPainted_ = true;
    // This copy outlives the clearing of paintedItems_: ReleaseHidden needs the items of the last
    // pass to find those that dropped out.
    std::vector<TImageInfo*> before(paintedItems_.begin(), paintedItems_.end());
    for (TImageInfo* item : before)
        item->Painted = false;
    paintedItems_.Clear();
    refreshingPainted_ = false;

    const TGridGeometry& g = Geometry();
    const QRect view(QPoint(0, 0), size);
    // Shadows and captions reach beyond their cells: draw the cells whose
    // surroundings meet the clip, in grid order, so that later cells cover
    // earlier ones as in a full pass.
    const bool shadows = shadowEnabled_ && shadowBlur_ > 0;
    const int32_t pen = frameEnabled_ ? frameWidth_ : 0;
    // With shadows on, scale 1, offset 4 and a frame of width 2 this is 20 + 4 + 2 = 26 pixels;
    // without shadows it is just the pen.
    const int32_t reachX = (shadows ? 20 + std::abs(R(static_cast<double>(scale_) * shadowOffsetX_)) : 0) + pen;
    const int32_t reachY = (shadows ? 20 + std::abs(R(static_cast<double>(scale_) * shadowOffsetY_)) : 0) + pen +
                           (showCaptions_ ? fontMetrics().height() : 0);
    // Starts earlier by the reach, because a cell scrolled out above or to the left can still
    // throw its shadow or caption into the view.
    const int32_t firstRow = g.Rows.FirstEndingAfter(static_cast<int64_t>(scrollY_) - reachY);
    const int32_t firstCol = g.Cols.FirstEndingAfter(static_cast<int64_t>(scrollX_) - reachX);
    const QRect clipBounds = clip.boundingRect();
    if (!fastPaintPending_)
        PrepareQualityScales(firstRow, firstCol, reachX, reachY, clip);
    int32_t cells = 0;
    for (int32_t row = firstRow; row < g.Rows.Count() && g.Rows.CellStart(row) < scrollY_ + size.height(); ++row)
        for (int32_t col = firstCol; col < g.Cols.Count() && g.Cols.CellStart(col) < scrollX_ + size.width(); ++col) {
            const QRect cell = CellRect({col, row});
            TImageInfo* item = ItemAt(col, row);
            // Visible items are registered even when they lie outside the clip. Otherwise a
            // partial render would cost them their selection frames in DrawFrames and their scaled
            // pictures in ReleaseHidden.
            if (item && cell.intersects(view)) {
                PlacePicture(item, cell);
                item->CellRect = cell;
                item->Row = row;
                item->Col = col;
                item->View = this;
                item->Painted = true;
                paintedItems_.Add(item);
            }
            if (!item)
                continue;
            const QRect reach = cell.adjusted(-reachX, -reachY, reachX, reachY);
            if (!reach.intersects(clipBounds) || !clip.intersects(reach))
                continue;
            TGridDrawState state;
            state.Selected = item->Selected;
            state.Focused = TGridCell{col, row} == current_;
            DrawCell(col, row, state, cell);
            ++cells;
        }
    bufferPainter_ = nullptr;
    // A partial render leaves older parts in the buffer, so the flag falls only after a full one.
    if (full)
        backBufferBehind_ = false;
    // Must follow the loop, since it reads the new Painted flags.
    ReleaseHidden(before);
    ++stats_.Renders;
    stats_.CellsDrawn += cells;
    stats_.LastCells = cells;
    stats_.LastFast = fastPaintPending_;
    stats_.LastRenderMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

void TImageView::PrepareQualityScales(int32_t firstRow, int32_t firstCol, int32_t reachX, int32_t reachY,
                                      const QRegion& clip) {
    // The quality pass scales every visible picture smoothly: the pictures are
    // asked for here on the main thread and scaled side by side in workers;
    // DrawImage then finds them ready.
    struct TJob {
        TImageInfo* Item;
        QImage Source;
        QSize Size;
    };
    std::vector<TJob> jobs;
    const TGridGeometry& g = Geometry();
    const QSize size(ClientWidth(), ClientHeight());
    for (int32_t row = firstRow; row < g.Rows.Count() && g.Rows.CellStart(row) < scrollY_ + size.height(); ++row)
        for (int32_t col = firstCol; col < g.Cols.Count() && g.Cols.CellStart(col) < scrollX_ + size.width(); ++col) {
            TImageInfo* item = ItemAt(col, row);
            // Items that already had an answer are left to DrawImage, which checks the answer
            // limit and decides on failure. Pictures without a size are marked as failed there as
            // well.
            if (!item || item->Failed || !item->Image || item->Answers > 0 || item->Image->Width <= 0 ||
                item->Image->Height <= 0)
                continue;
            const QRect cell = CellRect({col, row});
            if (!clip.intersects(cell.adjusted(-reachX, -reachY, reachX, reachY)))
                continue;
            const QRect picture = ComputePicture(item->Image, cell);
            if (picture.isEmpty())
                continue;
            const int32_t want = std::max(picture.width(), picture.height());
            QImage bitmap;
            try {
                bitmap = item->Image->GetBitmapAvailable(
                    want, TImageRequest{requester_, reinterpret_cast<uintptr_t>(item), item->Tag});
            } catch (...) {
                Swallow("DrawImage");
                continue;
            }
            if (bitmap.isNull() || bitmap.size() == picture.size())
                continue;
            // The key tells whether the kept picture was made from this very bitmap; a smooth one
            // of the right size is used again.
            if (item->ScaledQuality && item->ScaledSource == bitmap.cacheKey() && item->Scaled.size() == picture.size())
                continue;
            jobs.push_back({item, std::move(bitmap), picture.size()});
        }
    if (jobs.empty())
        return;
    // Sized beforehand, so each worker writes its own elements without a lock. Worker w takes the
    // jobs w, w + workers and so on: with 3 workers the first has 0, 3, 6.
    std::vector<QImage> results(jobs.size());
    auto work = [&](size_t from, size_t step) {
        for (size_t i = from; i < jobs.size(); i += step)
            results[i] = jobs[i].Source.convertToFormat(QImage::Format_RGB32)
                             .scaled(jobs[i].Size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    // One worker per 8 jobs, rounded up, within the core count and at most 8: 20 jobs give (20 +
    // 7) / 8 = 3, and up to 8 jobs stay on the main thread. hardware_concurrency may return 0,
    // hence the floor of 1.
    const size_t workers =
        std::min<size_t>({std::max(1u, std::thread::hardware_concurrency()), 8, (jobs.size() + 7) / 8});
    std::vector<std::thread> threads;
    for (size_t w = 1; w < workers; ++w)
        threads.emplace_back(work, w, workers);
    // The main thread takes the first share itself. The results are read after the joins, when the
    // workers are done writing.
    work(0, workers);
    for (std::thread& t : threads)
        t.join();
    for (size_t i = 0; i < jobs.size(); ++i) {
        TImageInfo* item = jobs[i].Item;
        item->Scaled = std::move(results[i]);
        // With this key stored, DrawImage recognises the picture as reusable when it gets the same
        // bitmap again.
        item->ScaledSource = jobs[i].Source.cacheKey();
        item->ScaledQuality = true;
        ++stats_.QualityScales;
    }
}

void TImageView::ReleaseHidden(const std::vector<TImageInfo*>& before) {
    // Only items that were visible hold a scaled picture; one that is no longer
    // visible lets it go and asks afresh when it comes back.
    for (TImageInfo* item : before)
        if (!item->Painted) {
            item->Scaled = QImage();
            item->ScaledSource = 0;
            // Together with a RequestSize of 0, which differs from a real size, this lets
            // DrawImage start a new round of requests.
            item->Answers = 0;
            item->RequestSize = 0;
        }
}

// The result uses the coordinates of the cell passed in: client ones while painting, content ones
// in UpdateRubber.
QRect TImageView::ComputePicture(const TAbstractImage* picture, const QRect& cell) {
    if (!picture)
        return {};
    // A picture that cannot be read has no size: its sign takes a square.
    const bool sized = picture->Width > 0 && picture->Height > 0;
    const double W = sized ? picture->Width : 1, H = sized ? picture->Height : 1;
    const int32_t cw = cell.width(), ch = cell.height();
    // The longer picture side first gets the longer cell side. In a 160 by 120 cell a 4000 by 3000
    // picture becomes 160 by 120 and fits. A 3000 by 4000 one becomes 120 by 160, which is too
    // high, so it is fitted with f = 120 / 4000 = 0.03 to 90 by 120, 35 pixels from the left.
    const int32_t L = std::max(cw, ch);
    int32_t w, h;
    if (H < W) {
        w = L;
        h = R(L / W * H);
    } else {
        h = L;
        w = R(L / H * W);
    }
    int32_t x, y;
    if (w > cw || h > ch) {
        // Never beyond the cell: fitted into it and centred.
        const double f = std::min(cw / W, ch / H);
        w = std::max(1, R(W * f));
        h = std::max(1, R(H * f));
        x = R(cell.left() + (cw - w) / 2.0);
        y = R(cell.top() + (ch - h) / 2.0);
    } else if (h < w) {
        x = cell.left();
        y = R(cell.top() + (ch - h) / 2.0);
    } else {
        y = cell.top();
        x = R(cell.left() + (cw - w) / 2.0);
    }
    return QRect(x, y, w, h);
}

// DrawX to DrawH use the coordinates of the cell passed in, while PictureRect is relative to the
// cell's corner; DrawShadow adds the corner of CellRect to it again.
void TImageView::PlacePicture(TImageInfo* item, const QRect& cell) const {
    const QRect picture = ComputePicture(item->Image, cell);
    if (picture.isNull())
        return;  // without a picture the old placement stays
    item->DrawX = picture.x();
    item->DrawY = picture.y();
    item->DrawW = picture.width();
    item->DrawH = picture.height();
    item->PictureRect = picture.translated(-cell.topLeft());
    item->CenterX = static_cast<float>(R(picture.width() / 2.0) + picture.x());
    item->CenterY = static_cast<float>(R(picture.height() / 2.0) + picture.y());
}

// The order decides what covers what: shadow, picture, caption, frame. An exception ends the
// drawing of this cell, and the pass goes on with the next.
void TImageView::DrawCell(int32_t col, int32_t row, TGridDrawState state, const QRect& rect) {
    if (destroying_ || !bufferPainter_)
        return;
    try {
        TImageInfo* item = ItemAt(col, row);
        if (!item)
            return;
        item->Row = row;
        item->Col = col;
        PlacePicture(item, rect);
        item->DrawFocused = state.Focused;
        item->CellRect = rect;
        item->View = this;
        bufferPainter_->setRenderHint(QPainter::SmoothPixmapTransform, false);
        if (shadowEnabled_)
            DrawShadow(item);
        DrawImage(item);
        if (showCaptions_)
            DrawCaption(item);
        if (frameEnabled_)
            DrawFrame(item);
    } catch (...) {
        Swallow("DrawCell");
    }
}

void TImageView::DrawImage(TImageInfo* item) {
    if (destroying_ || !item || !bufferPainter_)
        return;
    QPainter& p = *bufferPainter_;
    const QRect target(item->DrawX, item->DrawY, item->DrawW, item->DrawH);
    try {
        if (item->Image && (item->Image->Width <= 0 || item->Image->Height <= 0))
            item->Failed = true;  // its information could not be read: nothing to decode
        if (!item->Failed && item->Image && !target.isEmpty()) {
            // A new display size starts the count of answers afresh, so an item that reached the
            // limit at one size is asked for again at another.
            const int32_t size = std::max(item->DrawW, item->DrawH);
            if (size != item->RequestSize) {
                item->RequestSize = size;
                item->Answers = 0;
            }
            QImage bitmap;
            if (item->Answers < kAnswerLimit) {
                bitmap = item->Image->GetBitmapAvailable(
                    size, TImageRequest{requester_, reinterpret_cast<uintptr_t>(item), item->Tag});
                item->AnswerAwaited = true;
                // Answered, yet still only the stand-in: the picture cannot be decoded.
                if (item->Answers > 0 && item->Image->IsPlaceholder(bitmap))
                    item->Failed = true;
            }
            if (!item->Failed) {
                const bool quality = !fastPaintPending_;
                if (!bitmap.isNull() && bitmap.width() > 0 && bitmap.height() > 0) {
                    // A smooth copy also serves a fast pass, but a quality pass does not accept a
                    // copy from FastScaled and makes a new one.
                    const bool reuse = item->Scaled.size() == target.size() &&
                                       item->ScaledSource == bitmap.cacheKey() && (item->ScaledQuality || !quality);
                    if (reuse) {
                        ++stats_.Copies;
                    } else if (bitmap.size() == target.size()) {
                        item->Scaled = bitmap.convertToFormat(QImage::Format_RGB32);
                        item->ScaledQuality = true;
                        ++stats_.Copies;
                    } else if (quality) {
                        item->Scaled = bitmap.convertToFormat(QImage::Format_RGB32)
                                           .scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                        item->ScaledQuality = true;
                        ++stats_.QualityScales;
                    } else {
                        item->Scaled = FastScaled(bitmap, target.size());
                        item->ScaledQuality = false;
                        ++stats_.FastScales;
                    }
                    item->ScaledSource = bitmap.cacheKey();
                    p.drawImage(target.topLeft(), item->Scaled);
                } else if (item->Scaled.size() == target.size()) {
                    // There was no bitmap this time, or the answer limit is reached: the kept
                    // picture stays on show if its size still fits.
                    p.drawImage(target.topLeft(), item->Scaled);
                    ++stats_.Copies;
                }
            }
        }
        if (item->Failed)
            DrawFailed(item);
        else if (item->Image && !target.isEmpty() && IsDamagedItem(item))
            DrawDamaged(item);
    } catch (...) {
        Swallow("DrawImage");
    }
    // Outside the try, so the handler runs after a failed drawing too; what it throws is caught in
    // DrawCell.
    if (OnImagePaint)
        OnImagePaint(this, item, p);
}

// Damaged holds three states: negative is not examined yet, 0 is not damaged, 1 is damaged. The
// file is examined when the item is first asked about, and later paints use the stored answer.
bool TImageView::IsDamagedItem(TImageInfo* item) {
    if (!item)
        return false;
    if (item->Damaged < 0)
        item->Damaged = platform::graphics::IsDamagedPicture(item->FileName()) ? 1 : 0;
    return item->Damaged == 1;
}

// A red warning sign in the picture's top left corner: what can be seen of a cut-off
// file is only its readable part.
void TImageView::DrawDamaged(TImageInfo* item) {
    QPainter& p = *bufferPainter_;
    const QRect target(item->DrawX, item->DrawY, item->DrawW, item->DrawH);
    // A third of the shorter side, kept within 8 to 20: a 120 by 90 picture gives 30 and so 20, a
    // 60 by 45 one gives 15.
    const qreal side = std::clamp<qreal>(std::min(target.width(), target.height()) / 3.0, 8, 20);
    const QPointF corner = target.topLeft() + QPointF(3, 3);
    QPainterPath sign;
    sign.moveTo(corner + QPointF(side / 2, 0));
    sign.lineTo(corner + QPointF(side, side * 0.9));
    sign.lineTo(corner + QPointF(0, side * 0.9));
    sign.closeSubpath();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x60, 0x20, 0x10), 1));
    p.setBrush(QColor(0xE8, 0x5A, 0x3A));
    p.drawPath(sign);
    // The round cap turns the single point below into a dot, which completes the exclamation mark.
    // A side of 8 would give a width of 0.8, so 1.2 is the least.
    p.setPen(QPen(Qt::white, std::max<qreal>(1.2, side / 10), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(corner + QPointF(side / 2, side * 0.3), corner + QPointF(side / 2, side * 0.58));
    p.drawPoint(corner + QPointF(side / 2, side * 0.75));
    p.restore();
}

void TImageView::DrawFailed(TImageInfo* item) {
    QPainter& p = *bufferPainter_;
    const QRect target(item->DrawX, item->DrawY, item->DrawW, item->DrawH);
    p.fillRect(target, QColor(0xE6, 0xE6, 0xE6));
    p.save();
    p.setPen(QPen(QColor(0xB0, 0x40, 0x40), 2));
    const int m = std::max(2, std::min(target.width(), target.height()) / 4);
    const QRect mark = QRect(target.center() - QPoint(m / 2, m / 2), QSize(m, m));
    p.drawLine(mark.topLeft(), mark.bottomRight());
    p.drawLine(mark.topRight(), mark.bottomLeft());
    p.restore();
}

void TImageView::DrawShadow(TImageInfo* item) {
    if (shadowBlur_ == 0)
        return;
    try {
        if (shadow_.Empty())
            RebuildShadow();
        const int32_t ox = R(static_cast<double>(scale_) * shadowOffsetX_);
        const int32_t oy = R(static_cast<double>(scale_) * shadowOffsetY_);
        // With scale 2 and offset 3, ox is 6, sx is 4 and dx is 0. With offset -3, ox is -6, sx is
        // again 4 and dx is -12, so the shadow image starts left of the picture.
        const int32_t sx = std::max(0, 10 - std::abs(ox)), sy = std::max(0, 10 - std::abs(oy));
        const int32_t dx = ox < 0 ? 2 * ox : 0, dy = oy < 0 ? 2 * oy : 0;
        const QImage& work = shadow_.Work(item->DrawW, item->DrawH, sx, sy);
        if (work.isNull())
            return;
        bufferPainter_->drawImage(
            QPoint(item->CellRect.left() + item->PictureRect.left() + dx, item->CellRect.top() + item->PictureRect.top() + dy),
            work);
    } catch (...) {
        Swallow("DrawShadow");
    }
}

void TImageView::DrawCaption(TImageInfo* item) {
    // Emptied first, so that it stays empty when the gap is below 18 pixels and nothing is drawn.
    item->DrawnCaption.clear();
    // The caption sits in the gap below the picture's row.
    if (GapY() < 18)
        return;
    QPainter& p = *bufferPainter_;
    const QFontMetrics metrics = fontMetrics();
    int width = 0;
    // The measured width centres the trimmed text. Rounding matters at halves: content position
    // 12.5 gives 12 and, at scroll 1, client position 11, whereas rounding 11.5 directly would
    // give 12 and make the caption jitter.
    const QString text = FitCaption(QString::fromStdString(item->Caption), item->CellRect.width(), metrics, &width);
    // Rounded in content coordinates, so a caption keeps its place while the view scrolls.
    const int x = R(item->CellRect.left() + scrollX_ + (item->CellRect.width() - width) / 2.0) - scrollX_;
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    // drawText wants the baseline, so the ascent puts the top of the text right below the picture,
    // not below the cell.
    p.drawText(QPoint(x, item->DrawY + item->DrawH + metrics.ascent()), text);
    item->DrawnCaption = text.toStdString();
}

void TImageView::DrawFrame(TImageInfo* item) {
    QPainter& p = *bufferPainter_;
    QPen pen(ToQColor(frameColor_), frameWidth_, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    p.save();
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The path runs through the middle of the pen. With DrawX 10, DrawW 100 and width 1 the right
    // line is at 10 + 100 - 1 = 109, the last pixel column of the picture.
    const int32_t half = FrameHalfWidth(frameWidth_);
    const int32_t x = item->DrawX, y = item->DrawY;
    const int32_t r = x + item->DrawW - half, b = y + item->DrawH - half;
    const QPoint points[] = {{x, y}, {r, y}, {r, b}, {x, b}, {x, y}};
    p.drawPolyline(points, 5);
    p.restore();
}

// A window remembers its focus widget while it is inactive, so the focus frame stays when another
// window is activated. A focused child counts too.
bool TImageView::HasFocusInside() const {
    const QWidget* focused = window() ? window()->focusWidget() : QApplication::focusWidget();
    return focused && (focused == this || isAncestorOf(focused));
}

void TImageView::DrawFrames(QPainter& painter) {
    const bool focus = HasFocusInside();
    const TImageInfo* currentItem = ItemAt(current_);
    painter.setBrush(Qt::NoBrush);
    for (const TImageInfo* item : paintedItems_) {
        if (!item->Painted)
            continue;
        // An outline covers one pixel more than the rectangle's width, so one is taken off: DrawX
        // 10 and DrawW 100 give lines at 10 and 109.
        const QRect rect(item->DrawX, item->DrawY, item->DrawW - 1, item->DrawH - 1);
        // Read from the item itself, so a selection change shows over a copy of the old back
        // buffer. The focus frame is drawn afterwards and lies on top.
        if (item->Selected) {
            painter.setPen(QPen(ToQColor(selectionFrameColor_), selectionFrameWidth_, Qt::SolidLine, Qt::SquareCap,
                                Qt::MiterJoin));
            painter.drawRect(rect);
        }
        if (focus && item == currentItem) {
            painter.setPen(QPen(ToQColor(focusFrameColor_), focusFrameWidth_, ToPenStyle(focusFramePenStyle_),
                                Qt::SquareCap, Qt::MiterJoin));
            painter.drawRect(rect);
        }
    }
}

void TImageView::DrawRubber(QPainter& painter) {
    if (selectMode_ != 2)
        return;
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 0, Qt::DotLine));
    // Inverts the pixels below, so the band shows on light and dark pictures alike, whatever the
    // pen's colour.
    painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    painter.drawRect(rubberRect_.translated(-scrollX_, -scrollY_).adjusted(0, 0, -1, -1));
    painter.restore();
}
