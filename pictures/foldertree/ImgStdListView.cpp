/*
 * Shows the picture files of one folder as captioned thumbnails that are listed and rendered in
 * the background. UpdateListView passes the folder to a worker, which hands names over in batches
 * and then feeds a render pool, items in view first. The worker reaches the list through OnList,
 * on the main thread; requests travel the other way in a hand-over record guarded by its lock.
 * data_ and the base class's items share one index and must change together, while byId_ finds an
 * item whose index has moved. Commands and folder changes stop the worker with PauseThread and
 * start a new one with ContinueThread.
 */
#include "pictures/foldertree/ImgStdListView.h"

#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/PIDLTools.h"
#include "core/UVOErrors.h"
#include "pictures/ImageUtils.h"
#include "pictures/PictureFiles.h"
#include "pictures/dragdrop/DragObjects.h"
#include "pictures/foldertree/UVOShellTreeView.h"
#include "pictures/listviews/RenderPool.h"
#include "platform/files/ChangeNotification.h"
#include "platform/messages/Messages.h"
#include "platform/process/Process.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <thread>
#include <tuple>

namespace messages = platform::messages;
namespace gfx = platform::graphics;

namespace {

constexpr int kHSpacing = 72;  // room for the caption "name (WxH)" under the picture
constexpr int kVSpacing = 10;
// Items reach the list in batches: a first one that fills a screen soon, then larger ones, so that
// a big folder costs fewer hand-overs (each stays well below a frame's time on the main thread).
constexpr size_t kFirstBatch = 256;
constexpr size_t kBatch = 512;
// A batch that fills slowly is handed over after this time even when it is not full.
constexpr auto kBatchTime = std::chrono::milliseconds(25);
constexpr int kMinimumShown = 256;  // more than a screen holds, so that nothing in view is dropped

std::string SizeCaption(const std::string& name, int width, int height) {
    return name + " (" + std::to_string(width) + "x" + std::to_string(height) + ")";
}

// Packs seconds and nanoseconds into one number, so 1 s and 5 ns give 1000000005, and two writes
// within the same second still differ. On failure both outputs keep the values they had.
bool Stat(const std::string& path, int64_t& size, int64_t& time) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return false;
    size = static_cast<int64_t>(st.st_size);
    time = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

}  // namespace

// ---- TThumbnailThread -------------------------------------------------------------------

TThumbnailThread::~TThumbnailThread() = default;

TThumbnailThread::TThumbnailThread(const std::string& logName, TImgStdListView* list,
                                   std::shared_ptr<TThumbnailHandOver> handOver, std::optional<TShellIDList> current)
    : TUVOThread(logName),
      list_(list),
      handOver_(std::move(handOver)),
      current_(std::move(current)),
      pool_(std::make_unique<TRenderPool>()) {
    // Made on the main thread: the list's settings as they are when the worker starts.
    if (list)
        snapshot_ = list->Snapshot();
}

// Built from the snapshot and not from the list, so the worker can call it without a trip to the
// main thread.
TThumbnailParams TThumbnailThread::Params() const {
    TThumbnailParams params;
    params.Width = snapshot_.Width;
    params.Height = snapshot_.Height;
    params.FrameColor = snapshot_.Frame;
    params.BackColor = gfx::clWhite;
    params.FillBox = true;
    params.FitInside = true;
    return params;
}

// Renders one picture and waits for it, for listings without placeholders. An interrupt gives a
// null image and leaves width and height untouched; an exception from the render thread is thrown
// again here, in the worker.
QImage TThumbnailThread::Render(const std::string& path, int* width, int* height) {
    // Leftovers of an earlier pass must go first, or Take could return another picture's result as
    // this one's.
    pool_->Abandon();
    pool_->Submit(0, path, Params());
    TRenderPool::TDone done;
    if (!pool_->Take(done, [this] { return Interrupted(); }))
        return {};
    if (done.Error)
        std::rethrow_exception(done.Error);
    *width = done.Width;
    *height = done.Height;
    return done.Bitmap;
}

void TThumbnailThread::RequestEnd() {
    // EnumObjects is given just this flag and does not see Terminated, so a long listing needs it
    // to stop early.
    handOver_->Interrupt = true;
    Terminate();
}

// A worker waiting in Take has to be woken to look at Interrupted again; setting a flag alone
// would not reach it. WakeFromRender does the same when a new folder is handed over.
void TThumbnailThread::TerminatedSet() { pool_->Wake(); }

void TThumbnailThread::WakeFromRender() { pool_->Wake(); }

// Interrupt stops the current pass and is cleared at the start of the next one; Terminated ends
// the worker for good.
bool TThumbnailThread::Interrupted() const { return Terminated() || handOver_->Interrupt.load(); }

// Runs call on the main thread while the worker waits, so call may use the worker's locals by
// reference. Returns false once the list is gone or being destroyed, and the worker then gives up.
bool TThumbnailThread::OnList(const std::function<void(TImgStdListView&)>& call) {
    bool present = false;
    Synchronize([&] {
        TImgStdListView* list = list_.data();
        if (!list || list->destroying_)
            return;
        // Set before the call, so an exception inside it is reported but still counts as "the list
        // is there".
        present = true;
        try {
            call(*list);
        } catch (const std::exception& e) {
            TUVOError error;
            ExceptionToError(e, "MyShellCtrls.TThumbnailThread.Synchronize", error);
        }
    });
    return present;
}

