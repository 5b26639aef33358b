/*
 * Shows one picture in a scroll area through a child layer and lets effects, saves and undo change
 * or store it. An effect runs on a step thread with a shared copy of the picture; its result
 * returns by a queued call to the canvas's own thread, where the old state goes on the undo stack,
 * the new one replaces it and layout and selection follow. Busy_ admits one step at a time, and a
 * step id lets late calls recognise that they are out of date. After a change of picture, Relayout
 * has to come before SyncSelection, which copies the layer's size.
 */
#include "pictures/editor/ZoomImage.h"

#include "core/MemoryCheck.h"
#include "core/ResStrings.h"
#include "core/SysUtils.h"
#include "core/UVOErrors.h"
#include "pictures/ImageUtilsImpl.h"
#include "pictures/effects/GDIPlusUtils.h"
#include "platform/graphics/PictureFile.h"
#include "platform/graphics/PictureMemory.h"

#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <new>
#include <vector>

namespace fs = std::filesystem;
namespace gfx = platform::graphics;
using Gp = TImageUtilsGDIPlus;

namespace {

// The place named in errors of loading and of failed steps. The step's own location reaches the
// message only as the detail of an out-of-memory error.
const char* const kPlace = "Base_ImageEdit";

// Follows the current rounding mode, by default halves to even: 2.5 gives 2 and 3.5 gives 4.
int Round(double v) { return static_cast<int>(std::nearbyint(v)); }

std::mutex gMemInfoLock;
std::string gMemInfoSource = "/proc/meminfo";

// The path is copied under the lock, so the lock is not held while the memory figures are read.
// Callers take 0 as "unknown" and then apply no limit of their own.
uint64_t MemoryAvailable() {
    std::string source;
    {
        std::lock_guard lock(gMemInfoLock);
        source = gMemInfoSource;
    }
    TWindowsMemoryInfo info(source);
    return info.GetAvailPhys(0);
}

// For the bodies of Qt event handlers, which an exception must not leave. When fn throws, the rest
// of fn is skipped and the handler returns normally.
template <typename Fn>
void Guarded(const char* location, Fn fn) {
    try {
        fn();
    } catch (...) {
        TUVOError error;
        CurrentExceptionToError(location, error);
    }
}

void ShowCodeError(int32_t code, const std::string& location, const std::string& detail) {
    TUVOError error;
    SetError(code, location, detail, {}, error);
    ShowError(error);
}

// What the customer is told of a picture that could not be opened: its name, and why
// where that is known (the JPEG 2000 converter says it in its own words).
std::string UnreadablePictureText(const std::string& fileName, const std::string& converterMessage) {
    std::string text = ResString(311295, "Das Bild %s konnte nicht geöffnet werden.");
    // A resource text without the placeholder is used as it is, without the file's name.
    const size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, fs::path(fileName).filename().string());
    std::error_code ec;
    const bool exists = fs::exists(fileName, ec);
    std::string reason;
    // The error code matters here: a path that could not be examined is not called missing but
    // falls through to the converter's words or the general reason.
    if (!exists && !ec)
        reason = ResString(311296, "Die Datei ist nicht mehr vorhanden.");
    else if (exists && fs::is_regular_file(fileName, ec) && fs::file_size(fileName, ec) == 0 && !ec)
        reason = ResString(311297, "Die Datei ist leer.");
    else if (!converterMessage.empty())
        reason = converterMessage + ".";
    else
        reason = ResString(311298, "Die Datei ist beschädigt oder enthält kein lesbares Bild.");
    return text + " " + reason;
}

