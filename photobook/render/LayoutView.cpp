/*
 * Shows a list of area definitions as thumbnails in one row or column and renders those thumbnails
 * in a worker thread. The view queues definition pointers; the worker takes one in a synchronized
 * call that also copies the definition and the view's settings, renders the copy on its own
 * thread, and hands the image back in a second synchronized call. The view then replaces the image
 * of the items that show that definition, which had a placeholder until then. One mutex guards the
 * queue, and a pointer from the queue is followed only after it has been found in the view's
 * present list. The worker has to be stopped before the list or the view goes away.
 */
#include "photobook/render/LayoutView.h"

#include "core/UVOErrors.h"
#include "photobook/ProductDef.h"
#include "pictures/ImageUtils.h"
#include "platform/graphics/PictureFile.h"

#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShowEvent>

#include <algorithm>
#include <cmath>

namespace gfx = platform::graphics;

namespace {

constexpr const char* kExecutePlace = "LayoutView.TThumbGen.Execute";
constexpr int kAttempts = 5;

// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int RoundToInt(double x) { return static_cast<int>(std::nearbyint(x)); }

// A null e stands for something thrown that is not a std::exception. The error record is local, so
// the worker loop gets nothing back and simply goes on.
void RecordExecuteFailure(const std::exception* e) {
    TUVOError error;
    if (e)
        SetError(1, kExecutePlace, e->what(), "", error);
    else
        SetError(1, kExecutePlace, "unknown exception", "", error);
}

}  // namespace

// ---- TAreaThumbGen --------------------------------------------------------------------------------

TAreaThumbGen::TAreaThumbGen(TAreaThumbView* view) : TUVOThread("TAreaThumbView.Create"), view_(view) {}

TAreaThumbGen::~TAreaThumbGen() = default;

// A null definition is ignored. The same definition may end up in the queue more than once: with
// A, B waiting, an urgent B gives B, A, B. TakeJob removes every copy of the one it takes, so B is
// rendered once and A stays.
void TAreaThumbGen::AddToQueue(TAreaDef* definition, bool urgent) {
    if (!definition) return;
    {
        std::lock_guard lock(lock_);
        if (!urgent || queue_.empty())
            queue_.push_back(definition);
        else if (queue_.front() != definition)
            queue_.push_front(definition);
    }
    // Notified after the lock is released, so that the woken worker does not run straight into a
    // mutex still held here.
    wake_.notify_all();
}

// Takes out every copy of the definition. A job the worker has already taken is not touched by
// this; it goes on with its own copy.
void TAreaThumbGen::RemoveFromQueue(TAreaDef* definition) {
    std::lock_guard lock(lock_);
    queue_.erase(std::remove(queue_.begin(), queue_.end(), definition), queue_.end());
}

void TAreaThumbGen::ClearQueue() {
    std::lock_guard lock(lock_);
    queue_.clear();
}

// Returns a copy, so a caller can walk it and call RemoveFromQueue meanwhile, as UpdateItems does,
// without holding the lock or an iterator into the queue.
std::vector<TAreaDef*> TAreaThumbGen::Queue() const {
    std::lock_guard lock(lock_);
    return std::vector<TAreaDef*>(queue_.begin(), queue_.end());
}

void TAreaThumbGen::Stop() {
    Terminate();
    {
        // Taken so that a worker between its test and its wait cannot miss the call.
        std::lock_guard lock(lock_);
        // Nothing sets this back to false: once stopped, the worker does not sleep again.
        stopping_ = true;
    }
    wake_.notify_all();
}

// The empty locked block changes no data. It waits until a worker that has tested the condition
// under the lock is really asleep, so that the notification reaches it. The mutex is not
// recursive, so the caller must not hold lock_.
void TAreaThumbGen::TerminatedSet() {
    { std::lock_guard lock(lock_); }
    wake_.notify_all();
}