// Installs the placeholder, then works in passes: take a requested folder, list and render it,
// then do the continued work left by a pause or a scroll. The worker ends after a pass in which no
// further folder was handed over.
void TThumbnailThread::Execute() {
    // Every render thread is joined before the worker ends, and with it before the program's statics go.
    struct TStopPool {
        TRenderPool& Pool;
        // As a destructor this also runs on the early returns below.
        ~TStopPool() { Pool.Stop(); }
    } stopPool{*pool_};
    try {
        const QImage placeholder = snapshot_.UseDummyPreview
                                       ? TImgStdListView::DummyPicture(snapshot_.Width, snapshot_.Height,
                                                                       snapshot_.Frame)
                                       : [&] {
                                             QImage white(snapshot_.Width, snapshot_.Height, QImage::Format_RGB888);
                                             white.fill(Qt::white);
                                             return white;
                                         }();
        if (!OnList([&](TImgStdListView& list) { list.InstallPlaceholder(placeholder); }))
            return;
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "MyShellCtrls.TThumbnailThread.Execute", error);
        return;
    }

    while (!Terminated()) {
        {
            // NewFolder is cleared before Requested is read. A folder handed over between the two
            // steps is then either read now or leaves NewFolder set for another pass; the other
            // way round it could be lost.
            std::lock_guard<std::mutex> guard(handOver_->Lock);
            handOver_->NewFolder = false;
        }
        // A new folder, when the tree still shows it.
        std::optional<TShellIDList> requested;
        {
            std::lock_guard<std::mutex> guard(handOver_->Lock);
            requested = handOver_->Requested;
            // Cleared together with reading the request, under the lock UpdateListView holds when
            // it sets both. The interrupt that announced this folder thus does not stop its own
            // listing, while one for a later folder does.
            handOver_->Interrupt = false;
        }
        // A request for the folder already current is not listed again; the branch below just
        // drops it.
        if (requested && (!current_ || *current_ != *requested)) {
            bool taken = false;
            if (!OnList([&](TImgStdListView& list) {
                    // The list may refuse when the tree is busy or has moved on. When it accepts,
                    // the settings are read anew in the same call, while the worker waits, so
                    // listing and rendering use those valid for this folder.
                    taken = list.TakeNewFolder(*requested);
                    if (taken)
                        snapshot_ = list.Snapshot();
                }))
                break;
            if (taken) {
                {
                    std::lock_guard<std::mutex> guard(handOver_->Lock);
                    // UpdateListView may have stored a newer folder since this one was read; that
                    // one must stay.
                    if (handOver_->Requested == requested)
                        handOver_->Requested.reset();
                }
                current_ = requested;
                const PNamespaceFolder folder = BindAbsolute(*current_);
                const bool shellMode = !folder || folder->FileSystemPath().empty();
                Enumerate(true, shellMode);
                // Without placeholders Enumerate has rendered each picture already, so there is
                // nothing left to do here.
                if (!shellMode && snapshot_.UseDummyPreview)
                    RenderPending();
            }
        } else if (requested) {
            std::lock_guard<std::mutex> guard(handOver_->Lock);
            if (handOver_->Requested == requested)
                handOver_->Requested.reset();
        }
        bool cont = false, reenumerate = false;
        {
            std::lock_guard<std::mutex> guard(handOver_->Lock);
            // Swapping with false reads and clears each flag in one go, so a request to continue
            // is served once.
            std::swap(cont, handOver_->Continue);
            std::swap(reenumerate, handOver_->Reenumerate);
        }
        if (cont && current_ && !Terminated()) {
            const PNamespaceFolder folder = BindAbsolute(*current_);
            const bool shellMode = !folder || folder->FileSystemPath().empty();
            // Adds just the names the list does not show yet. A worker started by scrolling leaves
            // this out and goes straight to rendering.
            if (reenumerate)
                Enumerate(false, shellMode);
            if (!shellMode)
                RenderPending();
        }
        // Ending and taking a folder exclude each other: a folder handed over now makes another pass.
        std::lock_guard<std::mutex> guard(handOver_->Lock);
        if (!handOver_->NewFolder || Terminated()) {
            handOver_->Ended = true;
            break;
        }
    }
    {
        std::lock_guard<std::mutex> guard(handOver_->Lock);
        // The exits by a vanished list or by Terminated do not pass the mark above, and
        // UpdateListView must not hand a folder to a worker that has left its loop.
        handOver_->Ended = true;
    }
    GetImageUtils()->EndThreadUse();
}

// Lists the pictures of the current folder and hands them to the list in name order. With addAll
// false the names already shown are fetched first and left out, so a second listing brings just
// the new files.
void TThumbnailThread::Enumerate(bool addAll, bool shellMode) {
    const PNamespaceFolder folder = BindAbsolute(*current_);
    if (!folder)
        return;
    std::unordered_set<std::string> shown;
    if (!addAll && !OnList([&](TImgStdListView& list) { shown = list.ShownNames(); }))
        return;
    std::vector<TShellEnumItem> items;
    if (!folder->EnumObjects(SHCONTF_NONFOLDERS, items, &handOver_->Interrupt))
        return;
    // The pictures among them, by their in-folder names (a file's element is its stored name).
    std::vector<std::string> names;
    // Links a picture back to its entry: with a text file as items[0] and a listed picture as
    // items[1], names[0] is the picture and element[0] is 1.
    std::vector<size_t> element;
    names.reserve(items.size());
    element.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        std::string name = IsVirtualElement(items[i].Element) ? folder->GetDisplayNameOf({{items[i].Element}}, 0)
                                                              : items[i].Element;
        if (!IsListedPictureFile(name, snapshot_.ExtTypes) || (!addAll && shown.count(name)))
            continue;
        names.push_back(std::move(name));
        element.push_back(i);
    }
    if (Interrupted())
        return;
    // In name order, as a person looks for them (the file system's own order is none).
    const std::vector<size_t> order = NameOrder(names);
    // Sizes and times are not read here: the list needs them only for rendering and for the cache, and
    // reading them costs more than all the rest of a listing.
    const std::string base = folder->FileSystemPath();
    std::vector<TImgStdListView::TNewItem> batch;
    size_t batchSize = kFirstBatch;
    auto last = std::chrono::steady_clock::now();
    // Hands the collected items over and starts the next batch; false means the list is gone. If
    // time never forces an early hand-over, 1000 pictures go as 256, 512 and 232. The total goes
    // along so that the list can reserve room at once.
    auto flush = [&] {
        if (batch.empty())
            return true;
        std::vector<TImgStdListView::TNewItem> handed;
        handed.swap(batch);
        batch.reserve(kBatch);
        last = std::chrono::steady_clock::now();
        batchSize = kBatch;
        return OnList([&](TImgStdListView& list) { list.AddItems(handed, order.size()); });
    };
    batch.reserve(kFirstBatch);
    for (size_t k = 0; k < order.size(); ++k) {
        // Looks at the flags for every 64th item: k = 0, 64, 128 and so on.
        if ((k & 63) == 0 && Interrupted())
            return;
        std::string& name = names[order[k]];
        TImgStdListView::TNewItem item;
        item.Element = items[element[order[k]]].Element;
        if (!shellMode && !snapshot_.UseDummyPreview) {
            // Without placeholders an item shows up only once it is rendered.
            item.Stated = true;
            // Read before rendering: if the file is written meanwhile, the stored time is the
            // older one and FolderChanged sees the difference.
            Stat(base + "/" + name, item.Size, item.FileTime);
            int width = 0, height = 0;
            QImage bitmap;
            try {
                bitmap = Render(base + "/" + name, &width, &height);
            } catch (const std::exception&) {
            }
            // An interrupted render also gives a null bitmap, so this comes before the test that
            // skips a picture as unreadable.
            if (Interrupted())
                return;
            if (bitmap.isNull())
                continue;
            if (!flush())
                return;
            item.Name = name;
            std::vector<TImgStdListView::TNewItem> one{item};
            // Adding the item, finding its Id and delivering its thumbnail happen in one call, so
            // the item is not painted without its picture in between.
            const bool ok = OnList([&](TImgStdListView& list) {
                list.AddItems(one);
                list.CountRendered();
                if (const int index = list.IndexOfName(name); index >= 0)
                    list.ThumbnailDone(list.ItemData(index)->Id, bitmap, width, height, true);
            });
            if (!ok)
                return;
            continue;
        }
        item.Name = std::move(name);
        batch.push_back(std::move(item));
        if (batch.size() >= batchSize || std::chrono::steady_clock::now() - last > kBatchTime)
            if (!flush())
                return;
    }
    // After an interrupt the rest is dropped: either another folder is wanted, or ContinueThread
    // lists again and finds the names still missing.
    if (!Interrupted())
        flush();
}