// "Foto.JPG" gives "jpg"; a name without an extension gives an empty string, which SaveImage
// refuses like an unknown format.
std::string LowerExtension(const std::string& fileName) {
    std::string ext = fs::path(fileName).extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    // The parameter is unsigned because tolower is undefined for negative values, which a plain
    // char can hold for bytes above 127.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// Works from its arguments and not from the canvas, since SaveToFileAsync calls it on the step
// thread. The checks run before anything is written, each with its own text for the user; reason
// may be null.
bool SaveImage(const QImage& picture, const std::string& fileName, bool overwrite, const std::string& metadataSource,
               std::string* reason) {
    const auto fail = [&](std::string text) {
        if (reason)
            *reason = std::move(text);
        return false;
    };
    if (picture.isNull())
        return fail(ResString(311290, "Es ist kein Bild geladen."));
    std::error_code ec;
    const fs::path target(fileName);
    if (fs::exists(target, ec) && !overwrite)
        return fail(ResString(311291, "Die Datei ist schon vorhanden."));
    const std::string ext = LowerExtension(fileName);
    if (ext != "jpg" && ext != "jpeg" && ext != "jp2" && ext != "bmp")
        return fail(ResString(311292, "In diesem Dateiformat kann nicht gespeichert werden."));
    // A bare file name has an empty parent path, which would not pass as a folder, so the current
    // folder stands in for it.
    const fs::path folder = target.parent_path().empty() ? fs::current_path(ec) : target.parent_path();
    if (!fs::is_directory(folder, ec))
        return fail(ResString(311293, "Der Ordner ist nicht vorhanden: ") + folder.string());
    try {
        // The write replaces the file in one step: a failure leaves the old one whole.
        if (!GetImageUtilsGDIPlus()->SaveGPByExtension(picture, fileName, metadataSource))
            return fail(ResString(311294, "Die Datei konnte nicht geschrieben werden."));
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- worker

class TZoomImage::TStepThread : public TUVOThread {
public:
    // The thread object owns the work, so whatever the work captured by value lives as long as the
    // thread object does.
    explicit TStepThread(std::function<void()> work) : TUVOThread("TZoomImageStep"), work_(std::move(work)) {}

protected:
    void Execute() override { work_(); }

private:
    std::function<void()> work_;
};

// Frees pictures away from the main thread: letting go of a camera-sized
// picture hands tens of megabytes back to the system, which takes milliseconds
// that an undo should not wait for.
class TZoomImage::TReleaseThread : public TUVOThread {
public:
    TReleaseThread() : TUVOThread("TZoomImageRelease") {}

    // The wake-up goes out after the lock is released, so the woken thread does not run straight
    // into a lock still held here.
    void Add(QImage image) {
        {
            std::lock_guard guard(lock_);
            queue_.push_back(std::move(image));
        }
        wake_.notify_one();
    }
    // Ends the thread once the pictures handed over are gone.
    void Stop() { Terminate(); }

protected:
    // Taking the lock for a moment holds the wake-up back until the worker is either asleep or has
    // yet to test its condition. Without it the wake-up could fall between test and sleep and be
    // lost, and WaitFor would hang.
    void TerminatedSet() override {
        { std::lock_guard guard(lock_); }
        wake_.notify_one();
    }

    void Execute() override {
        std::unique_lock guard(lock_);
        for (;;) {
            wake_.wait(guard, [this] { return Terminated() || !queue_.empty(); });
            // An empty queue after the wait means that the thread is to end. Pictures still queued
            // at that time are therefore freed first.
            if (queue_.empty())
                return;
            std::deque<QImage> batch;
            // The whole queue is taken in one swap, so that the pictures are let go without the
            // lock and Add need not wait for it.
            batch.swap(queue_);
            guard.unlock();
            // QImage shares its pixels between copies; the memory goes back here only where the
            // queue held the last reference.
            batch.clear();
            guard.lock();
        }
    }

private:
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<QImage> queue_;
};

// ---------------------------------------------------------------- layer

TImageLayer::TImageLayer(TZoomImage* owner) : QWidget(nullptr), owner_(owner) {
    // Qt no longer clears the background before a paint, so paintEvent has to fill the area
    // itself, with or without a picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TImageLayer::BuildCache() {
    Cache = QImage();
    // Set before the early returns, so that a layer with nothing to show is not worked out again
    // at each paint. InvalidateCache is what brings a new attempt.
    CacheValid = true;
    if (Image.isNull() || width() <= 0 || height() <= 0)
        return;
    // The part of the layer inside the viewport; the layer lies at minus the
    // scroll positions, or centred when it is smaller than the viewport.
    const QSize view = owner_->viewport()->size();
    CacheLeft = std::max(0, -x());
    CacheTop = std::max(0, -y());
    // With a layer 2000 wide, a view of 800 and x() at -300, CacheLeft is 300 and cw is min(1700,
    // 800) = 800. A layer 400 wide centred at x() = 200 gives CacheLeft 0 and cw = min(400, 600) =
    // 400.
    const int cw = std::min(width() - int(CacheLeft), view.width() - std::max(0, x()));
    const int ch = std::min(height() - int(CacheTop), view.height() - std::max(0, y()));
    if (cw <= 0 || ch <= 0)
        return;
    QImage cache(cw, ch, QImage::Format_ARGB32_Premultiplied);
    if (cache.isNull())
        return;
    const QImage& src = Image;
    const int W = src.width(), H = src.height();
    const double sx = double(width()) / W, sy = double(height()) / H;
    std::vector<int> columns(static_cast<size_t>(cw));
    // Byte offsets of the source pixels, worked out once for all rows. The factor 3 relies on the
    // RGB888 format that SetPicture ensures. Sampling is at the middle of a screen pixel: 100
    // pixels shown 200 wide give sx = 2, so dx 1 falls on 0.75, pixel 0, and dx 2 on 1.25, pixel
    // 1, offset 3. The clamp keeps rounding at the edge inside the row.
    for (int dx = 0; dx < cw; ++dx)
        columns[size_t(dx)] = 3 * std::clamp(int((CacheLeft + dx + 0.5) / sx), 0, W - 1);
    // Nearest neighbour: the screen copy is never smoothed.
    for (int dy = 0; dy < ch; ++dy) {
        const int row = std::clamp(int((CacheTop + dy + 0.5) / sy), 0, H - 1);
        const uchar* in = src.constScanLine(row);
        auto* out = reinterpret_cast<uint32_t*>(cache.scanLine(dy));
        for (int dx = 0; dx < cw; ++dx) {
            const uchar* p = in + columns[size_t(dx)];
            // Full alpha makes the premultiplied value equal to the plain colour, so no
            // multiplication is needed.
            out[dx] = 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[2]);
        }
    }
    Cache = std::move(cache);
}

void TImageLayer::paintEvent(QPaintEvent* event) {
    Guarded("ImageEdit.TImageLayer.Paint", [&] {
        QPainter painter(this);
        if (Image.isNull()) {
            painter.fillRect(event->rect(), palette().color(QPalette::Window));
            return;
        }
        if (!CacheValid)
            BuildCache();
        if (!Cache.isNull())
            painter.drawImage(QPoint(Round(CacheLeft), Round(CacheTop)), Cache);
        // The text is drawn over the cache at each paint instead of into it, so a new text or a
        // moved selection needs no rebuilt cache.
        if (ShowText && TextFont && owner_->Selection)
            DrawTextGP(painter, Text, *TextFont, TextSize, owner_->Selection->Calc().AxisRect(), TextColor);
    });
}

// ---------------------------------------------------------------- canvas

TZoomImage::TZoomImage(QWidget* parent) : QScrollArea(parent) {
    setObjectName("ZoomImage");
    setFrameShape(QFrame::NoFrame);
    // The layer's size is set by Relayout; a resizable widget would be stretched to the viewport
    // by the scroll area and the zoom would be lost.
    setWidgetResizable(false);
    setAlignment(Qt::AlignCenter);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, QColor(0x50, 0x50, 0x50));
    viewport()->setPalette(pal);
    viewport()->setAutoFillBackground(true);
    Layer = new TImageLayer(this);
    Layer->setObjectName("ImageLayer");
    Layer->resize(0, 0);
    setWidget(Layer);
    Selection = new TAreaSelect(Layer);
    Selection->setObjectName("AreaSelect");
    Selection->setGeometry(0, 0, 0, 0);
    Selection->OnSelectionChanged = [this](TAreaSelect& sender) { SelectionChanged(sender.GetHasSelection()); };
    SetSelectionKind(2);
}

TZoomImage::~TZoomImage() {
    // A running step works on its own copy; it is asked to stop and waited for,
    // so that nothing it touches goes before it ends.
    CancelRequested.store(true);
    if (step_) {
        // The finish call that the step may still have queued is discarded by Qt together with
        // this object, so it does not run on a destroyed canvas.
        step_->WaitFor();
        step_.reset();
    }
    if (release_) {
        release_->Stop();
        release_->WaitFor();
        release_.reset();
    }
    // The layer and the selection are child widgets and outlive this body; a change reported while
    // they are torn down would call into a canvas already half gone.
    Selection->OnSelectionChanged = nullptr;
}

void TZoomImage::SetMemoryInfoSource(const std::string& source) {
    std::lock_guard lock(gMemInfoLock);
    // An empty source brings back the default path.
    gMemInfoSource = source.empty() ? "/proc/meminfo" : source;
}

int TZoomImage::LongSide() const { return picture_.isNull() ? 0 : std::max(picture_.width(), picture_.height()); }

// Replaces the picture without laying it out; callers follow with Relayout and SyncSelection. An
// empty image clears the canvas. Other formats are converted, because the layer reads three bytes
// per pixel.
void TZoomImage::SetPicture(QImage picture) {
    if (!picture.isNull() && picture.format() != QImage::Format_RGB888)
        picture = picture.convertToFormat(QImage::Format_RGB888);
    QImage old = std::move(picture_);
    picture_ = std::move(picture);
    Layer->Image = picture_;
    Layer->InvalidateCache();
    // Comes after the layer has let go of the old picture too. Otherwise the layer could hold the
    // last reference and the memory would be freed on this thread after all.
    Release(std::move(old));
}

void TZoomImage::Release(QImage picture) {
    if (picture.isNull())
        return;
    // The release thread is started by the first picture handed over, so a canvas that never
    // replaces one has no such thread.
    if (!release_)
        release_ = TUVOThread::Create<TReleaseThread>(false);
    release_->Add(std::move(picture));
}

bool TZoomImage::LoadFromFile(const std::string& fileName) {
    // The old picture leaves the canvas before the new one is decoded, so a load that fails ends
    // with an empty canvas.
    SetPicture({});
    int width = 0, height = 0, bitDepth = 0;
    bool known = false;
    // A failed query is no error yet: the size stays unknown, the memory check is skipped and the
    // decode itself decides.
    try {
        known = GetImageUtils()->GetPictureInfo(fileName, width, height, bitDepth);
    } catch (const std::exception&) {
    }
    bool tooLarge = false;
    if (known) {
        // The picture and one working copy must fit beside what the system needs.
        const uint64_t bytes = uint64_t(width) * uint64_t(height) * 3u;
        const uint64_t available = MemoryAvailable();
        // A picture of 6000 by 4000 pixels takes 72,000,000 bytes, so it is refused when fewer
        // than 144,000,000 are available. An available value of 0 means unknown and leaves only
        // the decode budget to decide.
        tooLarge = !gfx::FitsDecodeBudget(width, height, 3) || (available > 0 && 2 * bytes > available);
    }
    QImage loaded;
    std::string detail, converterMessage;
    if (!tooLarge) {
        // The decode (and a JPEG 2000 conversion) runs beside the main thread.
        auto thread = TUVOThread::Create<TStepThread>(true, [&] {
            try {
                loaded = GetImageUtilsGDIPlus()->LoadGPBitmap(fileName);
            } catch (const std::bad_alloc&) {
                // Running out of memory during the decode is reported with the same code as a
                // picture refused beforehand.
                tooLarge = true;
            } catch (const Exception& e) {
                detail = e.what();
                if (TImageUtils::GetFileType(fileName) == ftJPEG2000)
                    converterMessage = e.Message;
            } catch (const std::exception& e) {
                detail = e.what();
            }
        });
        thread->Resume();
        // The work fills local variables by reference, so this wait must stay before their first
        // use and before the function returns.
        thread->WaitFor();
    }
    if (tooLarge) {
        ShowCodeError(212, kPlace, fileName);
    } else if (loaded.isNull()) {
        TUVOError error;
        SetError(400, kPlace, detail.empty() ? fileName : detail, {}, error);
        ShowErrorDialog(error, UnreadablePictureText(fileName, converterMessage), {TAppMsgDlgBtn::bOK});
    } else {
        SetPicture(std::move(loaded));
        MetadataSource = fileName;
    }
    // Needed after a failure as well: without a picture the layer shrinks to nothing and
    // SyncSelection records the size 0 by 0.
    Relayout();
    SyncSelection();
    update();
    return HasPicture();
}

bool TZoomImage::SaveToFile(const std::string& fileName, bool overwrite, std::string* reason) const {
    return SaveImage(picture_, fileName, overwrite, MetadataSource, reason);
}

// False means that nothing was started, and done is then not called. Otherwise done receives the
// result on the canvas's thread; a save adds no undo state.
bool TZoomImage::SaveToFileAsync(const std::string& fileName, bool overwrite, TSaveDone done) {
    if (Busy_ || picture_.isNull())
        return false;
    BeginBusy();
    const uint64_t id = ++stepId_;
    // The copy shares its pixels with picture_. SetPicture swaps the image as a whole and does not
    // write into it, so the thread keeps a stable picture.
    QImage picture = picture_;
    const std::string source = MetadataSource;
    step_ = TUVOThread::Create<TStepThread>(true, [this, id, picture, fileName, overwrite, source, done] {
        std::string reason;
        bool ok = false;
        try {
            ok = SaveImage(picture, fileName, overwrite, source, &reason);
        } catch (const std::exception& e) {
            reason = e.what();
        }
        QMetaObject::invokeMethod(
            this,
            [this, id, ok, reason, done] {
                if (id != stepId_)
                    return;
                step_.reset();
                CancelRequested.store(false);
                // Cleared before the two callbacks, so that a handler may already start the next
                // step.
                Busy_ = false;
                if (OnEffectDone)
                    OnEffectDone();
                if (done)
                    done(ok, reason);
            },
            Qt::QueuedConnection);
    });
    step_->Resume();
    return true;
}

// ---------------------------------------------------------------- layout

void TZoomImage::Relayout() {
    // Resizing the layer can show or hide scroll bars, which resizes the viewport and leads back
    // here through resizeEvent.
    if (relayingOut_)
        return;
    relayingOut_ = true;
    // The viewport's size as if no scroll bars were shown. The fitted size thus does not swing
    // with the bars that it causes itself.
    const QSize control = maximumViewportSize();
    if (picture_.isNull() || control.width() <= 0 || control.height() <= 0) {
        if (picture_.isNull())
            Layer->resize(0, 0);
        relayingOut_ = false;
        return;
    }
    const double q = double(picture_.width()) / picture_.height();
    const double z = ZoomFactor();
    int lw, lh;
    // The tighter side decides. In a control of 800 by 600, a picture of 4000 by 2000 has q = 2
    // against 1.33, so the width rules: 800 by 400 at factor 1, 1600 by 800 at factor 2. A picture
    // of 1000 by 2000 has q = 0.5, so the height rules: 300 by 600. The lower bounds keep the
    // layer from becoming smaller than the fit.
    if (double(control.width()) / control.height() >= q) {
        lh = std::max(Round(z * control.height()), control.height());
        lw = std::max(1, Round(q * lh));
    } else {
        lw = std::max(Round(z * control.width()), control.width());
        lh = std::max(1, Round(lw / q));
    }
    // Zooming keeps the middle of the view where it was on the picture.
    const QSize view = viewport()->size();
    // Has to be read before the resize, which changes both the layer's width and the scroll range.
    // A layer still without a size counts as centred.
    const double cx = Layer->width() > 0 ? (horizontalScrollBar()->value() + view.width() / 2.0) / Layer->width() : 0.5;
    const double cy = Layer->height() > 0 ? (verticalScrollBar()->value() + view.height() / 2.0) / Layer->height() : 0.5;
    const bool sizeChanged = Layer->width() != lw || Layer->height() != lh;
    Layer->resize(lw, lh);
    Layer->TextSize = DisplayTextSize();
    if (ZoomLevel == 0) {
        horizontalScrollBar()->setValue(0);
        verticalScrollBar()->setValue(0);
    } else if (sizeChanged) {
        // Read again because the bars may have come or gone. A layer growing from 800 to 1600 in a
        // view of 800, scrolled to 0, has cx = 0.5 and is now scrolled to 0.5 * 1600 - 400 = 400.
        const QSize newView = viewport()->size();
        horizontalScrollBar()->setValue(Round(cx * lw - newView.width() / 2.0));
        verticalScrollBar()->setValue(Round(cy * lh - newView.height() / 2.0));
    }
    // The cache depends on the viewport and the scroll positions too, so it is dropped even when
    // the layer kept its size.
    Layer->InvalidateCache();
    Layer->update();
    relayingOut_ = false;
}

void TZoomImage::SyncSelection() {
    const int w = Layer->width(), h = Layer->height();
    Selection->setGeometry(0, 0, w, h);
    TCalcRect& calc = Selection->Calc();
    if (calc.BoundsWidth != w || calc.BoundsHeight != h)
        calc.SetBounds(QPoint(0, 0), QPoint(w, h));
    const int pw = picture_.width(), ph = picture_.height();
    // A selection survives effects that keep the picture's size but is reset when the size
    // changes, as after a crop, since its place would no longer fit the content.
    if (pw != LastWidth || ph != LastHeight) {
        Selection->Reset();
        LastWidth = pw;
        LastHeight = ph;
    }
    Selection->update();
}

void TZoomImage::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    Guarded("ImageEdit.TZoomImage.Resize", [&] {
        Relayout();
        SyncSelection();
    });
}

