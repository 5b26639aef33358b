#pragma once
// The folder thumbnail list (TImgStdListView): the picture files of the folder
// selected in a linked picture folder tree, as 80 x 80 thumbnails captioned
// "name (WxH)". A worker, TThumbnailThread, lists the folder through the shell
// namespace (in name order, without looking at each file) and renders the
// thumbnails on a few threads below the ordinary priority (those in view
// first); it ends itself after a pass. A folder watcher keeps
// the list in step with the disk (message 1125), and a thumbnail cache sized by
// the free memory brings a folder shown again up without rendering.
//
// A folder outside the file system (a camera's) is listed the same way but
// neither watched nor rendered (shell mode): its items keep the placeholder.
//
// Thumbnails held by the items are bounded too: beyond the cache's capacity the
// least recently seen item falls back to the placeholder and is rendered (or
// taken from the cache) again when it comes into view.
#include "core/Threads.h"
#include "pictures/dragdrop/DragManager.h"
#include "pictures/foldertree/ThumbnailCache.h"
#include "pictures/listviews/CustomListViewEx.h"
#include "pictures/shelltree/ShellNamespace.h"
#include "platform/base/Types.h"

#include <QPointer>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QAction;
class QLineEdit;
class QMenu;
class TDirWatcherThread;
class TPhotoFileDragObject;
class TRenderPool;
struct TThumbnailParams;
class TThumbnailThread;
class TUVOSHellTreeView;
class TImgStdListView;

// Posted by the list's folder watcher to the list.
inline constexpr uint32_t WM_FolderListChanged = 1125;

// One list item's data, in the list's order.
struct TListItemData {
    uint64_t Id = 0;
    std::string Name;         // the file name inside the folder (its in-folder parsing name)
    TShellIDList RelativeID;  // one element
    int ImageIndex = 0;       // 0 the placeholder, 1 its own thumbnail
    std::string Caption;
    int64_t FileTime = 0;     // modification time in nanoseconds, 0 when it cannot be read
    int64_t Size = 0;
    bool Stated = false;      // size and time read: not while listing, only once needed (before rendering,
                              // for the cache)
    int PictureWidth = 0;     // pixel size of the picture once rendered
    int PictureHeight = 0;
    bool Failed = false;      // rendering failed: it keeps the placeholder
    QImage Thumbnail;         // while the item shows its own thumbnail
    TListItem* Item = nullptr;
    std::list<uint64_t>::iterator Seen;  // place among the items holding thumbnails
    bool InSeen = false;
};

// What the worker hands over to the list and the list to its worker, under one lock.
struct TThumbnailHandOver {
    std::mutex Lock;
    std::optional<TShellIDList> Requested;
    bool NewFolder = false;
    bool Continue = false;
    bool Reenumerate = false;
    bool Ended = false;  // the worker decided to end: nothing more is handed to it
    // Set when a new folder is handed over or the worker is asked to end: listing and rendering stop at once.
    std::atomic<bool> Interrupt{false};
};

class TImgStdListView : public TCustomListViewEx, public IDragSource {
public:
    explicit TImgStdListView(QWidget* parent = nullptr);
    ~TImgStdListView() override;

    bool UseDummyPreview = true;
    bool AcceptFileDragObject = true;  // only stored: the list takes no drops
    bool UsePictureCache() const { return cache_.UsePictureCache; }
    void SetUsePictureCache(bool value) { cache_.UsePictureCache = value; }
    int CacheSize() const { return cache_.CacheSize(); }
    // Above 0: a fixed capacity of at least 40 (and the cache on); other values are ignored.
    void SetCacheSize(int value) { cache_.SetCacheSize(value); }
    bool ExtTypes() const { return extTypes_; }
    void SetExtTypes(bool value) { extTypes_ = value; }
    void SetThumbWidth(int value) override;
    void SetThumbHeight(int value) override;
    platform::graphics::TColor ThumbFrameColor = 0xC0C0C0;

    TUVOSHellTreeView* UVOShellTreeView() const;
    // Links the tree both ways (null unlinks).
    void SetUVOShellTreeView(TUVOSHellTreeView* tree);