// Keeps the render pool filled from the list's pending items. Every finished picture is delivered
// and the free place filled in the same call on the main thread, so one trip serves both, and each
// refill goes by what is in view at that moment.
void TThumbnailThread::RenderPending() {
    // Nothing an earlier, interrupted pass handed over comes back: the list hands those items out again.
    pool_->Abandon();
    const TThumbnailParams params = Params();
    const auto fill = [&](TImgStdListView& list) {
        TImgStdListView::TPending pending;
        // The room in the pool is tested first, because NextPending marks the item it returns as
        // being rendered; asked without room, it would mark an item that nobody renders.
        while (pool_->InFlight() < pool_->Size() && list.NextPending(pending))
            pool_->Submit(pending.Id, pending.Path.substr(0, 4096), params);
    };
    if (!OnList([&](TImgStdListView& list) {
            list.ForgetRendering();
            fill(list);
        }))
        return;
    TRenderPool::TDone done;
    while (pool_->Take(done, [this] { return Interrupted(); })) {
        // An exception ends the whole pass, while a result that merely has no bitmap goes to the
        // list below and marks its item as failed.
        if (done.Error) {
            try {
                std::rethrow_exception(done.Error);
            } catch (const std::exception& e) {
                TUVOError error;
                ExceptionToError(e, "MyShellCtrls.TThumbnailThread.RenderPending", error);
            } catch (...) {
            }
            break;
        }
        if (Interrupted())
            break;
        if (!OnList([&](TImgStdListView& list) {
                list.CountRendered();
                list.ThumbnailDone(done.Id, done.Bitmap, done.Width, done.Height, !done.Bitmap.isNull());
                fill(list);
            }))
            break;
    }
    // Reached by each way out of the loop, so pictures still in work do not turn up in a later
    // pass.
    pool_->Abandon();
}

// ---- TImgStdListView -----------------------------------------------------------------------


TImgStdListView::TImgStdListView(QWidget* parent) : TCustomListViewEx(parent) {
    PrepareRenderingForExit();
    setObjectName("ImgStdListView");
    MultiSelect = true;
    TCustomListViewEx::SetThumbWidth(80);
    TCustomListViewEx::SetThumbHeight(80);
    // Cell and Snapshot take the picture size from the image list, so it has to follow the
    // thumbnail size, here and in both setters.
    LargeImages().SetSize(80, 80);
    // The watcher thread gets this handle and reports changes of the folder as a message to it,
    // which WndProc receives.
    window_ = messages::RegisterWindow(
        [this](uint32_t message, uintptr_t wParam, intptr_t lParam) { return WndProc(message, wParam, lParam); });
    if (parent)
        setParent(parent);
}

// The order matters: destroying_ makes the worker's calls on the list fail, the worker is then
// waited for, and the watcher is stopped before the window it reports to is unregistered.
TImgStdListView::~TImgStdListView() {
    destroying_ = true;
    if (tree_)
        tree_->ForgetImgStdListView(this);
    if (worker_) {
        // Taken off before the wait, so that the worker's end no longer calls WorkerEnded on a
        // list being destroyed.
        worker_->ClearOnTerminate();
        worker_->RequestEnd();
        // The local pointer keeps the worker alive until WaitFor has returned.
        std::shared_ptr<TThumbnailThread> worker = std::move(worker_);
        worker->WaitFor();
    }
    StopWatcher(true);
    messages::UnregisterWindow(window_);
}

intptr_t TImgStdListView::WndProc(uint32_t message, uintptr_t, intptr_t) {
    if (message == WM_FolderListChanged) {
        // Exceptions are reported here and do not travel on into the message dispatch that called.
        try {
            FolderChanged();
        } catch (const std::exception& e) {
            TUVOError error;
            ExceptionToError(e, "MyShellCtrls.TImgStdListView.WndProc", error);
        }
    }
    return 0;
}

void TImgStdListView::SetThumbWidth(int value) {
    TCustomListViewEx::SetThumbWidth(value);
    LargeImages().SetSize(value, LargeImages().Height());
    // The old placeholder has the old size. InstallPlaceholder does nothing while this is null,
    // until a worker brings one drawn for the new size.
    placeholder_ = QImage();
}

void TImgStdListView::SetThumbHeight(int value) {
    TCustomListViewEx::SetThumbHeight(value);
    LargeImages().SetSize(LargeImages().Width(), value);
    placeholder_ = QImage();
}

QImage TImgStdListView::DummyPicture(int width, int height, gfx::TColor frame) {
    // Drawn once for each size and frame (every worker asks for it, one for each folder shown).
    static std::mutex lock;
    static std::map<std::tuple<int, int, gfx::TColor>, QImage> made;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (auto found = made.find({width, height, frame}); found != made.end())
            return found->second;
    }
    // Drawn outside the lock so that others need not wait. Two threads may draw the same picture
    // at once; emplace then keeps the first, and both images look alike.
    QImage image = DrawDummyPicture(width, height, frame);
    std::lock_guard<std::mutex> guard(lock);
    // At 16 kept sizes the store is emptied and starts over, which bounds its memory; pictures
    // already handed out stay valid, as QImage shares its data by count.
    if (made.size() >= 16)
        made.clear();
    made.emplace(std::make_tuple(width, height, frame), image);
    return image;
}

QImage TImgStdListView::DrawDummyPicture(int width, int height, gfx::TColor frame) {
    // The program's own placeholder: a framed white box with a small landscape in grey.
    QImage image(std::max(1, width), std::max(1, height), QImage::Format_RGB888);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // All shapes scale with the thumbnail: at 80x80 the box starts at (16, 20) and measures 48x40,
    // and the circle has a radius of 4.
    const QRectF box(width * 0.2, height * 0.25, width * 0.6, height * 0.5);
    p.setPen(QPen(QColor(170, 170, 170), 1.5));
    p.setBrush(QColor(238, 238, 238));
    p.drawRoundedRect(box, 3, 3);
    QPainterPath hills;
    hills.moveTo(box.left() + 2, box.bottom() - 2);
    hills.lineTo(box.left() + box.width() * 0.38, box.top() + box.height() * 0.45);
    hills.lineTo(box.left() + box.width() * 0.58, box.top() + box.height() * 0.7);
    hills.lineTo(box.left() + box.width() * 0.75, box.top() + box.height() * 0.55);
    hills.lineTo(box.right() - 2, box.bottom() - 2);
    hills.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(190, 190, 190));
    p.drawPath(hills);
    p.drawEllipse(QPointF(box.left() + box.width() * 0.75, box.top() + box.height() * 0.28), box.height() * 0.1,
                  box.height() * 0.1);
    // The frame is a line one pixel wide and would blur with smoothing on. Qt draws a rectangle's
    // outline one pixel beyond its width and height, hence the "- 1" below.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(gfx::ToQColor(frame));
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, width - 1, height - 1);
    return image;
}

int TImgStdListView::RenderThreads() { return TRenderPool::Threads(); }

TUVOSHellTreeView* TImgStdListView::UVOShellTreeView() const { return tree_.data(); }

void TImgStdListView::SetUVOShellTreeView(TUVOSHellTreeView* tree) {
    if (tree_ == tree)
        return;
    TUVOSHellTreeView* old = tree_.data();
    // Changed before either tree is told, so that a call back with the same tree ends at the check
    // above and the two do not call each other without end.
    tree_ = tree;
    if (old && old->ImgStdListView() == this)
        old->SetImgStdListView(nullptr);
    if (tree && tree->ImgStdListView() != this)
        tree->SetImgStdListView(this);
}

// --- Worker hand-overs ---------------------------------------------------------------