void TZoomImage::scrollContentsBy(int dx, int dy) {
    // The cache covers only the visible part, so a scroll makes it stale. The full update
    // afterwards is needed because scrolling alone may repaint just the newly uncovered strip.
    Layer->InvalidateCache();
    QScrollArea::scrollContentsBy(dx, dy);
    Layer->update();
}

void TZoomImage::SetZoom(int level) {
    if (level == ZoomLevel)
        return;
    // Negative levels count as 0, the level at which Relayout also puts the view back to the top
    // left.
    ZoomLevel = std::max(0, level);
    if (ZoomLevel == 0) {
        horizontalScrollBar()->setValue(0);
        verticalScrollBar()->setValue(0);
    }
    Relayout();
    SyncSelection();
}

// ---------------------------------------------------------------- selection

void TZoomImage::SetSelectionKind(uint8_t kind) {
    if (kind == SelectionKind)
        return;
    SelectionKind = kind;
    // Kinds other than 0, 2 and 3 are stored but leave mode and ratio as they were; the stored
    // kind still counts in EndStepRefresh, which treats 0 and 1 alike.
    switch (kind) {
    case 0:
        Selection->Calc().KeepRatio = true;
        Selection->SetMode(0);
        break;
    case 2:
        Selection->Calc().KeepRatio = false;
        Selection->SetMode(1);
        break;
    case 3:
        Selection->Calc().KeepRatio = false;
        Selection->SetMode(2);
        break;
    default:
        break;
    }
}