    // The menu items the commands hang on (null: none); assigning one connects its trigger.
    void SetMenuItemCopy(QAction* item);
    void SetMenuItemCut(QAction* item);
    void SetMenuItemPaste(QAction* item);
    void SetMenuItemDelete(QAction* item);
    void SetMenuItemRename(QAction* item);
    void SetMenuItemSelectAll(QAction* item);
    void SetMenuItemRefresh(QAction* item);
    // The popup menu shown on a right click (with its items enabled as they apply).
    QMenu* PopupMenu = nullptr;
    // A popup menu with all seven commands, assigned to the list.
    QMenu* CreateDefaultPopupMenu();

    // Shows a folder (the tree calls it on every selection).
    void UpdateListView(const TShellIDList& folder);
    // Stops the worker and remembers what it was doing; ContinueThread goes on with it.
    void PauseThread();
    void ContinueThread();
    // Empties the list; the thread goes on.
    void ClearList();
    void RefreshList();
    // Message 1125: drops the items whose files went and lists the new ones.
    void FolderChanged();

    const TShellIDList& Folder() const { return folder_; }
    const std::string& FolderPath() const { return folderPath_; }
    bool ShellMode() const { return shellMode_; }
    // The full path of an item ("" beyond the list).
    std::string ItemPath(int index) const;
    const TListItemData* ItemData(int index) const;
    int IndexOfName(const std::string& name) const;
    void GetSelectedFiles(std::vector<std::string>& list) const;
    void AddFilesToDragObject(TPhotoFileDragObject& dragObject) const;
    // The context menu's commands on the selection (or, without one, the tree's folder).
    void RunCommand(const std::string& verb);
    void SelectAll();
    // Starts the caption edit of an item in two steps (see the .cpp); false while it waits for the second.
    bool StartCaptionEdit(int index);
    // Ends a running caption edit: with accept the text is the new name.
    void FinishCaptionEdit(bool accept);
    QLineEdit* CaptionEditor() const { return editor_; }
    // True while a worker exists (tests).
    bool WorkerRunning() const { return worker_ != nullptr; }
    // Thumbnails the worker rendered (tests and benchmarks).
    int RenderedCount() const { return rendered_.load(); }
    int ShownThumbnailCount() const { return static_cast<int>(seen_.size()); }
    // The render threads of every list that are not joined yet (tests and benchmarks).
    static int RenderThreads();
    TThumbnailCache& Cache() { return cache_; }
    platform::WindowHandle Window() const { return window_; }
    // The placeholder thumbnail of a size (a picture drawn by the program, framed).
    static QImage DummyPicture(int width, int height, platform::graphics::TColor frame);

    // IDragSource
    void EndDrag(IDragTarget* target, QPoint pos) override;