TImgStdListView::TSnapshot TImgStdListView::Snapshot() const {
    // A copy of the settings, made on the main thread, so that the worker needs no lock to read
    // them.
    TSnapshot s;
    s.UseDummyPreview = UseDummyPreview;
    s.ExtTypes = extTypes_;
    s.Width = LargeImages().Width();
    s.Height = LargeImages().Height();
    s.Frame = ThumbFrameColor;
    return s;
}

// Empties the list for the folder if the tree still has it selected and is not busy; otherwise the
// old content stays. A list without a tree takes every folder.
bool TImgStdListView::TakeNewFolder(const TShellIDList& folder) {
    if (tree_) {
        if (tree_->IsBusy())
            return false;
        TShellTreeNode* node = tree_->Selected();
        if (!node || !node->Data() || node->Data()->AbsoluteID() != folder)
            return false;
    }
    ClearList();
    // ClearList has emptied the image list too, so the placeholder has to go back in.
    InstallPlaceholder(placeholder_);
    return true;
}

void TImgStdListView::InstallPlaceholder(const QImage& placeholder) {
    if (!placeholder.isNull())
        placeholder_ = placeholder;
    // Added only to an empty image list, so it gets index 0. An ImageIndex of 0 thus means
    // "placeholder, not rendered yet" throughout, and 1 means the item has its own thumbnail.
    if (!placeholder_.isNull() && LargeImages().Count() == 0)
        LargeImages().Add(placeholder_);
}

int TImgStdListView::Columns() const {
    // A viewport 800 wide with cells of 152 (80 + 72) gives 5 columns. A viewport narrower than
    // one cell still gives 1, as callers divide by the result.
    return std::max(1, viewport()->width() / std::max(1, Cell().width()));
}

QSize TImgStdListView::Cell() const {
    return QSize(LargeImages().Width() + kHSpacing, LargeImages().Height() + CaptionHeight() + kVSpacing);
}

// Places the items from this index on in rows; those before it keep their places. With 5 columns
// of 152, item 7 goes to column 2, row 1, so its x is 2 * 152 + 36 = 340.
void TImgStdListView::PlaceItems(int from) {
    const int columns = Columns();
    const QSize cell = Cell();
    for (int i = std::max(0, from); i < Count(); ++i)
        Item(i)->Position = QPoint((i % columns) * cell.width() + kHSpacing / 2, (i / columns) * cell.height() + 4);
    ItemsMoved(from);
}

void TImgStdListView::resizeEvent(QResizeEvent* event) {
    TCustomListViewEx::resizeEvent(event);
    // The number of columns follows the width, so every item may move, and others may come into
    // view.
    PlaceItems(0);
    RenderVisibleLater();
}

void TImgStdListView::scrollContentsBy(int dx, int dy) {
    TCustomListViewEx::scrollContentsBy(dx, dy);
    RenderVisibleLater();
}

// Index range of the rows in view, the end not included. With 5 columns, cells 100 high, scrolled
// to 250 in a viewport of 300, first is 2 * 5 = 10 and last (5 + 1) * 5 = 30, so rows seen in part
// count too.
std::pair<int, int> TImgStdListView::VisibleRange() const {
    const int columns = Columns();
    const int cellHeight = std::max(1, Cell().height());
    const int top = ScrollOffset().y();
    const int first = std::max(0, (top / cellHeight) * columns);
    const int last = std::min(Count(), ((top + viewport()->height()) / cellHeight + 1) * columns);
    return {first, last};
}

// Appends items with placeholders and extends data_, byId_ and names_ along with the base class's
// items. It reads no files, which keeps each hand-over short.
void TImgStdListView::AddItems(const std::vector<TNewItem>& items, size_t expected) {
    if (destroying_ || items.empty())
        return;
    if (expected > data_.size()) {
        // Room for the whole listing at once: the tables do not grow (and move everything) again and again.
        ReserveItems(expected);
        data_.reserve(expected);
        names_.reserve(expected);
        byId_.reserve(expected);
    }
    BeginUpdate();
    const int first = Count();
    for (const TNewItem& added : items) {
        // A name already shown is skipped, for instance when a listing overlaps one that was
        // interrupted.
        if (!names_.insert(added.Name).second)
            continue;
        TListItem* item = AddItem();
        auto data = std::make_unique<TListItemData>();
        // The counter goes on when the list is cleared, so a late result for an item of an earlier
        // folder cannot hit a new one.
        data->Id = nextId_++;
        data->Name = added.Name;
        data->RelativeID = {{added.Element}};
        data->Stated = added.Stated;
        data->Size = added.Size;
        data->FileTime = added.FileTime;
        data->Item = item;
        item->ImageIndex = 0;
        item->Caption = UseDummyPreview ? added.Name : std::string();
        data->Caption = item->Caption;
        // A plain pointer that DrawItem reads back. It stays valid when data_ grows, since data_
        // moves the owning pointers and not the objects, but the item must go before its data
        // does.
        item->Data = reinterpret_cast<uintptr_t>(data.get());
        // Thumbnails the cache holds come with the first look for pending items (NextPending), which
        // takes those in view first: no file is looked at while the folder is listed.
        byId_[data->Id] = data.get();
        data_.push_back(std::move(data));
    }
    PlaceItems(first);
    // Told after all items are placed, so a receiver finds their final positions.
    for (int i = first; i < Count(); ++i)
        DoAdded(Item(i), i);
    // Items come at the end: only the rows from the first new one on are painted again (none once the
    // screen is full), so a big folder is not drawn over and over while it is listed.
    QRect added;
    if (first < Count()) {
        const QRect top = ItemRect(Item(first)), bottom = ItemRect(Item(Count() - 1));
        // In the coordinates of the whole content, not of the viewport, hence x starts at the
        // scroll offset.
        added = QRect(ScrollOffset().x(), top.top(), viewport()->width(), bottom.bottom() - top.top() + 8);
    }
    EndUpdate(added);
}

// Captions reach past the picture: at 80 wide the cell has 152, the caption 146, so it extends 33
// on each side, within these 36.
int TImgStdListView::ItemOverhang() const { return kHSpacing / 2; }

void TImgStdListView::ReadFileStat(TListItemData& data) const {
    if (data.Stated)
        return;
    // Set even if the look at the file fails; size and time are then 0 and the file is not asked
    // again.
    data.Stated = true;
    data.Size = data.FileTime = 0;
    if (!folderPath_.empty())
        Stat(folderPath_ + "/" + data.Name, data.Size, data.FileTime);
}

// Size and time belong to the key, so a file written anew does not get its old thumbnail from the
// cache.
TThumbnailKey TImgStdListView::KeyOf(TListItemData& data) const {
    ReadFileStat(data);
    return {folderPath_ + "/" + data.Name, data.Size, data.FileTime};
}