void TZoomImage::SelectionChanged(bool hasSelection) {
    // The text is tied to the selection: it disappears with it and returns with the next one,
    // while its content stays stored in the layer.
    Layer->ShowText = hasSelection;
    Layer->update();
    if (OnSelectionChanged)
        OnSelectionChanged(hasSelection);
}

void TZoomImage::SelectionRectInPicture(QRect& rect) const {
    rect = QRect();
    if (picture_.isNull() || Layer->width() <= 0)
        return;
    // One scale serves both directions because Relayout keeps the picture's ratio.
    const double s = double(Layer->width()) / picture_.width();
    const QRect a = Selection->Calc().AxisRect();
    const int left = Round(a.left() / s), top = Round(a.top() / s);
    // The edges are rounded, not the size. A layer 800 wide for 4000 pixels gives s = 0.2, so a
    // selection from 100 with width 50 becomes 500 to 750. Left plus width is used because
    // QRect::right() is one less than that.
    const int right = Round((a.left() + a.width()) / s), bottom = Round((a.top() + a.height()) / s);
    rect = QRect(left, top, right - left, bottom - top);
}

// ---------------------------------------------------------------- undo

void TZoomImage::SetUndoLevels(int levels) {
    // 0 becomes 1 and 50 becomes 20.
    UndoStack.SetLimit(std::clamp(levels, 1, 20));
}

