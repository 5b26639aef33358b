#pragma once
// The picture editor's canvas: a scrolling control that holds the picture being
// edited, shows it fitted or enlarged through a picture layer with the
// selection frame on top, runs every editing step on it with an undo stack of
// the earlier states, and saves the result by the file's extension.
//
// A step works on a worker thread on its own copy of the picture while the
// layer goes on showing the state before it; its end and its progress come
// back to the main thread. While a step runs the canvas refuses every other
// step; only RequestCancel is heard.
#include "core/Threads.h"
#include "pictures/editor/AreaSelect.h"
#include "pictures/effects/EffectProgress.h"
#include "platform/graphics/Color.h"

#include <QFont>
#include <QImage>
#include <QScrollArea>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class TZoomImage;

// The picture shown at the canvas's zoom. It keeps a scaled copy of only the
// part that is visible, built without smoothing and dropped whenever the view
// scrolls, zooms or the picture changes; the placed text is drawn over it.
class TImageLayer : public QWidget {
public:
    explicit TImageLayer(TZoomImage* owner);

    void InvalidateCache() { CacheValid = false; }

    QImage Image;                // the canvas's picture (shared, never changed here)
    QImage Cache;                // the visible part, scaled, Format_ARGB32_Premultiplied
    double CacheLeft = 0;        // scroll positions when the cache was built
    double CacheTop = 0;
    std::string Text;            // text being placed
    platform::graphics::TColor TextColor = platform::graphics::clBlack;
    float TextSize = 0;          // its size on the screen, in pixels
    std::optional<QFont> TextFont;  // none: no text being placed
    bool ShowText = false;       // a text rectangle exists
    bool CacheValid = false;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void BuildCache();

    TZoomImage* owner_;
};

class TZoomImage : public QScrollArea {
public:
    explicit TZoomImage(QWidget* parent = nullptr);
    ~TZoomImage() override;

    // --- Picture
    // Loads the picture upright by its orientation tag. On failure the canvas is
    // empty and error 400 (or 212 when the picture does not fit into memory) is
    // shown; false then.
    bool LoadFromFile(const std::string& fileName);
    // Saves by extension (.jpg and .jpeg quality 95, .jp2 rate 90, .bmp), keeping
    // the metadata of MetadataSource; an existing file is left alone unless
    // overwrite is set, and is then replaced in one step. Any thread; false with
    // a reason on failure.
    bool SaveToFile(const std::string& fileName, bool overwrite, std::string* reason = nullptr) const;
    // The same on the step worker; done runs on the main thread. False (done not
    // called) while a step runs or without a picture.
    using TSaveDone = std::function<void(bool ok, const std::string& reason)>;
    bool SaveToFileAsync(const std::string& fileName, bool overwrite, TSaveDone done);
    const QImage& Picture() const { return picture_; }
    bool HasPicture() const { return !picture_.isNull(); }
    // The larger of the picture's sides; 0 without a picture.
    int LongSide() const;
    // The file whose EXIF, IPTC, XMP and colour profile a saved picture keeps
    // (the loaded file unless set otherwise).
    std::string MetadataSource;

    // --- Zoom: level 0 fits the picture, level n enlarges it by n x ZoomStep + 1.
    void SetZoom(int level);
    void ZoomIn() { SetZoom(ZoomLevel + 1); }
    void ZoomOut() { SetZoom(ZoomLevel - 1); }
    int GetZoomLevel() const { return ZoomLevel; }
    double ZoomFactor() const { return ZoomLevel * ZoomStep + 1.0; }

    // --- Selection: 0 crop frame, 1 (unused), 2 red-eye region, 3 text rectangle.
    void SetSelectionKind(uint8_t kind);
    uint8_t GetSelectionKind() const { return SelectionKind; }
    // The selection's axis rectangle in picture pixels.
    void SelectionRectInPicture(QRect& rect) const;
    QRect SelectionRectInPicture() const {
        QRect r;
        SelectionRectInPicture(r);
        return r;
    }

