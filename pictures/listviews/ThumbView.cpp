/*
 * Lists the image files of a folder on a worker thread, has them rendered on a pool and fills a
 * list view with the results; a second, simpler view lays out ready-made images as options. The
 * main thread changes settings or asks for a restart, which raises the requested number; Execute
 * takes that number up, lists the files and leads them through RenderPass. The worker reaches the
 * view only through Post, which queues a call on the main thread and drops it when a newer listing
 * was asked for or the view is gone. The shared state is held by shared_ptr, so a queued call may
 * outlive the worker object.
 */
#include "pictures/listviews/ThumbView.h"

#include "pictures/ImageUtils.h"
#include "pictures/dragdrop/DragObjects.h"
#include "pictures/listviews/RenderPool.h"

#include <QApplication>
#include <QDateTime>
#include <QMouseEvent>
#include <QResizeEvent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <system_error>

namespace fs = std::filesystem;
namespace gfx = platform::graphics;

namespace {

// Atomic because the worker reads it while listing. A change counts for files tested from then on
// and starts no new listing by itself.
std::atomic<bool> gUseLZW{true};

std::string LowerExtension(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// ext must be in lower case with its dot, as LowerExtension gives it. JPEG files pass whatever the
// flags; .gif and .jp2 need allTypes as well as their own switch.
bool Wanted(const std::string& ext, bool allTypes, bool jpeg2000) {
    if (ext == ".jpg" || ext == ".jpeg") return true;
    if (!allTypes) return false;
    if (ext == ".bmp" || ext == ".png" || ext == ".tif" || ext == ".tiff") return true;
    if (ext == ".gif") return gUseLZW.load();
    if (ext == ".jp2") return jpeg2000;
    return false;
}

// Appends this folder's own files first and goes into its subfolders afterwards. Nothing sorts the
// names, so their order within a folder is the one the iterator yields. A folder that cannot be
// opened adds nothing, and a stop leaves files partly filled.
void ListInto(const fs::path& directory, bool subDirs, bool allTypes, bool jpeg2000, const std::function<bool()>& stop,
              std::vector<std::string>& files) {
    std::error_code ec;
    fs::directory_iterator it(directory, ec), end;
    if (ec) return;
    std::vector<fs::path> folders;
    for (; it != end; it.increment(ec)) {
        if (ec || (stop && stop())) return;
        const fs::directory_entry& entry = *it;
        std::error_code typeError;
        if (entry.is_directory(typeError)) {
            // A link to a folder is not followed: a link back up would never end.
            if (subDirs && !entry.is_symlink(typeError)) folders.push_back(entry.path());
            // Reached for skipped folders too, so a folder named x.jpg is not taken for a picture.
            continue;
        }
        if (Wanted(LowerExtension(entry.path()), allTypes, jpeg2000)) files.push_back(entry.path().string());
    }
    for (const fs::path& folder : folders) {
        if (stop && stop()) return;
        ListInto(folder, subDirs, allTypes, jpeg2000, stop, files);
    }
}

std::string DateTimeText(TDateTime value) {
    if (value <= 0) return {};
    const qint64 ms = static_cast<qint64>(value * 86400000.0 + 0.5);
    const QDate day = QDate(1899, 12, 30).addDays(ms / 86400000);
    const QTime time = QTime(0, 0).addMSecs(static_cast<int>(ms % 86400000));
    return (day.toString("dd.MM.yyyy") + time.toString(" hh:mm:ss")).toStdString();
}

}  // namespace

void SetThumbViewUseLZW(bool value) { gUseLZW.store(value); }
bool ThumbViewUseLZW() { return gUseLZW.load(); }

// Once stop has turned true the result is only part of the listing; Execute tests for that and
// throws it away.
std::vector<std::string> ListThumbFiles(const std::string& directory, bool subDirs, bool allTypes, bool jpeg2000,
                                        const std::function<bool()>& stop) {
    std::vector<std::string> files;
    if (directory.empty()) return files;
    ListInto(fs::path(directory), subDirs, allTypes, jpeg2000, stop, files);
    return files;
}

// ---- TThumbGen --------------------------------------------------------------------------

struct TThumbGen::Shared {
    // Guards the plain fields below. passes and ended are atomic because they are read without it.
    mutable std::mutex lock;
    std::condition_variable wake;
    TThumbGenSettings settings;
    uint64_t requested = 0;  // listings asked for; a pass belongs to one
    uint64_t taken = 0;      // the last one the worker took up
    bool paused = false;
    bool stop = false;
    TThumbView* view = nullptr;  // main thread only; null once the view is gone
    std::atomic<bool> working{false};
    std::atomic<int> passes{0};
    std::atomic<bool> ended{false};
};

TThumbGen::TThumbGen(TThumbView* view, const TThumbGenSettings& settings)
    : TUVOThread("TThumbView.Create"), shared_(std::make_shared<Shared>()), pool_(std::make_unique<TRenderPool>(true)) {
    // requested stays at 0, so these first settings start no listing: the worker idles until a
    // listing setting changes or Restart is called.
    shared_->settings = settings;
    shared_->view = view;
}

TThumbGen::~TThumbGen() = default;

TThumbGenSettings TThumbGen::Settings() const {
    std::lock_guard<std::mutex> guard(shared_->lock);
    return shared_->settings;
}

// Only the folder and the file filters call for a new listing. Size, colours and fit are just
// stored; RenderPass reads them before each Submit, so they change the thumbnails still to be
// rendered and not those already shown.
void TThumbGen::SetSettings(const TThumbGenSettings& settings) {
    bool relist;
    {
        std::lock_guard<std::mutex> guard(shared_->lock);
        const TThumbGenSettings& old = shared_->settings;
        relist = old.Directory != settings.Directory || old.SearchSubDirs != settings.SearchSubDirs ||
                 old.AllTypes != settings.AllTypes || old.ShowJpg2000Files != settings.ShowJpg2000Files;
        shared_->settings = settings;
        if (relist) {
            ++shared_->requested;
            shared_->wake.notify_all();
        }
    }
    // A worker waiting for a thumbnail of the old listing goes on at once.
    if (relist) pool_->Wake();
}

void TThumbGen::Restart() {
    {
        std::lock_guard<std::mutex> guard(shared_->lock);
        ++shared_->requested;
        shared_->wake.notify_all();
    }
    pool_->Wake();
}

// Pausing holds back neither the listing nor pictures already submitted: a running pass still
// takes and shows those, then waits in RenderPass.
void TThumbGen::SetPaused(bool paused) {
    std::lock_guard<std::mutex> guard(shared_->lock);
    shared_->paused = paused;
    shared_->wake.notify_all();
}

bool TThumbGen::Paused() const {
    std::lock_guard<std::mutex> guard(shared_->lock);
    return shared_->paused;
}

// Final, as stop is not reset. Calls still in the main thread's queue find it set and do nothing,
// so none of them touches the view afterwards.
void TThumbGen::Stop() {
    {
        std::lock_guard<std::mutex> guard(shared_->lock);
        shared_->stop = true;
        shared_->view = nullptr;
        shared_->wake.notify_all();
    }
    // Not under the lock above: a waiting Take asks for it while it holds the pool's.
    pool_->Wake();
}

void TThumbGen::TerminatedSet() {
    // A paused worker waits for this too, and so does one waiting for a thumbnail.
    {
        std::lock_guard<std::mutex> guard(shared_->lock);
        shared_->wake.notify_all();
    }
    pool_->Wake();
}

// Execute raises taken and sets working under this same lock, so a request does not look finished
// between being made and being picked up. Once this is false, the last thumbnails may still be
// queued for the main thread.
bool TThumbGen::Working() const {
    std::lock_guard<std::mutex> guard(shared_->lock);
    return shared_->working.load() || shared_->requested != shared_->taken;
}

int TThumbGen::Passes() const { return shared_->passes.load(); }

bool TThumbGen::Ended() const { return shared_->ended.load(); }

void TThumbGen::DoTerminate() { shared_->ended = true; }

// Serves as the stop condition of Take, so it takes shared_->lock while the pool's lock is held.
// Code that holds shared_->lock must therefore not call the pool.
bool TThumbGen::Interrupted(uint64_t generation) const {
    if (Terminated()) return true;
    std::lock_guard<std::mutex> guard(shared_->lock);
    return shared_->stop || shared_->requested != generation;
}

void TThumbGen::Post(std::function<void(TThumbView*)> call) {
    uint64_t generation;
    {
        std::lock_guard<std::mutex> guard(shared_->lock);
        // taken changes only on the worker, which is also the thread that posts, so this is the
        // number of the running pass.
        generation = shared_->taken;
    }
    std::shared_ptr<Shared> shared = shared_;
    // Runs on the main thread: only for a view that is still there and a pass not yet abandoned.
    QMetaObject::invokeMethod(
        qApp,
        [shared, generation, call = std::move(call)]() {
            TThumbView* view;
            {
                std::lock_guard<std::mutex> guard(shared->lock);
                if (shared->stop || shared->requested != generation) return;
                // The pointer is used after the lock is released. That holds only while Stop,
                // which clears it, runs on this same thread.
                view = shared->view;
            }
            if (!view) return;
            try {
                call(view);
            } catch (const std::exception&) {
                // A hand-over that fails leaves the view as it was.
            }
        },
        Qt::QueuedConnection);
}

void TThumbGen::Execute() {
    // The worker lists at the ordinary priority; its pool renders below it. Every render thread is
    // joined before the worker ends, and with it before the program's statics go.
    struct TStopPool {
        TRenderPool& Pool;
        ~TStopPool() { Pool.Stop(); }
    } stopPool{*pool_};

    while (!Terminated()) {
        uint64_t generation;
        TThumbGenSettings settings;
        {
            std::unique_lock<std::mutex> guard(shared_->lock);
            // The condition leaves out Terminated, so the timeout is what brings an idle worker
            // back to the loop's test.
            shared_->wake.wait_for(guard, std::chrono::milliseconds(500), [&] {
                return shared_->stop || shared_->requested != shared_->taken;
            });
            if (shared_->stop) break;
            if (shared_->requested == shared_->taken) continue;
            // Requests made during a pass merge: with requested at 5 and taken at 3, one pass
            // runs, for 5.
            generation = shared_->taken = shared_->requested;
            settings = shared_->settings;
            shared_->working = true;
        }
        ++shared_->passes;
        // Queued calls run in the order they were posted, so the view is emptied before this
        // pass's first thumbnail arrives.
        Post([](TThumbView* view) { view->PrepareList(); });
        std::vector<std::string> files =
            ListThumbFiles(settings.Directory, settings.SearchSubDirs, settings.AllTypes, settings.ShowJpg2000Files,
                           [&] { return Interrupted(generation); });
        if (Interrupted(generation)) {
            shared_->working = false;
            continue;
        }
        // The call gets its own copy of files, because RenderPass goes on reading the vector here
        // and may replace it.
        Post([files](TThumbView* view) { view->FilenamesSet(files); });
        RenderPass(generation, settings, files);
        shared_->working = false;
    }
    GetImageUtils()->EndThreadUse();
}

// settings is the pass's own copy, refreshed before each Submit except for the listing fields.
// files loses the entries that failed to render, but only when the pass runs to its end.
void TThumbGen::RenderPass(uint64_t generation, TThumbGenSettings settings, std::vector<std::string>& files) {
    // No more pictures are handed to the pool than it has threads, the earliest first; each one done
    // waits until those before it are handed to the view, so that the view fills in the listing's
    // order (from the top, the pictures in view first).
    pool_->Abandon();
    const size_t window = static_cast<size_t>(pool_->Size());
    // Pictures that finished ahead of their turn, by file index. With 4 threads and shown at 2,
    // files 2 to 5 are in hand. If 3 finishes first it waits here, and next - shown stays 4, so
    // nothing more is submitted. When 2 arrives both go to the view, shown becomes 4, and files 6
    // and 7 can follow.
    std::map<size_t, TRenderPool::TDone> ready;
    std::vector<bool> failed(files.size(), false);
    size_t next = 0;  // the next file handed to the pool
    size_t shown = 0;  // the next file handed to the view
    bool removed = false;
    auto paused = [&] {
        std::lock_guard<std::mutex> guard(shared_->lock);
        return shared_->paused;
    };
    while (shown < files.size()) {
        if (next == shown) {
            // Nothing in hand: a paused pass waits here.
            std::unique_lock<std::mutex> guard(shared_->lock);
            // A newer request ends the wait even while paused, so a change of folder is listed at
            // once; only its rendering waits.
            shared_->wake.wait(guard, [&] {
                return !shared_->paused || shared_->stop || shared_->requested != generation || Terminated();
            });
        }
        if (Interrupted(generation)) break;
        while (next < files.size() && next - shown < window && !paused()) {
            {
                // Settings such as the size or the frame take effect with the next thumbnail.
                std::lock_guard<std::mutex> guard(shared_->lock);
                const TThumbGenSettings& now = shared_->settings;
                settings.ThumbWidth = now.ThumbWidth;
                settings.ThumbHeight = now.ThumbHeight;
                settings.FitInside = now.FitInside;
                settings.BorderColor = now.BorderColor;
                settings.BackColor = now.BackColor;
            }
            TThumbnailParams params;
            params.Width = settings.ThumbWidth;
            params.Height = settings.ThumbHeight;
            params.FrameColor = settings.BorderColor;
            params.BackColor = settings.BackColor;
            params.FillBox = true;
            params.FitInside = settings.FitInside;
            // The file's index is the job's Id, which tells below where a picture belongs when it
            // comes back out of order.
            pool_->Submit(next, files[next], params);
            ++next;
        }
        // Only a pause set since the wait above leaves nothing in hand here. Take would then
        // return false at once and end the pass, so the loop goes back to wait.
        if (next == shown) continue;
        TRenderPool::TDone done;
        // The file at shown is not in ready at this point, so it is still in flight; false
        // therefore means an interruption and not an empty pool.
        if (!pool_->Take(done, [&] { return Interrupted(generation); })) break;
        const size_t index = static_cast<size_t>(done.Id);
        ready.emplace(index, std::move(done));
        for (auto it = ready.find(shown); it != ready.end(); it = ready.find(shown)) {
            TRenderPool::TDone& picture = it->second;
            if (picture.Error || picture.Bitmap.isNull()) {
                // An exception of the rendering is no thumbnail: the file leaves the list.
                failed[shown] = true;
                removed = true;
            } else {
                Post([path = files[shown], bitmap = std::move(picture.Bitmap), width = picture.Width,
                      height = picture.Height, date = picture.Date](TThumbView* view) {
                    view->AddThumbnail(path, bitmap, width, height, date);
                });
            }
            ready.erase(it);
            ++shown;
        }
    }
    // An interrupted pass can leave pictures in the pool. Ids start at 0 again in every pass, so a
    // leftover would be taken for a file of the next listing.
    pool_->Abandon();
    if (removed && !Interrupted(generation)) {
        std::vector<std::string> kept;
        kept.reserve(files.size());
        for (size_t i = 0; i < files.size(); ++i)
            if (!failed[i]) kept.push_back(std::move(files[i]));
        files = std::move(kept);
        Post([files](TThumbView* view) { view->FilenamesSet(files); });
    }
}

// ---- TThumbView ---------------------------------------------------------------------------

TThumbView::TThumbView(QWidget* parent) : TCustomListViewEx(parent) {
    PrepareRenderingForExit();
    MultiSelect = false;
    settings_.ThumbWidth = ThumbWidth();
    settings_.ThumbHeight = ThumbHeight();
    settings_.BackColor = Color();
    LargeImages().Masked = true;
    LargeImages().SetSize(ThumbWidth(), ThumbHeight());
    // Comes last because the worker copies settings_ when it is made; size and background must be
    // in it by then.
    gen_ = TUVOThread::Create<TThumbGen>(false, this, settings_);
}

TThumbView::~TThumbView() { StopThumbGen(); }

void TThumbView::StopThumbGen() {
    if (!gen_) return;
    // Goes first, so that queued calls are cut off from the view and a worker that is paused or
    // waiting for a picture is released before StopThread deals with it.
    gen_->Stop();
    StopThread(gen_, false);
}

// Hands over the whole set each time; SetSettings compares it with the old one. Setting the same
// directory again therefore lists nothing anew, and RefreshThumbs is the way to force it.
void TThumbView::PushSettings() {
    if (gen_) gen_->SetSettings(settings_);
}

void TThumbView::SetDirectory(const std::string& value) {
    settings_.Directory = value;
    PushSettings();
}

void TThumbView::SetSearchSubDirs(bool value) {
    settings_.SearchSubDirs = value;
    PushSettings();
}

void TThumbView::SetExtTypes(bool value) {
    if (value == settings_.AllTypes) return;
    settings_.AllTypes = value;
    PushSettings();
}

void TThumbView::SetShowJpg2000Files(bool value) {
    if (value == settings_.ShowJpg2000Files) return;
    settings_.ShowJpg2000Files = value;
    PushSettings();
}

void TThumbView::SetThumbFitInside(bool value) {
    settings_.FitInside = value;
    PushSettings();
}

void TThumbView::SetThumbBorderColor(gfx::TColor value) {
    settings_.BorderColor = value;
    PushSettings();
}

// The size is kept twice: the base class's copy sizes the image list in PrepareList, the one in
// settings_ goes to the worker. Both have to change together.
void TThumbView::SetThumbWidth(int value) {
    TCustomListViewEx::SetThumbWidth(value);
    settings_.ThumbWidth = value;
    PushSettings();
}

void TThumbView::SetThumbHeight(int value) {
    TCustomListViewEx::SetThumbHeight(value);
    settings_.ThumbHeight = value;
    PushSettings();
}

void TThumbView::SetThumbArrangement(bool value) {
    if (value == thumbArrangement_) return;
    thumbArrangement_ = value;
    ArrangeThumbs();
}

void TThumbView::SetThumbVSpacing(int value) {
    if (value == thumbVSpacing_) return;
    thumbVSpacing_ = value;
    ArrangeThumbs();
}

void TThumbView::RefreshThumbs() {
    if (gen_) gen_->Restart();
}

void TThumbView::SetThumbGenPaused(bool paused) {
    if (gen_) gen_->SetPaused(paused);
}

// Runs at the start of each pass, and its order matters. The items go along with the images they
// index, and the border's index is forgotten because clearing the images makes it stale. The
// border is built after SetSize, since a new size empties the image list.
void TThumbView::PrepareList() {
    BeginUpdate();
    ClearItems();
    ForgetSelectionBorderImage();
    LargeImages().Clear();
    LargeImages().SetSize(ThumbWidth(), ThumbHeight());
    BuildSelectionBorderImage();
    EndUpdate();
}

// Called with the full listing before the first thumbnail, and once more without the failed files
// if there were any. While a pass runs there can be more names than items.
void TThumbView::FilenamesSet(const std::vector<std::string>& files) {
    fileNames_.Clear();
    for (const std::string& file : files) fileNames_.Add(file);
    if (OnFilenamesSet) OnFilenamesSet();
}

void TThumbView::AddThumbnail(const std::string& path, const QImage& bitmap, int width, int height,
                              double pictureDate) {
    const int image = LargeImages().Add(bitmap);
    TListItem* item = AddItem();
    item->ImageIndex = image;
    if (HasFileNameCaption) {
        item->Caption = fs::path(path).filename().string() + " (" + std::to_string(width) + "x" +
                        std::to_string(height) + ")";
    }
    // AddFilesToDragObject reads the path from the first entry, so this order must stay.
    item->SubItems = {path, DateTimeText(pictureDate)};
    const int index = Count() - 1;
    PlaceItem(index);
    // Only the new last item needs looking at, which keeps a large folder from being measured
    // again for each thumbnail. DoAdded follows, so that OnAdded meets an item with its caption,
    // image and position set.
    ItemsMoved(index);
    DoAdded(item, index);
}

// A view 101 wide with thumbnails 128 wide gives -27 / 2 = -13, so the column sticks out on both
// sides.
int TThumbView::CentredColumnX() const {
    // C++ division truncates towards zero, as the placement wants for a narrow view.
    return (viewport()->width() - ThumbWidth()) / 2;
}

void TThumbView::PlaceItem(int index) {
    TListItem* item = Item(index);
    if (!item) return;
    if (thumbArrangement_) {
        // One column, stepped by image height and spacing alone; unlike in the grid below, no
        // caption height is added.
        item->Position = QPoint(CentredColumnX(), index * (LargeImages().Height() + thumbVSpacing_));
        return;
    }
    const int cellWidth = LargeImages().Width() + 2 * thumbHSpacing_;
    const int cellHeight = LargeImages().Height() + CaptionHeight() + thumbVSpacing_;
    // At least one column, however narrow the view. With images 128 wide and a spacing of 10 a
    // cell is 148 wide, so a view of 500 holds 3 columns; item 4 then lands in column 1 of row 1,
    // at x = 148 + 10 = 158.
    const int columns = std::max(1, viewport()->width() / std::max(1, cellWidth));
    item->Position = QPoint((index % columns) * cellWidth + thumbHSpacing_, (index / columns) * cellHeight + 2);
}

// Each position follows from the index, the sizes and the view's width, not from the old position,
// so this can be repeated after any change of these.
void TThumbView::ArrangeThumbs() {
    for (int i = 0; i < Count(); ++i) PlaceItem(i);
    ItemsMoved();
}

void TThumbView::resizeEvent(QResizeEvent* event) {
    TCustomListViewEx::resizeEvent(event);
    ArrangeThumbs();
}

void TThumbView::showEvent(QShowEvent* event) {
    TCustomListViewEx::showEvent(event);
    ArrangeThumbs();
}

void TThumbView::AddFilesToDragObject(TPhotoFileDragObject& dragObject, bool all) const {
    for (int i = 0; i < Count(); ++i) {
        const TListItem* item = Item(i);
        if ((all || item->Selected) && !item->SubItems.empty())
            dragObject.AddFile(item->SubItems[0], item->SubItems[0]);
    }
}

// Gives null when nothing is selected, on which mouseMoveEvent starts no drag.
std::unique_ptr<TPhotoFileDragObject> TThumbView::CreateDragObject() {
    if (SelectedCount() == 0) return nullptr;
    auto object = std::make_unique<TPhotoFileDragObject>(this);
    AddFilesToDragObject(*object, false);
    return object;
}

void TThumbView::EndDrag(IDragTarget*, QPoint) {}

void TThumbView::mousePressEvent(QMouseEvent* event) {
    // Pressing another button while the left one is down clears this and so calls off the drag.
    pressed_ = event->button() == Qt::LeftButton;
    pressPoint_ = event->position().toPoint();
    TCustomListViewEx::mousePressEvent(event);
}

void TThumbView::mouseMoveEvent(QMouseEvent* event) {
    TCustomListViewEx::mouseMoveEvent(event);
    if (!pressed_ || !UseFileDragObject || !(event->buttons() & Qt::LeftButton)) return;
    // The distance is the horizontal and vertical way added up: 6 across and 5 down make 11, which
    // is enough where the start distance is 10.
    if ((event->position().toPoint() - pressPoint_).manhattanLength() < QApplication::startDragDistance()) return;
    // Cleared before the drag begins, so that one press starts no more than one.
    pressed_ = false;
    if (auto object = CreateDragObject())
        GetDragManager().BeginDrag(this, std::move(object), event->globalPosition().toPoint());
}

// 0 means either that nothing is selected or that the selected item's Data is 0; a caller that
// must tell these apart has to ask Selected.
uintptr_t GetSelectedItemData(const TCustomListViewEx& view) {
    const TListItem* item = view.Selected();
    return item ? item->Data : 0;
}

// ---- TOptionListView ----------------------------------------------------------------------

TOptionListView::TOptionListView(QWidget* parent) : TCustomListViewEx(parent) {
    LargeImages().SetSize(ThumbWidth(), ThumbHeight());
}

void TOptionListView::SetArrangement(TIconArrangement value) {
    if (value == arrangement_) return;
    arrangement_ = value;
    Arrange();
}

void TOptionListView::SetCentered(bool value) {
    if (value == centered_) return;
    centered_ = value;
    Arrange();
}

void TOptionListView::SetThumbHSpacing(int value) {
    if (value == hSpacing_) return;
    hSpacing_ = value;
    Arrange();
}

void TOptionListView::SetThumbVSpacing(int value) {
    if (value == vSpacing_) return;
    vSpacing_ = value;
    Arrange();
}

void TOptionListView::SetAlwaysHScrollBar(bool value) {
    alwaysHScrollBar_ = value;
    setHorizontalScrollBarPolicy(value ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
}

TListItem* TOptionListView::AddOption(const std::string& caption, const QImage& image, uintptr_t data) {
    if (LargeImages().Width() != ThumbWidth() || LargeImages().Height() != ThumbHeight())
        LargeImages().SetSize(ThumbWidth(), ThumbHeight());
    TListItem* item = AddItem();
    item->Caption = caption;
    item->Data = data;
    // A null image leaves ImageIndex at -1. Others are scaled to fit inside the box with their
    // proportions kept, so 200x100 becomes 128x64 in a box of 128x128, and Add pads the rest.
    if (!image.isNull())
        item->ImageIndex = LargeImages().Add(image.scaled(LargeImages().Width(), LargeImages().Height(),
                                                          Qt::KeepAspectRatio, Qt::SmoothTransformation));
    DoAdded(item, Count() - 1);
    // All options are placed again, since one more can change the number of rows or columns and
    // the centring.
    Arrange();
    return item;
}

void TOptionListView::Arrange() {
    const int cellWidth = LargeImages().Width() + hSpacing_;
    const int cellHeight = LargeImages().Height() + CaptionHeight() + vSpacing_;
    const int n = Count();
    // Has to come before the clamps below, whose upper bound n must not be less than 1.
    if (n == 0) return;
    const QSize view = viewport()->size();
    int columns, rows;
    if (arrangement_ == TIconArrangement::iaTop) {
        // Rows from the top, as many items a row as fit.
        columns = std::clamp(std::max(1, (view.width() - hSpacing_) / std::max(1, cellWidth)), 1, n);
        // Rounded up: 7 items in 3 columns give (7 + 2) / 3 = 3 rows. As columns is held to n, the
        // centring below does not count columns that no item fills.
        rows = (n + columns - 1) / columns;
    } else {
        // Columns from the left, as many items a column as fit.
        rows = std::clamp(std::max(1, (view.height() - vSpacing_) / std::max(1, cellHeight)), 1, n);
        columns = (n + rows - 1) / rows;
    }
    // Each half is rounded down by itself, so an odd spacing of 7 gives a left margin of 6.
    int left = hSpacing_ / 2 + hSpacing_ / 2, top = vSpacing_ / 2;
    if (centered_) {
        // A block larger than the view starts at 0 instead of at a negative place. With 3 cells of
        // 128 + 12 = 140 in a view 500 wide, (500 - 420) / 2 = 40, and half the spacing makes 46.
        left = std::max(0, (view.width() - columns * cellWidth) / 2) + hSpacing_ / 2;
        top = std::max(0, (view.height() - rows * cellHeight) / 2) + vSpacing_ / 2;
    }
    for (int i = 0; i < n; ++i) {
        // iaTop fills row by row, otherwise column by column: item 5 lies in column 2, row 1 with
        // 3 columns, but in column 1, row 2 with 3 rows.
        const int column = arrangement_ == TIconArrangement::iaTop ? i % columns : i / rows;
        const int row = arrangement_ == TIconArrangement::iaTop ? i / columns : i % rows;
        Item(i)->Position = QPoint(left + column * cellWidth, top + row * cellHeight);
    }
    ItemsMoved();
}

// The number of items that fit in a row or column depends on the viewport, so a new size needs a
// new layout.
void TOptionListView::resizeEvent(QResizeEvent* event) {
    TCustomListViewEx::resizeEvent(event);
    Arrange();
}