// Picks the next definition and prepares everything the rendering needs. Checking that the
// definition is still listed, copying it and reading the view's settings happen in one
// synchronized call, so the main thread cannot change or free it in between. Gives false when
// terminated, when no listed definition waits, or when the copy could not be made; the entry has
// left the queue by then and is not tried again.
bool TAreaThumbGen::TakeJob() {
    bool have = false;
    Synchronize([&] {
        // The copy of the previous job is released here, inside the synchronized call and not on
        // the worker's thread.
        workingCopy_.reset();
        original_ = nullptr;
        if (Terminated()) return;
        TAreaDef* entry = nullptr;
        {
            std::lock_guard lock(lock_);
            // Only a definition the view still lists is alive for certain.
            while (!queue_.empty() && !view_->IsListed(queue_.front())) queue_.pop_front();
            if (queue_.empty()) return;
            entry = queue_.front();
            // Further copies of the entry go too, since one rendering serves them all.
            queue_.erase(std::remove(queue_.begin(), queue_.end(), entry), queue_.end());
        }
        try {
            std::unique_ptr<TSizeDef> created = entry->CreateNew(nullptr);
            // Ownership passes from created to workingCopy_ only when the cast succeeds; otherwise
            // created still owns the object and frees it.
            auto* copy = dynamic_cast<TAreaDef*>(created.get());
            if (!copy) return;
            created.release();
            workingCopy_.reset(copy);
            workingCopy_->Assign(*entry);
            original_ = entry;
            job_ = view_->MakeJob();
            have = true;
        } catch (...) {
            workingCopy_.reset();  // any failure leaves no working copy
            original_ = nullptr;
            throw;
        }
    });
    return have;
}

// Takes jobs until terminated and sleeps while there are none. If taking a job failed but more
// entries wait, the wait condition is already true and the loop goes on with the next one at once.
void TAreaThumbGen::Execute() {
    while (!Terminated()) {
        bool have = false;
        try {
            have = TakeJob();
        } catch (const std::exception& e) {
            RecordExecuteFailure(&e);
        } catch (...) {
            RecordExecuteFailure(nullptr);
        }
        if (!have) {
            std::unique_lock lock(lock_);
            Waiting = true;
            // The condition is tested under the lock before sleeping and after every wake-up, so
            // neither an entry added just before nor a spurious wake-up does harm.
            wake_.wait(lock, [this] { return stopping_.load() || Terminated() || !queue_.empty(); });
            Waiting = false;
            continue;
        }
        // A failed rendering is repeated at once, up to five times in all. After that the
        // definition is given up and its item keeps the image it has until it is queued again.
        for (int attempt = 0; attempt < kAttempts && !Terminated(); ++attempt) {
            ++Attempts;
            try {
                // No lock is held while rendering, so the main thread can go on changing the
                // queue. Work is done on the copy and on job_ only.
                QImage thumbnail = RenderThumbnail(engine_, *workingCopy_, job_, this);
                if (Terminated()) break;
                // Terminated() is tested once more inside the call, because the stop may come
                // after the test above and before the main thread gets to this.
                Synchronize([&] {
                    if (!Terminated()) Deliver(thumbnail);
                });
                break;
            } catch (const std::exception& e) {
                RecordExecuteFailure(&e);
            } catch (...) {
                RecordExecuteFailure(nullptr);
            }
        }
    }
    // The last working copy goes on the main thread, like every other, and
    // before the worker ends: it may hold temporary files, so it must not
    // outlive the view (a stop that waits serves this call meanwhile).
    if (workingCopy_)
        Synchronize([&] { workingCopy_.reset(); });
    GetImageUtils()->EndThreadUse();
}

// Runs inside a synchronized call. original_ is compared with the items' pointers but not
// followed, so a definition dropped from the list since the job was taken matches no item.
void TAreaThumbGen::Deliver(const QImage& thumbnail) {
    ++Delivered;
    view_->DeliverThumbnail(original_, thumbnail);
}