// Finds the next item to render and marks it in rendering_, first in view, then from renderCursor_
// on. Items the cache can serve get their thumbnail on the way and are not returned. False means
// there is nothing to hand out now, though pictures may still be in work.
bool TImgStdListView::NextPending(TPending& pending) {
    if (destroying_ || shellMode_)
        return false;
    auto take = [&](size_t i) {
        TListItemData& data = *data_[i];
        // Items with a thumbnail are done, and failed ones are not tried again.
        if (data.ImageIndex != 0 || data.Failed)
            return false;
        // A thumbnail the cache still holds comes back without rendering.
        if (cache_.UsePictureCache && cache_.Capacity() > 0)
            if (const TCachedThumbnail* cached = cache_.Find(KeyOf(data))) {
                data.Thumbnail = cached->Thumbnail;
                data.Caption = data.Item->Caption = cached->Caption;
                data.ImageIndex = data.Item->ImageIndex = 1;
                Touch(data);
                // Showing a cached thumbnail adds to those held in memory just as a rendered one
                // does, so the limit applies here too.
                TrimShown();
                viewport()->update();
                return false;
            }
        // Read before the picture is: a change after this brings the watcher's message.
        ReadFileStat(data);
        pending.Id = data.Id;
        pending.Path = folderPath_ + "/" + data.Name;
        return true;
    };
    const auto [first, last] = VisibleRange();
    // Items already in the pool are passed over; otherwise one picture would be submitted twice.
    for (int i = first; i < last && i < static_cast<int>(data_.size()); ++i)
        if (!rendering_.count(data_[static_cast<size_t>(i)]->Id) && take(static_cast<size_t>(i))) {
            rendering_.insert(pending.Id);
            return true;
        }
    // The cursor passes only items that are done: one being rendered may still come back undone.
    bool held = false;
    // If item 5 is being rendered and item 6 is taken, the cursor stays at 5, so that 5 is found
    // again should its pass be interrupted. With nothing held it moves on, and finished items are
    // not searched again each time.
    for (size_t i = renderCursor_; i < data_.size(); ++i) {
        if (rendering_.count(data_[i]->Id)) {
            held = true;
            continue;
        }
        if (take(i)) {
            rendering_.insert(pending.Id);
            if (!held)
                renderCursor_ = i;
            return true;
        }
        if (!held)
            renderCursor_ = i + 1;
    }
    return false;
}

int TImgStdListView::ShownLimit() const { return std::max(kMinimumShown, cache_.Capacity()); }

// Limits the full thumbnails kept by the items. seen_ runs from the last used to the longest
// unused, so items are dropped from the back; each round shortens seen_ by one, which ends the
// loop.
void TImgStdListView::TrimShown() {
    while (static_cast<int>(seen_.size()) > ShownLimit()) {
        auto oldest = byId_.find(seen_.back());
        if (oldest == byId_.end()) {
            seen_.pop_back();
            continue;
        }
        DropThumbnail(*oldest->second);
    }
}

void TImgStdListView::Touch(TListItemData& data) {
    // splice moves the entry to the front without copying, and the iterator kept in data.Seen
    // stays valid.
    if (data.InSeen)
        seen_.splice(seen_.begin(), seen_, data.Seen);
    else {
        seen_.push_front(data.Id);
        data.Seen = seen_.begin();
        data.InSeen = true;
    }
}

void TImgStdListView::ForgetSeen(TListItemData& data) {
    if (data.InSeen) {
        seen_.erase(data.Seen);
        data.InSeen = false;
    }
}

// Puts the item back to its placeholder state with the bare name; as ImageIndex is 0 again,
// NextPending can hand it out anew or take it from the cache.
void TImgStdListView::DropThumbnail(TListItemData& data) {
    ForgetSeen(data);
    data.Thumbnail = QImage();
    data.ImageIndex = 0;
    if (data.Item) {
        data.Item->ImageIndex = 0;
        data.Item->Caption = data.Name;
    }
}

// Takes a result by Id, because items may have been added, removed or cleared while the picture
// was rendered. A result whose item is gone is dropped.
void TImgStdListView::ThumbnailDone(uint64_t id, const QImage& bitmap, int width, int height, bool ok) {
    auto found = byId_.find(id);
    if (destroying_ || found == byId_.end())
        return;
    TListItemData& data = *found->second;
    rendering_.erase(id);
    if (!ok) {
        // Remembered, so that NextPending does not hand out the same unreadable picture again and
        // again.
        data.Failed = true;
        return;
    }
    data.Thumbnail = bitmap;
    data.PictureWidth = width;
    data.PictureHeight = height;
    data.Caption = data.Item->Caption = SizeCaption(data.Name, width, height);
    data.ImageIndex = data.Item->ImageIndex = 1;
    Touch(data);
    if (cache_.UsePictureCache) {
        // The key uses the size and time read before rendering, so a file changed meanwhile is
        // stored under its old state.
        cache_.Store(KeyOf(data), bitmap, data.Caption);
    }
    TrimShown();
    // From content to viewport coordinates, widened on both sides because the caption is broader
    // than the picture.
    const QRect r = ItemRect(data.Item).translated(-ScrollOffset()).adjusted(-kHSpacing / 2, 0, kHSpacing / 2, 0);
    viewport()->update(r);
    DoThumbnailMade(data.Item);
}

// Draws thumbnail and caption here and leaves the rest to the base class, which gets a copy of the
// item without a caption and, when the thumbnail was drawn, without an image.
void TImgStdListView::DrawItem(QPainter& painter, const TListItem& item, const QRect& imageRect) {
    auto* data = reinterpret_cast<TListItemData*>(item.Data);
    TListItem rest = item;
    rest.Caption.clear();
    if (data && data->ImageIndex != 0 && !data->Thumbnail.isNull()) {
        // Painting counts as use, so pictures on the screen stay at the front of seen_ and are the
        // last to be dropped.
        Touch(*data);
        painter.drawImage(imageRect.topLeft(), data->Thumbnail);
        rest.ImageIndex = -1;
    }
    TCustomListViewEx::DrawItem(painter, rest, imageRect);
    // The caption being edited is left out, since the editor lies over its place.
    const bool editing = editor_ && editIndex_ >= 0 && static_cast<size_t>(editIndex_) < data_.size() &&
                         data_[static_cast<size_t>(editIndex_)].get() == data;
    if (!ShowCaptions || item.Caption.empty() || editing)
        return;
    // The caption takes the whole cell's width, so that the size in brackets shows.
    const QRect text(imageRect.center().x() - (Cell().width() - 6) / 2, imageRect.bottom() + 3, Cell().width() - 6,
                     fontMetrics().height());
    if (item.Selected)
        painter.fillRect(text, palette().color(QPalette::Highlight));
    painter.setPen(item.Selected ? palette().color(QPalette::HighlightedText) : QColor(Qt::black));
    painter.drawText(text, Qt::AlignHCenter | Qt::AlignTop,
                     fontMetrics().elidedText(QString::fromStdString(item.Caption), Qt::ElideMiddle, text.width()));
}

// Scrolling and resizing bring many events in a row; the posted flag joins them into one look,
// made once the current event is done.
void TImgStdListView::RenderVisibleLater() {
    if (renderLaterPosted_ || destroying_)
        return;
    renderLaterPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            renderLaterPosted_ = false;
            // A worker that is still there picks the items in view first by itself. Without
            // placeholders, unrendered items are not in the list at all.
            if (worker_ || shellMode_ || folder_.Empty() || !UseDummyPreview)
                return;
            const auto [first, last] = VisibleRange();
            for (int i = first; i < last && i < static_cast<int>(data_.size()); ++i)
                if (data_[static_cast<size_t>(i)]->ImageIndex == 0 && !data_[static_cast<size_t>(i)]->Failed) {
                    // Continues the current folder without listing it again: no request, and
                    // reenumerate is false.
                    StartWorker("TImgStdListView.ContinueThread", folder_, std::nullopt, false, true, false);
                    return;
                }
        },
        Qt::QueuedConnection);
}

