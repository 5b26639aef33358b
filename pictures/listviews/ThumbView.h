#pragma once
// Thumbnail list views: TThumbView fills itself with the thumbnails of the
// picture files of a folder (optionally with its sub-folders) through a
// worker, TThumbGen, that lists the folder and has the pictures rendered on a
// few threads below the ordinary priority (TRenderPool), handing them to the
// view in the listing's order; TOptionListView is a list of options with its
// own images.
#include "pictures/listviews/CustomListViewEx.h"

#include "core/StringList.h"
#include "core/Threads.h"
#include "pictures/dragdrop/DragManager.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TPhotoFileDragObject;
class TRenderPool;
class TThumbView;

// Lets GIF files into listings of all picture types (start-up: setting "use_lzw").
void SetThumbViewUseLZW(bool value);
bool ThumbViewUseLZW();

// What a listing takes: "*.jpg" and "*.jpeg", with allTypes also BMP, PNG,
// TIFF, GIF (while the GIF switch is on) and, with jpeg2000, ".jp2". Files
// first in the order the file system gives them, then each sub-folder's
// (recursively, directory links not followed) when subDirs is set. A folder
// that does not exist gives nothing. Stops early when stop turns true.
std::vector<std::string> ListThumbFiles(const std::string& directory, bool subDirs, bool allTypes, bool jpeg2000,
                                        const std::function<bool()>& stop = {});

// The settings the worker renders with: the view writes them under the
// worker's lock, the worker takes a copy for each step.
struct TThumbGenSettings {
    std::string Directory;
    bool SearchSubDirs = false;
    bool AllTypes = false;
    bool ShowJpg2000Files = false;
    int ThumbWidth = 128;
    int ThumbHeight = 128;
    bool FitInside = true;
    platform::graphics::TColor BorderColor = platform::graphics::clNone;
    platform::graphics::TColor BackColor = platform::graphics::clWhite;
};

class TThumbGen : public TUVOThread {
public:
    // The view is reached only through queued calls that look whether it is still there.
    TThumbGen(TThumbView* view, const TThumbGenSettings& settings);
    ~TThumbGen() override;

    TThumbGenSettings Settings() const;
    // Changes settings; a new directory, sub-folder or type setting restarts the listing.
    void SetSettings(const TThumbGenSettings& settings);
    void Restart();
    void SetPaused(bool paused);
    bool Paused() const;
    // Wakes the worker so that it sees a termination at once.
    void Stop();
    // True while a listing or a rendering pass is under way (tests).
    bool Working() const;
    // Rendering passes begun (tests).
    int Passes() const;

    // The worker's end ran (it writes no end reports).
    bool Ended() const;

protected:
    void Execute() override;
    void DoTerminate() override;
    void TerminatedSet() override;

private:
    struct Shared;
    bool Interrupted(uint64_t generation) const;
    void Post(std::function<void(TThumbView*)> call);
    // Renders the listed files and hands them to the view in their order; failed ones are removed.
    void RenderPass(uint64_t generation, TThumbGenSettings settings, std::vector<std::string>& files);

    std::shared_ptr<Shared> shared_;
    std::unique_ptr<TRenderPool> pool_;
};

class TThumbView : public TCustomListViewEx, public IDragSource {
public:
    explicit TThumbView(QWidget* parent = nullptr);
    ~TThumbView() override;

    const std::string& Directory() const { return settings_.Directory; }
    void SetDirectory(const std::string& value);
    bool SearchSubDirs() const { return settings_.SearchSubDirs; }
    void SetSearchSubDirs(bool value);
    bool ExtTypes() const { return settings_.AllTypes; }
    void SetExtTypes(bool value);
    bool ShowJpg2000Files() const { return settings_.ShowJpg2000Files; }
    void SetShowJpg2000Files(bool value);
    bool ThumbFitInside() const { return settings_.FitInside; }
    void SetThumbFitInside(bool value);
    platform::graphics::TColor ThumbBorderColor() const { return settings_.BorderColor; }
    void SetThumbBorderColor(platform::graphics::TColor value);
    void SetThumbWidth(int value) override;
    void SetThumbHeight(int value) override;

    bool ThumbArrangement() const { return thumbArrangement_; }
    void SetThumbArrangement(bool value);
    int ThumbVSpacing() const { return thumbVSpacing_; }
    void SetThumbVSpacing(int value);
    int ThumbHSpacing() const { return thumbHSpacing_; }
    bool UseFileDragObject = false;
    bool HasFileNameCaption = true;

    // The picture files of the last listing, less those that could not be decoded.
    const TStringList& FileNames() const { return fileNames_; }
    std::function<void()> OnFilenamesSet;

    void RefreshThumbs();
    void SetThumbGenPaused(bool paused);
    // Stops the worker without waiting; the view then lists nothing more.
    void StopThumbGen();
    TThumbGen* ThumbGen() const { return gen_.get(); }

    // One centred column with ThumbArrangement on (x may be negative in a
    // view narrower than a thumbnail); otherwise rows from the left.
    void ArrangeThumbs();
    // Items' x of the centred column: (view width - ThumbWidth) / 2, truncated towards zero.
    int CentredColumnX() const;
    // The paths (first sub-items) of every item or of the selected ones.
    void AddFilesToDragObject(TPhotoFileDragObject& dragObject, bool all) const;
    // A drag object with the selected items' files (null without a selection).
    std::unique_ptr<TPhotoFileDragObject> CreateDragObject();

    // The worker's hand-overs (main thread).
    void PrepareList();
    void FilenamesSet(const std::vector<std::string>& files);
    void AddThumbnail(const std::string& path, const QImage& bitmap, int width, int height, double pictureDate);

    // IDragSource
    void EndDrag(IDragTarget* target, QPoint pos) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void PlaceItem(int index);
    void PushSettings();

    TThumbGenSettings settings_;
    bool thumbArrangement_ = false;
    int thumbVSpacing_ = 8;
    int thumbHSpacing_ = 8;
    TStringList fileNames_;
    std::shared_ptr<TThumbGen> gen_;
    QPoint pressPoint_;
    bool pressed_ = false;
};

// The data of a list view's selected item, 0 when none is selected.
uintptr_t GetSelectedItemData(const TCustomListViewEx& view);

enum class TIconArrangement { iaTop, iaLeft };

// A list of options shown as images with captions, from its own image list.
class TOptionListView : public TCustomListViewEx {
public:
    explicit TOptionListView(QWidget* parent = nullptr);

    TIconArrangement Arrangement() const { return arrangement_; }
    void SetArrangement(TIconArrangement value);
    bool Centered() const { return centered_; }
    void SetCentered(bool value);
    int ThumbHSpacing() const { return hSpacing_; }
    void SetThumbHSpacing(int value);
    int ThumbVSpacing() const { return vSpacing_; }
    void SetThumbVSpacing(int value);
    bool AlwaysHScrollBar() const { return alwaysHScrollBar_; }
    void SetAlwaysHScrollBar(bool value);

    // Adds an option with its picture (fitted to the image list's size).
    TListItem* AddOption(const std::string& caption, const QImage& image, uintptr_t data = 0);
    // Places the items: iaTop in rows, iaLeft in columns; Centered centres the block.
    void Arrange();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TIconArrangement arrangement_ = TIconArrangement::iaLeft;
    bool centered_ = false;
    int hSpacing_ = 8;
    int vSpacing_ = 8;
    bool alwaysHScrollBar_ = false;
};