// Renders into a bitmap reduced by the inset and, if there is an inset, sets it into a full-size
// one. With a 40 x 40 job and an inset of 4 the definition is drawn on 36 x 36 pixels, which then
// go to (2, 2). A size that is not positive or not acceptable throws.
QImage TAreaThumbGen::RenderThumbnail(TRenderEngine& engine, TAreaDef& definition, const TThumbJob& job,
                                  TAreaThumbGen* sender) {
    int w = job.Width, h = job.Height;
    if (job.Inset > 0) {
        w -= job.Inset;
        h -= job.Inset;
    }
    if (w <= 0 || h <= 0 || !gfx::IsAcceptableSize(w, h))
        throw EUVOException(2, kExecutePlace, "Thumbnail size " + std::to_string(w) + " x " + std::to_string(h));
    QImage bitmap(w, h, QImage::Format_RGB888);
    if (bitmap.isNull()) throw EUVOException(2, kExecutePlace, "Out of memory for a thumbnail");
    TImageUtils::FillBitmap(bitmap, job.BackColor);

    // For a definition of 200 x 100 on 36 x 36 pixels, 100 * 36 is less than 200 * 36, so the
    // width decides: the scale is 36 / 200 = 0.18, the drawing is 36 x 18, and it starts 9 pixels
    // down. A definition without a size leaves just the background.
    const double dw = definition.GetClientWidth(), dh = definition.GetClientHeight();
    if (dw > 0 && dh > 0) {
        // The whole definition fits, its aspect kept.
        const double scale = dh * w >= dw * h ? h / dh : w / dw;
        QPainter painter(&bitmap);
        painter.translate(RoundToInt((w - dw * scale) / 2), RoundToInt((h - dh * scale) / 2));
        const QRect clip(0, 0, RoundToInt(dw * scale) + 1, RoundToInt(dh * scale) + 1);
        painter.setClipRect(clip, Qt::IntersectClip);
        // sender may be null when no worker is behind the call; then nothing can cut the rendering
        // short.
        if (!(sender && sender->Terminated())) {
            engine.RenderDef(painter, &definition, scale, job.Info);
            if (job.OwnerDraw) {
                // A QImage takes one active painter at a time, so this one is closed to let the
                // handler open its own. begin() starts with a fresh state, hence the translation
                // and the clip are set again afterwards.
                painter.end();
                job.OwnerDraw(sender, &definition, bitmap);
                painter.begin(&bitmap);
                painter.translate(RoundToInt((w - dw * scale) / 2), RoundToInt((h - dh * scale) / 2));
                painter.setClipRect(clip, Qt::IntersectClip);
            }
            if (job.BorderColor != kRenderNoColor) {
                painter.setBrush(Qt::NoBrush);
                // A pen of width 0 is one device pixel wide. The outline reaches one pixel beyond
                // the size given to drawRect, so that size is one less than the clip's.
                painter.setPen(QPen(gfx::ToQColor(ColorToRGB(job.BorderColor)), 0));
                // The class library's rectangle: its outline on the clip's outer pixels.
                painter.drawRect(QRect(0, 0, clip.width() - 1, clip.height() - 1));
            }
        }
    }
    if (job.Inset > 0) {
        QImage full(job.Width, job.Height, QImage::Format_RGB888);
        if (full.isNull()) throw EUVOException(2, kExecutePlace, "Out of memory for a thumbnail");
        TImageUtils::FillBitmap(full, job.BackColor);
        QPainter p(&full);
        // An odd inset leaves the extra pixel at the right and bottom: with 5, a 35-pixel bitmap
        // starts at 2 and leaves 3 behind it.
        p.drawImage(job.Inset / 2, job.Inset / 2, bitmap);
        return full;
    }
    return bitmap;
}

// ---- TAreaThumbView -----------------------------------------------------------------------------

TAreaThumbView::TAreaThumbView(QWidget* parent) : TCustomListViewEx(parent) {
    // The base class setters are called by name because this class's own overrides would go on to
    // UpdateImageSize and rebuild the items of a view that is still being constructed.
    TCustomListViewEx::SetThumbWidth(40);
    TCustomListViewEx::SetThumbHeight(40);
    LargeImages().Masked = true;
    LargeImages().SetSize(40, 40);
    renderInfo_.PictureColor = 0xC0C0C0;
    renderInfo_.TextColor = 0x808080;
    renderInfo_.PrintColor = 0xFFFFFF;
    renderInfo_.PageColor = 0xFFFFFF;
    ShowCaptions = true;
    thumbGen_ = TUVOThread::Create<TAreaThumbGen>(true, this);
    // The worker is let go last, when the settings that MakeJob reads are in place.
    thumbGen_->Resume();
}

// The wait has to happen here in the body, while the members that the worker's synchronized calls
// use still exist. Stopping a second time after StopThumbnails only repeats the same flags.
TAreaThumbView::~TAreaThumbView() {
    StopThumbnails();
    if (thumbGen_) {
        // At most one thumbnail in progress is waited for; its calls to this
        // view see the end and do nothing.
        thumbGen_->Stop();
        StopThread(thumbGen_, true);
    }
}