// --- Folder, worker and watcher ---------------------------------------------------------

void TImgStdListView::StopWatcher(bool wait) {
    if (watcher_)
        StopThread(watcher_, wait);
}

// Fills the hand-over completely and sets the end handler before Resume, so the new thread finds
// everything in place when it begins.
void TImgStdListView::StartWorker(const std::string& logName, std::optional<TShellIDList> current,
                                  std::optional<TShellIDList> requested, bool newFolder, bool cont,
                                  bool reenumerate) {
    auto handOver = std::make_shared<TThumbnailHandOver>();
    handOver->Requested = std::move(requested);
    handOver->NewFolder = newFolder;
    handOver->Continue = cont;
    handOver->Reenumerate = reenumerate;
    worker_ = TUVOThread::Create<TThumbnailThread>(true, logName, this, handOver, std::move(current));
    TThumbnailThread* raw = worker_.get();
    worker_->SetOnTerminate([this, raw] { WorkerEnded(raw); });
    worker_->Resume();
}

void TImgStdListView::WorkerEnded(TThumbnailThread* worker) {
    // The end of an earlier worker may be reported after a new one has started; the comparison
    // keeps the new one.
    if (worker_.get() == worker)
        worker_.reset();
}

// Shows another folder. A worker still in its loop gets the folder handed over, otherwise a new
// one is started; the old items stay until the worker has the list take the folder.
void TImgStdListView::UpdateListView(const TShellIDList& folder) {
    if (watcher_)
        StopThread(watcher_, false);
    watcher_.reset();
    folder_ = folder;
    const PNamespaceFolder bound = BindAbsolute(folder);
    folderPath_ = bound ? bound->FileSystemPath() : std::string();
    std::error_code ec;
    // Anything that is no directory on disk is shown in shell mode. The path is cleared with it,
    // so testing either shellMode_ or folderPath_ gives the same answer.
    shellMode_ = folderPath_.empty() || !std::filesystem::is_directory(folderPath_, ec);
    if (shellMode_)
        folderPath_.clear();
    // The worker first, so that it starts while the watcher is set up: it lists the folder only after
    // its next call on this thread, when the watcher already watches.
    bool handedOver = false;
    if (worker_) {
        const auto& handOver = worker_->HandOver();
        // The worker sets Ended under this same lock: either it is seen here and a new worker
        // starts, or the worker sees NewFolder and makes another pass.
        std::lock_guard<std::mutex> guard(handOver->Lock);
        if (!handOver->Ended) {
            handOver->Requested = folder;
            handOver->NewFolder = true;
            handOver->Interrupt = true;
            handedOver = true;
        }
    }
    // Woken after the lock is released, since the worker needs that lock to go on.
    if (handedOver)
        worker_->WakeFromRender();
    if (!handedOver) {
        if (worker_) {
            // It ends on its own; its end no longer concerns this list.
            worker_->ClearOnTerminate();
            worker_.reset();
        }
        StartWorker("TImgStdListView.UpdateListView", std::nullopt, folder, true, false, false);
    }
    if (!shellMode_) {
        try {
            watcher_ = TDirWatcherThread::Create(window_, WM_FolderListChanged, folderPath_, false,
                                                 platform::files::ChangeFileName | platform::files::ChangeLastWrite,
                                                 nullptr, "TImgStdListView.UpdateListView");
        } catch (const std::exception& e) {
            TUVOError error;
            ExceptionToError(e, "MyShellCtrls.TImgStdListView.UpdateListView", error);
        }
    }
}

// Stops the worker, waits for it and keeps its folder and open request for ContinueThread. Callers
// may then change items and files without a worker in between.
void TImgStdListView::PauseThread() {
    if (pauseGuard_)
        return;
    pauseGuard_ = true;
    if (worker_) {
        std::shared_ptr<TThumbnailThread> worker = std::move(worker_);
        worker->ClearOnTerminate();
        worker->RequestEnd();
        worker->WaitFor();
        // Read after WaitFor, when the worker can no longer change it.
        pausedCurrent_ = worker->Current();
        {
            std::lock_guard<std::mutex> guard(worker->HandOver()->Lock);
            // A folder handed over but not yet taken would otherwise be lost with the worker.
            pausedRequested_ = worker->HandOver()->Requested;
        }
        workerWasRunning_ = true;
    } else {
        workerWasRunning_ = false;
    }
    pauseGuard_ = false;
}

// Starts a worker that lists the folder again for new names and renders what is pending. After a
// pause it resumes the saved folder and request, otherwise it takes the folder last set; with a
// worker already there it does nothing.
void TImgStdListView::ContinueThread() {
    if (continueGuard_ || destroying_)
        return;
    continueGuard_ = true;
    if (!worker_) {
        std::optional<TShellIDList> current, requested;
        if (workerWasRunning_) {
            current = pausedCurrent_;
            requested = pausedRequested_;
        } else if (!folder_.Empty()) {
            current = folder_;
        }
        StartWorker("TImgStdListView.ContinueThread", current, requested, requested.has_value(), true, true);
    }
    workerWasRunning_ = false;
    continueGuard_ = false;
}

void TImgStdListView::ClearList() {
    // The editor refers to an item by index, so it has to close while the items still exist.
    FinishCaptionEdit(false);
    BeginUpdate();
    // The items go before data_, because they hold plain pointers into it.
    ClearItems();
    LargeImages().Clear();
    data_.clear();
    byId_.clear();
    names_.clear();
    seen_.clear();
    renderCursor_ = 0;
    rendering_.clear();
    EndUpdate();
}

// Builds the list anew from an empty one. The cache is kept, so unchanged files get their
// thumbnails back without rendering, and failed ones are tried again.
void TImgStdListView::RefreshList() {
    if (tree_ && tree_->IsBusy())
        return;
    PauseThread();
    ClearList();
    InstallPlaceholder(placeholder_);
    // Forgets the stopped worker's state, so that ContinueThread starts from folder_; as no names
    // are shown, its listing brings them all.
    workerWasRunning_ = false;
    ContinueThread();
}

// Brings the list in line with the disk after the watcher's message. Vanished and changed files
// are removed here; ContinueThread then lists the folder, which adds new files and brings changed
// ones back at the end of the list.
void TImgStdListView::FolderChanged() {
    if ((tree_ && tree_->IsBusy()) || shellMode_ || folderPath_.empty())
        return;
    PauseThread();
    std::vector<std::string> names;
    ListPictureFiles(folderPath_, extTypes_, names, false);
    const std::unordered_set<std::string> present(names.begin(), names.end());
    BeginUpdate();
    // Backwards, so that a deletion does not shift the items still to be looked at.
    for (int i = Count() - 1; i >= 0; --i) {
        const TListItemData& data = *data_[static_cast<size_t>(i)];
        int64_t size = 0, time = 0;
        const bool gone = !present.count(data.Name);
        // A file written anew gets its thumbnail again (one not looked at yet is read when it is rendered).
        const bool changed = !gone && data.Stated && Stat(folderPath_ + "/" + data.Name, size, time) &&
                             (size != data.Size || time != data.FileTime);
        if (gone || changed)
            DeleteListItem(i);
    }
    PlaceItems(0);
    EndUpdate();
    ContinueThread();
}