void TZoomImage::PushUndo(QImage state) {
    UndoStack.Push(std::make_unique<QImage>(std::move(state)));
    TrimUndoToMemory();
}

void TZoomImage::TrimUndoToMemory() {
    const uint64_t available = MemoryAvailable();
    if (available == 0)
        return;
    // The states are looked at oldest first by popping them all and pushing
    // back those that still fit, newest first kept.
    std::vector<std::unique_ptr<QImage>> states;
    while (auto state = UndoStack.Pop())
        states.push_back(std::move(state));  // newest first
    uint64_t total = 0;
    size_t keep = 0;
    for (; keep < states.size(); ++keep) {
        const uint64_t bytes = uint64_t(states[keep]->sizeInBytes());
        // The states together may take a quarter of the available memory. With 400 MB available
        // and 40 MB per state, two fit into the 100 MB and the third ends the loop with keep = 2.
        if (total + bytes > available / 4)
            break;
        total += bytes;
    }
    if (keep == states.size()) {
        // Pushed from the oldest to the newest, so that the newest is on top again.
        for (size_t i = keep; i-- > 0;)
            UndoStack.Push(std::move(states[i]));
        return;
    }
    // The newest state that goes is put back below the others and dropped by a
    // lower limit, so that the stack records that a state went.
    const int32_t limit = UndoStack.Limit();
    UndoStack.Push(std::move(states[keep]));
    for (size_t i = keep; i-- > 0;)
        UndoStack.Push(std::move(states[i]));
    // With keep = 2 three states were put back and this limit drops the lowest. States older than
    // that one are freed with the vector; the next line restores the user's limit.
    UndoStack.SetLimit(static_cast<int32_t>(keep));
    UndoStack.SetLimit(limit);
}