// The worker is stopped before the list is dropped, and there is no restart: items added later to
// this view keep their placeholders.
void TAreaThumbView::StopThumbnails() {
    if (thumbGen_) thumbGen_->Stop();
    SetAreaDefs(nullptr);
}

// Compares addresses without following them, so it can be asked about a pointer whose definition
// may be gone. Without a list nothing is listed.
bool TAreaThumbView::IsListed(const TAreaDef* definition) const {
    return areaDefs_ && std::find(areaDefs_->begin(), areaDefs_->end(), definition) != areaDefs_->end();
}

TAreaDef* TAreaThumbView::ItemDef(const TListItem* item) const {
    return item ? reinterpret_cast<TAreaDef*>(item->Data) : nullptr;
}

// The list is kept by pointer and must outlive its use here. Only another list object is noticed;
// after changing the contents of the same one, the owner calls UpdateItems.
void TAreaThumbView::SetAreaDefs(const TAreaDefList* value) {
    if (value == areaDefs_) return;
    if (thumbGen_) thumbGen_->ClearQueue();
    areaDefs_ = value;
    UpdateItems(true);
}

// Has the same size that UpdateImageSize gives the image list: that of the background if there is
// one, else the thumbnail size.
QImage TAreaThumbView::MakePlaceholder() const {
    if (!backBmp_.isNull()) return backBmp_;
    QImage blank(ThumbWidth(), ThumbHeight(), QImage::Format_RGB888);
    TImageUtils::FillBitmap(blank, Color());
    return blank;
}

void TAreaThumbView::Clear() { TCustomListViewEx::Clear(); }

// Reuses items where it can. After step i of the main loop, items 0 to i match the first entries
// of the list. With items A, B, C and the list C, A: B is deleted, a new item at 0 takes over C's
// data, the old C is deleted, and A is already in place.
void TAreaThumbView::UpdateItems(bool rebuild) {
    if (rebuild) Clear();
    if (thumbGen_) {
        for (TAreaDef* queued : thumbGen_->Queue())
            if (!IsListed(queued)) thumbGen_->RemoveFromQueue(queued);
    }
    const TAreaDefList empty;
    const TAreaDefList& defs = areaDefs_ ? *areaDefs_ : empty;
    BeginUpdate();
    // Goes backwards, since deleting an item shifts those after it.
    for (int i = Count() - 1; i >= 0; --i)
        if (!IsListed(ItemDef(Item(i)))) DeleteItem(i);
    for (int i = 0; i < static_cast<int>(defs.size()); ++i) {
        TAreaDef* def = defs[static_cast<size_t>(i)];
        int found = -1;
        // Starts at i because the items before it are settled; a definition listed twice thus gets
        // an item for each place.
        for (int j = i; j < Count(); ++j)
            if (ItemDef(Item(j)) == def) {
                found = j;
                break;
            }
        if (found == i) continue;
        TListItem* item = InsertItem(i);
        if (found > i) {
            // The item follows the list's order: a new one takes over its settings.
            const TListItem old = *Item(found + 1);
            *item = old;
            // Inserting at i has pushed the old item from found to found + 1.
            DeleteItem(found + 1);
        } else {
            item->Data = reinterpret_cast<uintptr_t>(def);
            item->ImageIndex = LargeImages().Add(MakePlaceholder());
            // On a rebuild nothing is queued here, because QueueAllThumbnails queues the whole
            // list after the loop.
            if (!rebuild && thumbGen_) thumbGen_->AddToQueue(def, false);
        }
        DoAdded(item, i);
    }
    RefreshCaptions();
    EndUpdate();
    if (rebuild) QueueAllThumbnails();
    ArrangeItems();
}

// Every caption is asked for again, since an item's index may have changed. Without a handler the
// captions become empty.
void TAreaThumbView::RefreshCaptions() {
    for (int i = 0; i < Count(); ++i) {
        std::string caption;
        if (OnGetCaption) OnGetCaption(this, i, caption);
        Item(i)->Caption = caption;
    }
}