// Removes one item from the base class and from every table here, so that indices and Ids stay in
// step. It does not close the gap on the screen; the caller places the items afterwards.
void TImgStdListView::DeleteListItem(int index) {
    if (index < 0 || index >= Count())
        return;
    TListItemData& data = *data_[static_cast<size_t>(index)];
    if (editIndex_ == index)
        FinishCaptionEdit(false);
    ForgetSeen(data);
    // Name and Id are needed for the lookups, so these entries go before data_ frees the object.
    names_.erase(data.Name);
    byId_.erase(data.Id);
    rendering_.erase(data.Id);
    DeleteItem(index);
    data_.erase(data_.begin() + index);
    // Keeps the cursor on the same item: at 10, deleting item 4 makes it 9. editIndex_ below
    // follows the same rule.
    if (renderCursor_ > static_cast<size_t>(index))
        --renderCursor_;
    if (editIndex_ > index)
        --editIndex_;
}

// --- Items -------------------------------------------------------------------------------

const TListItemData* TImgStdListView::ItemData(int index) const {
    if (index < 0 || index >= static_cast<int>(data_.size()))
        return nullptr;
    return data_[static_cast<size_t>(index)].get();
}

int TImgStdListView::IndexOfName(const std::string& name) const {
    for (size_t i = 0; i < data_.size(); ++i)
        if (data_[i]->Name == name)
            return static_cast<int>(i);
    return -1;
}

// Outside the file system the path comes from the shell folder; the result is empty for an index
// out of range or a folder that cannot be bound.
std::string TImgStdListView::ItemPath(int index) const {
    const TListItemData* data = ItemData(index);
    if (!data)
        return {};
    if (!folderPath_.empty())
        return folderPath_ + "/" + data->Name;
    const PNamespaceFolder folder = BindAbsolute(folder_);
    return folder ? folder->ChildPath(data->RelativeID) : std::string();
}

// Appends to list without clearing it and leaves out selected items that have no path.
void TImgStdListView::GetSelectedFiles(std::vector<std::string>& list) const {
    for (int i = 0; i < Count(); ++i)
        if (Item(i)->Selected) {
            const std::string path = ItemPath(i);
            if (!path.empty())
                list.push_back(path);
        }
}

void TImgStdListView::AddFilesToDragObject(TPhotoFileDragObject& dragObject) const {
    if (shellMode_) {
        // Items outside the file system travel as shell items; only a target that can copy them takes them.
        dragObject.SetShellDrag(true);
        dragObject.SetIsFolder(false);
        return;
    }
    dragObject.SetShellDrag(false);
    dragObject.SetIsFolder(false);
    std::vector<std::string> files;
    GetSelectedFiles(files);
    for (const std::string& file : files)
        dragObject.AddFile(file, file);
}

void TImgStdListView::EndDrag(IDragTarget*, QPoint) {}

void TImgStdListView::SelectAll() {
    BeginUpdate();
    for (int i = 0; i < Count(); ++i)
        SetItemSelected(Item(i), true);
    EndUpdate();
}

// Runs a command from key or menu. Selecting, refreshing and renaming are done by the list itself;
// other verbs work on files and run with the worker stopped.
void TImgStdListView::RunCommand(const std::string& verb) {
    if (verb == "selectall") {
        SelectAll();
        return;
    }
    if (verb == "refresh") {
        RefreshList();
        return;
    }
    if (verb == "rename") {
        const TListItem* selected = Selected();
        if (selected) {
            const int index = IndexOf(selected);
            // Queued, so that the edit opens after the key or menu event is over and the focus
            // does not go back to the list.
            QMetaObject::invokeMethod(this, [this, index] { StartCaptionEdit(index); }, Qt::QueuedConnection);
        }
        return;
    }
    if (shellMode_ || folderPath_.empty())
        return;
    PauseThread();
    try {
        std::vector<std::string> names;
        for (int i = 0; i < Count(); ++i)
            if (Item(i)->Selected)
                names.push_back(data_[static_cast<size_t>(i)]->Name);
        if (verb == "paste") {
            PasteIntoFolder(folderPath_);
        } else if (!names.empty()) {
            InvokeShellVerbOnFiles(folderPath_, names, verb);
        } else {
            // Without a selection the command is the tree's folder's.
            const std::filesystem::path folder(folderPath_);
            // For the folder /p/a this runs the verb on "a" in /p.
            InvokeShellVerbOnFiles(folder.parent_path().string(), {folder.filename().string()}, verb);
        }
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "MyShellCtrls.TImgStdListView.MenuItemClick", error);
    }
    ContinueThread();
}

// --- Caption edit --------------------------------------------------------------------

bool TImgStdListView::StartCaptionEdit(int index) {
    if (index < 0 || index >= Count() || shellMode_)
        return false;
    TListItemData& data = *data_[static_cast<size_t>(index)];
    if (!editPhase_) {
        // First the bare name shows, then the edit starts on it.
        editPhase_ = true;
        data.Item->Caption = data.Name;
        viewport()->update();
        QMetaObject::invokeMethod(this, [this, index] { StartCaptionEdit(index); }, Qt::QueuedConnection);
        return false;
    }
    editPhase_ = false;
    FinishCaptionEdit(false);
    editIndex_ = index;
    editor_ = new QLineEdit(viewport());
    editor_->setObjectName("CaptionEditor");
    editor_->setText(QString::fromStdString(data.Name));
    const QRect image = ImageRect(data.Item).translated(-ScrollOffset());
    editor_->setGeometry(image.left() - kHSpacing / 2, image.bottom() + 2, image.width() + kHSpacing,
                         editor_->sizeHint().height());
    editor_->selectAll();
    editor_->show();
    editor_->setFocus();
    connect(editor_, &QLineEdit::returnPressed, this, [this] { FinishCaptionEdit(true); });
    // Qt sends editingFinished for Enter as well as for lost focus. Enter is handled above while
    // the editor still has the focus, so just the loss of focus is served here, queued so that the
    // editor is not closed in the middle of its own event.
    connect(editor_, &QLineEdit::editingFinished, this, [this] {
        if (editor_ && !editor_->hasFocus())
            QMetaObject::invokeMethod(this, [this] { FinishCaptionEdit(true); }, Qt::QueuedConnection);
    });
    return true;
}