void TZoomImage::Undo() {
    // Refused during a step, because FinishStep would afterwards push and replace a picture that
    // the step did not start from. The state being left is not kept, so there is no redo.
    if (Busy_ || UndoStack.Count() == 0)
        return;
    std::unique_ptr<QImage> state = UndoStack.Pop();
    SetPicture(std::move(*state));
    EndStepRefresh();
}

// ---------------------------------------------------------------- steps

void TZoomImage::BeginBusy() {
    Busy_ = true;
    CancelRequested.store(false);
    // -1 is no percentage, so even a first report of 0 counts as a change. The null record below
    // tells the handler that work begins, before there is a figure.
    lastPercent_.store(-1);
    if (OnProgress)
        OnProgress(nullptr);
}

// Called by an effect on the step thread, hence static with the canvas as owner. The cancel
// request is handed over at each call, even when the percentage is unchanged; only changes of the
// percentage are queued, so that a busy effect does not flood the event loop.
void TZoomImage::ProgressCallback(void* owner, TEffectProgress& progress) {
    auto* self = static_cast<TZoomImage*>(owner);
    progress.Cancel = self->CancelRequested.load();
    const int percent = progress.Percent;
    if (self->lastPercent_.exchange(percent) == percent)
        return;
    const uint64_t id = self->stepId_;
    QMetaObject::invokeMethod(
        self,
        [self, id, percent] {
            if (id != self->stepId_ || !self->Busy_ || !self->OnProgress)
                return;
            // A fresh record is built because the effect's own may no longer exist when the queued
            // call runs.
            TEffectProgress record;
            record.Percent = percent;
            record.Cancel = self->CancelRequested.load();
            self->OnProgress(&record);
        },
        Qt::QueuedConnection);
}