void TAreaThumbView::QueueAllThumbnails() {
    if (!thumbGen_) return;
    thumbGen_->ClearQueue();
    if (!areaDefs_) return;
    for (TAreaDef* def : *areaDefs_) thumbGen_->AddToQueue(def, false);
}

void TAreaThumbView::QueueThumbnail(int index, bool urgent) {
    if (!areaDefs_ || index < 0 || index >= static_cast<int>(areaDefs_->size()) || !thumbGen_) return;
    thumbGen_->AddToQueue((*areaDefs_)[static_cast<size_t>(index)], urgent);
}

int TAreaThumbView::GetSelectedIndex() const { return IndexOf(Selected()); }

void TAreaThumbView::SetSelectedIndex(int index) {
    if (TListItem* item = Item(index))
        SetItemSelected(item, true);
    else
        ClearSelection();
}

// All negative values count as -1, no drop mark, so going from one to another causes no repaint.
void TAreaThumbView::SetDropIndex(int index) {
    if (index < 0) index = -1;
    if (index == dropIndex_) return;
    dropIndex_ = index;
    viewport()->update();
}

// Twice the border width because the border lies on both sides: a width of 3 leaves 34 of 40
// pixels for the thumbnail.
int TAreaThumbView::BorderInset() const {
    return optimizeThumbInBorder_ && UseSelectionBorder() ? 2 * SelectionBorderWidth() : 0;
}

TThumbJob TAreaThumbView::MakeJob() const {
    TThumbJob job;
    job.Width = ThumbWidth();
    job.Height = ThumbHeight();
    job.Inset = BorderInset();
    job.BackColor = Color();
    job.BorderColor = thumbBorderColor_;
    job.Info = renderInfo_;
    job.OwnerDraw = OnOwnerDrawThumb;
    return job;
}

// Puts the thumbnail on a copy of the background. The target rectangle has the present thumbnail
// size, so an image rendered for an earlier size is stretched to fit. Painting detaches the copy
// from backBmp_, which stays as it was.
void TAreaThumbView::DeliverThumbnail(TAreaDef* original, const QImage& thumbnail) {
    if (!original) return;
    QImage image = backBmp_.isNull() ? QImage(ThumbWidth(), ThumbHeight(), QImage::Format_RGB888)
                                     : backBmp_.convertToFormat(QImage::Format_RGB888);
    if (image.isNull()) return;
    if (backBmp_.isNull()) TImageUtils::FillBitmap(image, Color());
    {
        QPainter p(&image);
        p.drawImage(QRect(thumbOffsetX_, thumbOffsetY_, ThumbWidth(), ThumbHeight()), thumbnail);
    }
    for (int i = 0; i < Count(); ++i) {
        TListItem* item = Item(i);
        if (ItemDef(item) != original) continue;
        LargeImages().Replace(item->ImageIndex, image);
        DoThumbnailMade(item);
    }
    viewport()->update();
}