    // --- the worker's hand-overs (main thread) ---
    struct TNewItem {
        std::string Name;
        std::string Element;
        bool Stated = false;  // Size and FileTime read (a picture rendered while listing)
        int64_t Size = 0;
        int64_t FileTime = 0;
    };
    struct TPending {
        uint64_t Id = 0;
        std::string Path;
    };
    // The worker's snapshot of the list's settings.
    struct TSnapshot {
        bool UseDummyPreview = true;
        bool ExtTypes = false;
        int Width = 80;
        int Height = 80;
        platform::graphics::TColor Frame = 0xC0C0C0;
    };
    TSnapshot Snapshot() const;
    bool TakeNewFolder(const TShellIDList& folder);
    void InstallPlaceholder(const QImage& placeholder);
    std::unordered_set<std::string> ShownNames() const { return names_; }
    // expected: how many items the whole listing brings (0: not known).
    void AddItems(const std::vector<TNewItem>& items, size_t expected = 0);
    // The next item without its thumbnail and not being rendered, those in view first; false when none
    // is left. The item counts as being rendered until its thumbnail is done or ForgetRendering.
    bool NextPending(TPending& pending);
    // The worker has abandoned what it was rendering: those items are handed out again.
    void ForgetRendering() { rendering_.clear(); }
    void ThumbnailDone(uint64_t id, const QImage& bitmap, int width, int height, bool ok);
    void CountRendered() { rendered_.fetch_add(1); }

protected:
    void DrawItem(QPainter& painter, const TListItem& item, const QRect& imageRect) override;
    int ItemOverhang() const override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    friend class TThumbnailThread;
    static QImage DrawDummyPicture(int width, int height, platform::graphics::TColor frame);
    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam);
    void StartWorker(const std::string& logName, std::optional<TShellIDList> current,
                     std::optional<TShellIDList> requested, bool newFolder, bool cont, bool reenumerate);
    void WorkerEnded(TThumbnailThread* worker);
    void StopWatcher(bool wait);
    void DeleteListItem(int index);
    void PlaceItems(int from);
    int Columns() const;
    QSize Cell() const;
    void Touch(TListItemData& data);
    void DropThumbnail(TListItemData& data);
    void ForgetSeen(TListItemData& data);
    int ShownLimit() const;
    // Items beyond the bound of shown thumbnails fall back to the placeholder, the least recently seen first.
    void TrimShown();
    void RenderVisibleLater();
    std::pair<int, int> VisibleRange() const;
    // Reads an item's size and time when that has not been done yet.
    void ReadFileStat(TListItemData& data) const;
    TThumbnailKey KeyOf(TListItemData& data) const;
    void ConnectItem(QAction*& slot, QAction* item, const std::string& verb);
    void UpdateMenuItems(bool onItem);

    platform::WindowHandle window_ = 0;
    bool pauseGuard_ = false;
    bool continueGuard_ = false;
    std::optional<TShellIDList> pausedCurrent_;
    std::optional<TShellIDList> pausedRequested_;
    bool workerWasRunning_ = false;
    bool editPhase_ = false;
    bool extTypes_ = false;
    std::shared_ptr<TThumbnailThread> worker_;
    std::shared_ptr<TDirWatcherThread> watcher_;
    bool shellMode_ = false;
    TShellIDList folder_;
    std::string folderPath_;
    QPointer<TUVOSHellTreeView> tree_;
    std::vector<std::unique_ptr<TListItemData>> data_;
    std::unordered_map<uint64_t, TListItemData*> byId_;
    std::unordered_set<std::string> names_;
    uint64_t nextId_ = 1;
    size_t renderCursor_ = 0;  // items before it are done; those being rendered hold it back
    std::unordered_set<uint64_t> rendering_;
    TThumbnailCache cache_;
    std::list<uint64_t> seen_;  // items holding thumbnails, most recently seen first
    QImage placeholder_;
    std::atomic<int> rendered_{0};
    bool renderLaterPosted_ = false;
    bool destroying_ = false;
    int editIndex_ = -1;
    QLineEdit* editor_ = nullptr;
    QAction* menuCopy_ = nullptr;
    QAction* menuCut_ = nullptr;
    QAction* menuPaste_ = nullptr;
    QAction* menuDelete_ = nullptr;
    QAction* menuRename_ = nullptr;
    QAction* menuSelectAll_ = nullptr;
    QAction* menuRefresh_ = nullptr;
    QPoint pressPoint_;
    bool pressed_ = false;
};

// The worker of one folder list: takes a requested folder, lists it and renders
// the pending thumbnails; ends itself after a pass in which no new folder came.
class TThumbnailThread : public TUVOThread {
public:
    TThumbnailThread(const std::string& logName, TImgStdListView* list, std::shared_ptr<TThumbnailHandOver> handOver,
                     std::optional<TShellIDList> current);
    ~TThumbnailThread() override;
    const std::shared_ptr<TThumbnailHandOver>& HandOver() const { return handOver_; }
    const std::optional<TShellIDList>& Current() const { return current_; }  // main thread after the end only
    // Asks the worker to end as soon as it can.
    void RequestEnd();
    // After a hand-over: a worker waiting for a thumbnail goes on at once (the thumbnail is dropped).
    void WakeFromRender();

protected:
    void Execute() override;
    void TerminatedSet() override;

private:
    bool Interrupted() const;
    void Enumerate(bool addAll, bool shellMode);
    void RenderPending();
    // Runs a call on the list on the main thread; false when the list is gone.
    bool OnList(const std::function<void(TImgStdListView&)>& call);
    // Renders one thumbnail on the pool, waiting for it (empty when interrupted).
    QImage Render(const std::string& path, int* width, int* height);
    TThumbnailParams Params() const;

    QPointer<TImgStdListView> list_;
    std::shared_ptr<TThumbnailHandOver> handOver_;
    std::optional<TShellIDList> current_;
    TImgStdListView::TSnapshot snapshot_;
    std::unique_ptr<TRenderPool> pool_;
};