// True means started, not succeeded; the outcome arrives in FinishStep. The work runs on the step
// thread and must not touch widgets, so the callers copy what they need from the layer and the
// selection beforehand.
bool TZoomImage::RunStep(const char* name, TStepWork work) {
    if (Busy_ || picture_.isNull())
        return false;
    BeginBusy();
    const uint64_t id = ++stepId_;
    const QImage before = picture_;
    const std::string location = std::string("ImageEdit.TZoomImage.") + name;
    step_ = TUVOThread::Create<TStepThread>(true, [this, id, before, work, location] {
        QImage result;
        bool failed = false;
        int32_t code = 0;
        std::string detail;
        try {
            // An exception must not leave the thread, so it is turned into a code and a detail.
            // bad_alloc is caught first because it is itself a std::exception and would otherwise
            // lose its own code.
            result = work(before, &TZoomImage::ProgressCallback, this);
        } catch (const std::bad_alloc&) {
            failed = true;
            code = 212;
            detail = location;
        } catch (const std::exception& e) {
            failed = true;
            code = 2;
            detail = e.what();
        }
        // The result crosses to the canvas's thread here; picture, undo stack and widgets are
        // changed there and not by the worker.
        QMetaObject::invokeMethod(
            this,
            [this, id, result = std::move(result), failed, code, detail]() mutable {
                FinishStep(id, std::move(result), failed, code, detail);
            },
            Qt::QueuedConnection);
    });
    step_->Resume();
    return true;
}

void TZoomImage::FinishStep(uint64_t id, QImage result, bool failed, int32_t errorCode, std::string detail) {
    if (id != stepId_)
        return;
    step_.reset();
    // Reads and clears the request in one go. A cancelled step discards its result, adds no undo
    // state and shows no error even if it failed, yet it still ends with the refresh that clears
    // Busy_.
    const bool cancelled = CancelRequested.exchange(false);
    if (cancelled)
        Release(std::move(result));
    if (!cancelled) {
        if (failed) {
            ShowCodeError(errorCode, kPlace, detail);
        } else {
            // The state before the step goes on the stack; a filter that gave no
            // result leaves the picture as it was, still one state.
            PushUndo(picture_);
            // The push above comes first: the stack then shares the old pixels, and SetPicture's
            // release of them does not free the state just saved.
            if (!result.isNull())
                SetPicture(std::move(result));
        }
    }
    EndStepRefresh();
}

void TZoomImage::EndStepRefresh() {
    Relayout();
    SyncSelection();
    Layer->update();
    // Cleared once the layout fits the new picture but before OnEffectDone, so that the handler
    // sees a finished canvas and may start the next step. Undo ends here too and so reports
    // through the same handler.
    Busy_ = false;
    if (OnEffectDone)
        OnEffectDone();
    // A drawn region or text rectangle goes after every step.
    if (SelectionKind == 0 || SelectionKind == 1)
        Selection->ShowSelection(true);
    else
        Selection->ShowSelection(false);
}

// An effect that does not pass the callback on reports no percentage and cannot stop early;
// cancelling it only makes FinishStep throw the result away. ColorRun and AutoContrast do pass it
// on.
bool TZoomImage::AdjustBrightnessContrast(double brightness, double contrast) {
    return RunStep("AdjustBrightnessContrast", [brightness, contrast](const QImage& in, TEffectCallback, void*) {
        return Gp::BrightnessContrastGP(in, brightness, contrast);
    });
}

bool TZoomImage::Blur(double radius) {
    return RunStep("Blur", [radius](const QImage& in, TEffectCallback, void*) { return Gp::BlurGP(in, radius); });
}

bool TZoomImage::Sharpen(int amount) {
    return RunStep("Sharpen", [amount](const QImage& in, TEffectCallback, void*) { return Gp::SharpenGP(in, amount); });
}

bool TZoomImage::RemoveRedEye() {
    if (!Selection->GetHasSelection())
        return false;
    // Converted to picture pixels here, since the worker may not ask the selection or the layer.
    const QRect rect = SelectionRectInPicture();
    return RunStep("RemoveRedEye",
                   [rect](const QImage& in, TEffectCallback, void*) { return Gp::RedEyeGP(in, rect, 50, 50); });
}

namespace {

// An effect that works in place on its own copy of the picture.
template <typename Fn>
QImage InPlace(const QImage& in, Fn fn) {
    // The incoming image shares its pixels with the canvas and soon with the undo stack, so the
    // effect gets a copy of its own. A failed copy is thrown as bad_alloc, which RunStep reports
    // as lack of memory.
    QImage copy = platform::graphics::CopyPicture(in);
    if (copy.isNull())
        throw std::bad_alloc();
    fn(copy);
    return copy;
}

}  // namespace