// Steps between items follow the image size, which may be that of a background, while centring
// follows the thumbnail size. In a column with images 40 high and a spacing of 8, the items start
// at 0, 48 and 96.
void TAreaThumbView::ArrangeItems() {
    const int imageWidth = LargeImages().Width(), imageHeight = LargeImages().Height();
    for (int k = 0; k < Count(); ++k) {
        TListItem* item = Item(k);
        if (arrangement_ == iaTop) {
            const int y = centered_ ? (viewport()->height() - ThumbHeight() - 20) / 2 : thumbVSpacing_;
            item->Position = QPoint(k * (imageWidth + thumbHSpacing_), y);
        } else {
            const int x = centered_ ? (viewport()->width() - ThumbWidth()) / 2 : thumbHSpacing_;
            item->Position = QPoint(x, k * (imageHeight + thumbVSpacing_));
        }
    }
    ItemsMoved();
    if (alwaysHScrollBar_) setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

QSize TAreaThumbView::ContentMargin() const { return QSize(thumbHSpacing_, thumbVSpacing_); }

// Marks the drop position in a row, in the middle of the gap before the item. An index past the
// end is drawn behind the last item: with three items, index 3 puts the line to the right of item
// 2.
void TAreaThumbView::DrawAfterItems(QPainter& painter) {
    if (arrangement_ != iaTop || dropIndex_ < 0) return;
    const int k = std::min(dropIndex_, Count() - 1);
    if (k < 0) return;
    const TListItem* item = Item(k);
    const int imageWidth = LargeImages().Width(), imageHeight = LargeImages().Height();
    const int top = item->Position.y() - thumbVSpacing_ / 2;
    const int x = k == dropIndex_ ? item->Position.x() - thumbHSpacing_ / 2
                                  : item->Position.x() + imageWidth + thumbHSpacing_ / 2;
    painter.setPen(QPen(Qt::black, 2));
    painter.drawLine(QPoint(x, top), QPoint(x, top + imageHeight + thumbVSpacing_));
}

// Centred positions depend on the viewport's size, so they are worked out again here and when the
// view is shown.
void TAreaThumbView::resizeEvent(QResizeEvent* event) {
    TCustomListViewEx::resizeEvent(event);
    ArrangeItems();
}

void TAreaThumbView::showEvent(QShowEvent* event) {
    TCustomListViewEx::showEvent(event);
    ArrangeItems();
}

void TAreaThumbView::SetArrangement(TAreaIconArrangement value) {
    if (value == arrangement_) return;
    arrangement_ = value;
    ArrangeItems();
}

void TAreaThumbView::SetThumbHSpacing(int value) {
    thumbHSpacing_ = value;
    ArrangeItems();
}

void TAreaThumbView::SetThumbVSpacing(int value) {
    thumbVSpacing_ = value;
    ArrangeItems();
}

void TAreaThumbView::SetCentered(bool value) {
    if (value == centered_) return;
    centered_ = value;
    ArrangeItems();
}

void TAreaThumbView::SetAlwaysHScrollBar(bool value) {
    alwaysHScrollBar_ = value;
    setHorizontalScrollBarPolicy(value ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
}

void TAreaThumbView::UpdateImageSize() {
    const int w = backBmp_.isNull() ? ThumbWidth() : backBmp_.width();
    const int h = backBmp_.isNull() ? ThumbHeight() : backBmp_.height();
    if (w == LargeImages().Width() && h == LargeImages().Height()) {
        ArrangeItems();
        return;
    }
    // A new image size empties the image list: the items are made anew.
    LargeImages().SetSize(w, h);
    UpdateItems(true);
}

void TAreaThumbView::SetThumbWidth(int value) {
    if (value == ThumbWidth()) return;
    TCustomListViewEx::SetThumbWidth(value);
    UpdateImageSize();
}

void TAreaThumbView::SetThumbHeight(int value) {
    if (value == ThumbHeight()) return;
    TCustomListViewEx::SetThumbHeight(value);
    UpdateImageSize();
}

// Converted once here to the format the item images use. A null picture is stored as null, which
// the other methods read as no background.
void TAreaThumbView::SetBackBmp(const QImage& value) {
    backBmp_ = value.isNull() ? QImage() : value.convertToFormat(QImage::Format_RGB888);
    UpdateImageSize();
}

// A changed value rebuilds the items and queues the whole list. A thumbnail in work with the old
// value may still be delivered, but its definition is queued again by then and a new one follows.
template <class T>
void TAreaThumbView::SetRenderValue(T& field, const T& value) {
    if (field == value) return;
    field = value;
    UpdateItems(true);
}

void TAreaThumbView::SetRenderInfoPictureColor(TColor value) { SetRenderValue(renderInfo_.PictureColor, value); }
void TAreaThumbView::SetRenderInfoPictureFN(const std::string& value) { SetRenderValue(renderInfo_.PictureFN, value); }
void TAreaThumbView::SetRenderInfoPictureStretch(bool value) { SetRenderValue(renderInfo_.PictureStretch, value); }
void TAreaThumbView::SetRenderInfoTextColor(TColor value) { SetRenderValue(renderInfo_.TextColor, value); }
void TAreaThumbView::SetRenderInfoTextFN(const std::string& value) { SetRenderValue(renderInfo_.TextFN, value); }
void TAreaThumbView::SetRenderInfoTextStretch(bool value) { SetRenderValue(renderInfo_.TextStretch, value); }
void TAreaThumbView::SetRenderInfoPrintColor(TColor value) { SetRenderValue(renderInfo_.PrintColor, value); }
void TAreaThumbView::SetRenderInfoPageColor(TColor value) { SetRenderValue(renderInfo_.PageColor, value); }
