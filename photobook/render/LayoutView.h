#pragma once
// Layout thumbnails: a list of definitions (pages, prints, cover layouts) shown
// as thumbnails in one row or one column; the page strip and layout lists of
// the photo-book editor and the wizard's layout choices.
//
// Thumbnails are rendered in the background by the view's own worker with its
// own render engine; each item shows a placeholder until its thumbnail comes.
// The worker renders a copy of the definition made on the main thread, with
// the view's settings as they were when it took the job, so edits of the
// original never race with the rendering.
#include "core/Threads.h"
#include "photobook/render/RenderEngine.h"
#include "pictures/listviews/CustomListViewEx.h"

#include <QImage>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TAreaDef;
class TAreaThumbView;
class TAreaThumbGen;

enum TAreaIconArrangement : uint8_t { iaTop, iaLeft };

// The definitions a view shows, in list order; the view owns none of them.
using TAreaDefList = std::vector<TAreaDef*>;

// Draws over a freshly rendered thumbnail, in the worker thread.
using TOwnerDrawThumbEvent = std::function<void(TAreaThumbGen* sender, TAreaDef* definition, QImage& bitmap)>;

// What one thumbnail is rendered with, taken on the main thread with the job.
struct TThumbJob {
    int Width = 40;
    int Height = 40;
    int Inset = 0;  // border inset
    TColor BackColor = platform::graphics::clWhite;
    TColor BorderColor = kRenderNoColor;
    TRenderInfo Info;
    TOwnerDrawThumbEvent OwnerDraw;
};

// The view's thumbnail worker ("TAreaThumbView.Create").
class TAreaThumbGen : public TUVOThread {
public:
    explicit TAreaThumbGen(TAreaThumbView* view);
    ~TAreaThumbGen() override;

    // Main thread. Appends, or with urgent puts the definition first unless it
    // is first already; wakes the worker.
    void AddToQueue(TAreaDef* definition, bool urgent);
    void RemoveFromQueue(TAreaDef* definition);
    void ClearQueue();
    std::vector<TAreaDef*> Queue() const;
    // Ends the worker at once, also while it waits for work. Any thread.
    void Stop();
    // The thumbnail of job for definition, as the worker renders it (inset included).
    static QImage RenderThumbnail(TRenderEngine& engine, TAreaDef& definition, const TThumbJob& job,
                                  TAreaThumbGen* sender);

    // How many renderings were tried and how many thumbnails were delivered, and whether the
    // worker waits for work now (tests).
    std::atomic<int> Attempts{0};
    std::atomic<int> Delivered{0};
    std::atomic<bool> Waiting{false};

protected:
    void Execute() override;
    void TerminatedSet() override;

private:
    bool TakeJob();
    void Deliver(const QImage& thumbnail);

    TAreaThumbView* view_;  // touched on the main thread only, never once terminated
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<TAreaDef*> queue_;
    std::atomic<bool> stopping_{false};
    // The job in hand; set and cleared on the main thread.
    std::unique_ptr<TAreaDef> workingCopy_;
    TAreaDef* original_ = nullptr;
    TThumbJob job_;
    TRenderEngine engine_;  // not caching, no repaint control: pictures are fetched at once
};

class TAreaThumbView : public TCustomListViewEx {
public:
    explicit TAreaThumbView(QWidget* parent = nullptr);
    ~TAreaThumbView() override;

    // --- the list
    const TAreaDefList* AreaDefs() const { return areaDefs_; }
    // When different: empties the queue, stores the list and rebuilds.
    void SetAreaDefs(const TAreaDefList* value);
    // Brings the items in line with AreaDefs; with rebuild every item is made anew.
    void UpdateItems(bool rebuild);
    void QueueAllThumbnails();
    void QueueThumbnail(int index, bool urgent);
    int GetSelectedIndex() const;
    void SetSelectedIndex(int index);
    int DropIndex() const { return dropIndex_; }
    void SetDropIndex(int index);
    // Ends the worker and lets go of the list; owners call it before they free
    // the view or the definitions.
    void StopThumbnails();
    void Clear() override;
    // The definition an item shows.
    TAreaDef* ItemDef(const TListItem* item) const;
    TAreaThumbGen* ThumbGen() const { return thumbGen_.get(); }