bool TZoomImage::Colorize(uint8_t hue, uint8_t saturation) {
    return RunStep("Colorize", [hue, saturation](const QImage& in, TEffectCallback, void*) {
        return InPlace(in, [&](QImage& p) { Gp::ColorizeGP(p, hue, saturation); });
    });
}

bool TZoomImage::Grayscale() {
    return RunStep("Grayscale", [](const QImage& in, TEffectCallback, void*) {
        return InPlace(in, [](QImage& p) { Gp::GrayscaleGP(p); });
    });
}

bool TZoomImage::ColorRun(int radius) {
    return RunStep("ColorRun", [radius](const QImage& in, TEffectCallback callback, void* owner) {
        return InPlace(in, [&](QImage& p) { Gp::MedianFilterGP(p, radius, callback, owner); });
    });
}

bool TZoomImage::Mosaic(int half) {
    return RunStep("Mosaic", [half](const QImage& in, TEffectCallback, void*) {
        return InPlace(in, [&](QImage& p) { Gp::MosaicGP(p, half); });
    });
}

bool TZoomImage::Negative() {
    return RunStep("Negative", [](const QImage& in, TEffectCallback, void*) {
        return InPlace(in, [](QImage& p) { Gp::InvertGP(p); });
    });
}

bool TZoomImage::AutoContrast() {
    return RunStep("AutoContrast", [](const QImage& in, TEffectCallback callback, void* owner) {
        return InPlace(in, [&](QImage& p) { Gp::AutoContrastGP(p, callback, owner); });
    });
}

bool TZoomImage::Rotate(int kind) {
    if (kind < 0 || kind > 2)
        return false;
    return RunStep("Rotate", [kind](const QImage& in, TEffectCallback, void*) {
        // Quarter turns move pixels exactly; nothing is resampled.
        const qreal angle = kind == 0 ? 90 : (kind == 1 ? 180 : 270);
        QImage turned = in.transformed(QTransform().rotate(angle));
        if (turned.isNull())
            throw std::bad_alloc();
        return turned;
    });
}

bool TZoomImage::CropToSelection() {
    if (!Selection->GetHasSelection())
        return false;
    // The corners are in layer coordinates, so the layer's size goes along to relate them to the
    // picture. Both are taken now because the window may be resized while the step runs.
    const auto& c = Selection->Calc().Corners;
    std::vector<QPoint> corners(c.begin(), c.end());
    const int lw = Layer->width(), lh = Layer->height();
    return RunStep("CropToSelection", [corners, lw, lh](const QImage& in, TEffectCallback, void*) {
        return Gp::CropQuadrilateralGP(in, corners, lw, lh);
    });
}

// ---------------------------------------------------------------- text

float TZoomImage::PictureTextSize() const {
    if (picture_.isNull() || Layer->height() <= 0)
        return TextSize;
    // A displayed size of 20 on a layer 500 high, for a picture 2000 high, is divided by 0.25 and
    // gives 80, so the burnt text covers the same share of the picture as the preview.
    return DisplayTextSize() / (float(Layer->height()) / float(picture_.height()));
}

void TZoomImage::SetText(const std::string& text, const QFont& font, platform::graphics::TColor color, float size) {
    // Kept as given; the layer receives the display size, which Relayout works out anew when the
    // zoom or the window changes.
    TextSize = size;
    Layer->ShowText = true;
    Layer->TextColor = color;
    Layer->TextSize = DisplayTextSize();
    Layer->TextFont = font;
    Layer->Text = text;
    Layer->update();
    Selection->update();
}

void TZoomImage::CancelText() {
    // Dropping the font is enough to hide the text, as paintEvent draws none without it.
    Layer->TextFont.reset();
    Layer->update();
}

bool TZoomImage::BurnText() {
    if (!HasText() || !Selection->GetHasSelection())
        return false;
    // Text, font, size, place and colour are copied before the start, because CancelText empties
    // the layer's font while the step may still be running.
    const std::string text = Layer->Text;
    const QFont font = *Layer->TextFont;
    const float size = PictureTextSize();
    const QRect rect = SelectionRectInPicture();
    const auto color = Layer->TextColor;
    const bool started = RunStep("BurnText", [text, font, size, rect, color](const QImage& in, TEffectCallback, void*) {
        QImage copy = platform::graphics::CopyPicture(in);
        if (copy.isNull())
            throw std::bad_alloc();
        DrawTextOnGP(copy, text, font, size, rect, color);
        return copy;
    });
    // A step that was refused leaves the text in place, so the user can try again.
    if (started)
        CancelText();
    return started;
}