    // --- Undo: capacity clamped to 1..20; the oldest states also go while all
    // states together take more than a quarter of the memory still available.
    void SetUndoLevels(int levels);
    int UndoLevels() const { return UndoStack.Limit(); }
    int UndoCount() const { return UndoStack.Count(); }
    // Back to the state before the last step; nothing while a step runs.
    void Undo();
    // A state is on the stack, or one was ever dropped.
    bool IsModified() const { return UndoStack.Count() > 0 || UndoStack.Trimmed(); }
    // Where the memory still available is read (tests give a file of their own).
    static void SetMemoryInfoSource(const std::string& source);

    // --- Steps. Each returns false, doing nothing, while another runs or
    // without a picture; otherwise the step runs and OnEffectDone follows.
    bool AdjustBrightnessContrast(double brightness, double contrast);
    bool Blur(double radius);
    bool Sharpen(int amount);
    bool RemoveRedEye();
    bool Colorize(uint8_t hue, uint8_t saturation);
    bool Grayscale();
    bool ColorRun(int radius);
    bool Mosaic(int half);
    bool Negative();
    bool AutoContrast();
    // 0 a quarter turn clockwise, 1 half round, 2 a quarter turn counter-clockwise.
    bool Rotate(int kind);
    bool CropToSelection();
    // Draws the placed text into the picture, then stops placing it.
    bool BurnText();
    bool Busy() const { return Busy_; }
    // Asks the running step to stop; its result is then thrown away.
    void RequestCancel() { CancelRequested.store(true); }

    // --- Text being placed (size in the font's points).
    void SetText(const std::string& text, const QFont& font, platform::graphics::TColor color, float size);
    void CancelText();
    bool HasText() const { return Layer->TextFont.has_value(); }
    // The placed text's size on the screen and in the picture, in pixels.
    float DisplayTextSize() const { return float(ZoomFactor()) * TextSize; }
    float PictureTextSize() const;

    // --- Events (main thread).
    std::function<void()> OnEffectDone;                           // after every step and undo
    std::function<void(const TEffectProgress*)> OnProgress;       // none when a step starts
    std::function<void(bool hasSelection)> OnSelectionChanged;    // a region or text rectangle came or went

    TImageLayer* GetLayer() const { return Layer; }
    TAreaSelect* GetSelection() const { return Selection; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    friend class TImageLayer;
    class TStepThread;
    class TReleaseThread;
    // The work of a step on the worker: the picture before it in, the new one
    // out (null: the picture stays as it was, still one undo state).
    using TStepWork = std::function<QImage(const QImage& before, TEffectCallback callback, void* owner)>;
    bool RunStep(const char* name, TStepWork work);
    void FinishStep(uint64_t id, QImage result, bool failed, int32_t errorCode, std::string detail);
    void BeginBusy();
    void EndStepRefresh();
    void PushUndo(QImage state);
    void TrimUndoToMemory();
    void Relayout();
    void SyncSelection();
    void SetPicture(QImage picture);
    // Lets go of a picture on the release worker.
    void Release(QImage picture);
    void SelectionChanged(bool hasSelection);
    static void ProgressCallback(void* owner, TEffectProgress& progress);

    bool Busy_ = false;
    int ZoomLevel = 0;
    TImageLayer* Layer = nullptr;
    QImage picture_;
    TLimitedStack<QImage> UndoStack{5};
    TAreaSelect* Selection = nullptr;
    uint8_t SelectionKind = 255;
    std::atomic<bool> CancelRequested{false};
    int LastWidth = 0;
    int LastHeight = 0;
    float TextSize = 0;
    double ZoomStep = 1.0;
    std::shared_ptr<TStepThread> step_;
    std::shared_ptr<TReleaseThread> release_;
    uint64_t stepId_ = 0;
    std::atomic<int> lastPercent_{-1};
    bool relayingOut_ = false;
};