void TImgStdListView::FinishCaptionEdit(bool accept) {
    if (!editor_)
        return;
    QLineEdit* editor = editor_;
    // Cleared first: hiding the editor takes its focus and can bring another call to finish, which
    // then ends at the check above.
    editor_ = nullptr;
    const std::string text = editor->text().toStdString();
    editor->hide();
    // Deleted later because this may run inside a signal of the editor itself.
    editor->deleteLater();
    const int index = editIndex_;
    editIndex_ = -1;
    if (index < 0 || index >= Count())
        return;
    TListItemData& data = *data_[static_cast<size_t>(index)];
    if (accept && !text.empty() && text != data.Name) {
        const PNamespaceFolder folder = BindAbsolute(folder_);
        std::string error;
        std::optional<TShellIDList> renamed;
        // A name already in the list is refused before the disk is touched; renamed then stays
        // empty and the old caption comes back.
        if (folder && !names_.count(text))
            renamed = folder->SetNameOf(data.RelativeID, text, &error);
        if (renamed) {
            // The size in brackets stays as it was.
            const std::string suffix =
                data.Caption.compare(0, data.Name.size(), data.Name) == 0 ? data.Caption.substr(data.Name.size()) : "";
            // The old name is taken out before data.Name changes, or its entry would stay and
            // block that name for a later file.
            names_.erase(data.Name);
            data.Name = text;
            data.RelativeID = *renamed;
            names_.insert(text);
            // With "a.jpg (640x480)" renamed to "b.jpg", the suffix is " (640x480)" and the
            // caption becomes "b.jpg (640x480)".
            data.Caption = text + suffix;
            // The path is part of the cache key, so the thumbnail is stored again under the new
            // name and need not be rendered.
            if (cache_.UsePictureCache && data.ImageIndex == 1)
                cache_.Store(KeyOf(data), data.Thumbnail, data.Caption);
        } else {
            WriteReport("MyShellCtrls.TImgStdListView.Edited: " + (error.empty() ? text : error));
            QApplication::beep();
        }
    }
    // Cancelled, refused or done: the caption comes from the data.
    data.Item->Caption = data.Caption;
    viewport()->update();
    setFocus();
}

// --- Input, menus -----------------------------------------------------------------------

void TImgStdListView::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (event->key() == Qt::Key_F2) {
        RunCommand("rename");
    } else if (event->key() == Qt::Key_F5) {
        RunCommand("refresh");
    } else if (event->key() == Qt::Key_Delete) {
        RunCommand("delete");
    } else if (ctrl && event->key() == Qt::Key_C) {
        RunCommand("copy");
    } else if (ctrl && event->key() == Qt::Key_X) {
        RunCommand("cut");
    } else if (ctrl && event->key() == Qt::Key_V) {
        RunCommand("paste");
    } else if (ctrl && event->key() == Qt::Key_A) {
        SelectAll();
    } else {
        // Keys not handled here go to the base class, which decides whether to accept them.
        TCustomListViewEx::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TImgStdListView::mousePressEvent(QMouseEvent* event) {
    // An open edit is accepted first, while its index still fits and before the click changes the
    // selection.
    if (editor_)
        FinishCaptionEdit(true);
    pressed_ = event->button() == Qt::LeftButton;
    pressPoint_ = event->position().toPoint();
    TCustomListViewEx::mousePressEvent(event);
}

void TImgStdListView::mouseMoveEvent(QMouseEvent* event) {
    TCustomListViewEx::mouseMoveEvent(event);
    if (!pressed_ || !(event->buttons() & Qt::LeftButton))
        return;
    // Small movements remain a click. With a start distance of 10, moving 6 across and 4 down is
    // enough, as both are added.
    if ((event->position().toPoint() - pressPoint_).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared at once, so one press starts at most one drag.
    pressed_ = false;
    if (SelectedCount() == 0 || GetDragManager().Dragging())
        return;
    auto object = std::make_unique<TPhotoFileDragObject>(this);
    AddFilesToDragObject(*object);
    // Shell items carry no file paths, so an empty file list stops the drag only for ordinary
    // files.
    if (object->FileCount() == 0 && !object->IsShellDrag)
        return;
    GetDragManager().BeginDrag(this, std::move(object), event->globalPosition().toPoint());
}

void TImgStdListView::mouseDoubleClickEvent(QMouseEvent* event) {
    TCustomListViewEx::mouseDoubleClickEvent(event);
}

// Binds a menu action to a command and releases the one before. slot must be a member of this
// list, since the handler for a deleted action keeps a reference to it.
void TImgStdListView::ConnectItem(QAction*& slot, QAction* item, const std::string& verb) {
    if (slot)
        slot->disconnect(this);
    slot = item;
    if (item) {
        connect(item, &QAction::triggered, this, [this, verb] { RunCommand(verb); });
        // Sets the member to null when the action is deleted elsewhere, so UpdateMenuItems does
        // not touch a dead one.
        connect(item, &QObject::destroyed, this, [this, &slot] { slot = nullptr; });
    }
}

void TImgStdListView::SetMenuItemCopy(QAction* item) { ConnectItem(menuCopy_, item, "copy"); }
void TImgStdListView::SetMenuItemCut(QAction* item) { ConnectItem(menuCut_, item, "cut"); }
void TImgStdListView::SetMenuItemPaste(QAction* item) { ConnectItem(menuPaste_, item, "paste"); }
void TImgStdListView::SetMenuItemDelete(QAction* item) { ConnectItem(menuDelete_, item, "delete"); }
void TImgStdListView::SetMenuItemRename(QAction* item) { ConnectItem(menuRename_, item, "rename"); }
void TImgStdListView::SetMenuItemSelectAll(QAction* item) { ConnectItem(menuSelectAll_, item, "selectall"); }
void TImgStdListView::SetMenuItemRefresh(QAction* item) { ConnectItem(menuRefresh_, item, "refresh"); }

QMenu* TImgStdListView::CreateDefaultPopupMenu() {
    // The list owns the menu and the menu owns its actions; the setters below merely keep pointers
    // to them.
    auto* menu = new QMenu(this);
    menu->setObjectName("ImgStdListViewPopupMenu");
    SetMenuItemCopy(menu->addAction(QStringLiteral("&Kopieren")));
    SetMenuItemCut(menu->addAction(QStringLiteral("&Ausschneiden")));
    SetMenuItemPaste(menu->addAction(QStringLiteral("&Einfügen")));
    SetMenuItemDelete(menu->addAction(QStringLiteral("&Löschen")));
    SetMenuItemRename(menu->addAction(QStringLiteral("&Umbenennen")));
    menu->addSeparator();
    SetMenuItemSelectAll(menu->addAction(QStringLiteral("Alles &auswählen")));
    SetMenuItemRefresh(menu->addAction(QStringLiteral("A&ktualisieren")));
    PopupMenu = menu;
    return menu;
}

// Sets what the menu offers: file commands need an item under the cursor and a folder on disk,
// renaming exactly one selected item, and pasting a free spot with files on the clipboard.
void TImgStdListView::UpdateMenuItems(bool onItem) {
    if (menuSelectAll_)
        menuSelectAll_->setVisible(true);
    const bool files = !shellMode_;
    if (menuCopy_)
        menuCopy_->setEnabled(onItem && files);
    if (menuCut_)
        menuCut_->setEnabled(onItem && files);
    if (menuDelete_)
        menuDelete_->setEnabled(onItem && files);
    if (menuRename_)
        menuRename_->setEnabled(onItem && files && SelectedCount() == 1);
    if (menuPaste_)
        menuPaste_->setEnabled(!onItem && files && ClipboardHoldsFiles());
}

void TImgStdListView::contextMenuEvent(QContextMenuEvent* event) {
    if (!PopupMenu) {
        TCustomListViewEx::contextMenuEvent(event);
        return;
    }
    TListItem* item = ItemAt(event->pos());
    // A right click on an unselected item selects it alone; on a selected one the whole selection
    // stays, so the command applies to all of it.
    if (item && !item->Selected) {
        ClearSelection();
        SetItemSelected(item, true);
    }
    // After the selection is settled, because renaming depends on the number of selected items.
    UpdateMenuItems(item != nullptr);
    PopupMenu->popup(event->globalPos());
    event->accept();
}