    // --- published properties
    TAreaIconArrangement Arrangement() const { return arrangement_; }
    void SetArrangement(TAreaIconArrangement value);
    TColor ThumbBorderColor() const { return thumbBorderColor_; }
    void SetThumbBorderColor(TColor value) { thumbBorderColor_ = value; }
    TImageList& ThumbNails() { return LargeImages(); }
    int ThumbHSpacing() const { return thumbHSpacing_; }
    void SetThumbHSpacing(int value);
    int ThumbVSpacing() const { return thumbVSpacing_; }
    void SetThumbVSpacing(int value);
    bool Centered() const { return centered_; }
    void SetCentered(bool value);
    int ThumbOffsetX() const { return thumbOffsetX_; }
    int ThumbOffsetY() const { return thumbOffsetY_; }
    void SetThumbOffsetX(int value) { thumbOffsetX_ = value; }
    void SetThumbOffsetY(int value) { thumbOffsetY_ = value; }
    // The background of every item image; its size is the image size. A null
    // picture goes back to thumbnails on blank images of the thumb size.
    const QImage& BackBmp() const { return backBmp_; }
    void SetBackBmp(const QImage& value);
    bool AlwaysHScrollBar() const { return alwaysHScrollBar_; }
    void SetAlwaysHScrollBar(bool value);
    bool OptimizeThumbInBorder() const { return optimizeThumbInBorder_; }
    void SetOptimizeThumbInBorder(bool value) { optimizeThumbInBorder_ = value; }
    const TRenderInfo& RenderInfo() const { return renderInfo_; }
    void SetRenderInfoPictureColor(TColor value);
    void SetRenderInfoPictureFN(const std::string& value);
    void SetRenderInfoPictureStretch(bool value);
    // No setter of its own: it takes effect with the next rebuild.
    void SetRenderInfoPictureFrameColor(TColor value) { renderInfo_.PictureFrameColor = value; }
    void SetRenderInfoTextColor(TColor value);
    void SetRenderInfoTextFN(const std::string& value);
    void SetRenderInfoTextStretch(bool value);
    void SetRenderInfoPrintColor(TColor value);
    void SetRenderInfoPageColor(TColor value);
    void SetThumbWidth(int value) override;
    void SetThumbHeight(int value) override;

    std::function<void(TAreaThumbView* sender, int index, std::string& caption)> OnGetCaption;
    TOwnerDrawThumbEvent OnOwnerDrawThumb;

    // The border inset a thumbnail is rendered with now.
    int BorderInset() const;
    // What the worker renders the next thumbnail with (main thread).
    TThumbJob MakeJob() const;
    // Puts every item in its place.
    void ArrangeItems();
    // A rendered thumbnail for definition: composed onto the item image of every
    // item that shows it (main thread).
    void DeliverThumbnail(TAreaDef* original, const QImage& thumbnail);
    bool IsListed(const TAreaDef* definition) const;

protected:
    void DrawAfterItems(QPainter& painter) override;
    QSize ContentMargin() const override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    template <class T>
    void SetRenderValue(T& field, const T& value);
    QImage MakePlaceholder() const;
    void UpdateImageSize();
    void RefreshCaptions();

    const TAreaDefList* areaDefs_ = nullptr;
    std::shared_ptr<TAreaThumbGen> thumbGen_;
    TAreaIconArrangement arrangement_ = iaLeft;
    TColor thumbBorderColor_ = kRenderNoColor;
    int thumbHSpacing_ = 8;
    int thumbVSpacing_ = 8;
    bool centered_ = false;
    int thumbOffsetX_ = 0;
    int thumbOffsetY_ = 0;
    QImage backBmp_;
    bool alwaysHScrollBar_ = false;
    bool optimizeThumbInBorder_ = false;
    TRenderInfo renderInfo_;
    int dropIndex_ = -1;
};
