#pragma once
// The organising screen's controller: the keyword filter and the keyword
// editor of the selected pictures, the keyword save with its progress, the
// recursive scan, the order and slide-show actions, and the disc backup with
// its statistics and burn states. One instance serves the run; the page frame
// (page 48) and the backup frame (page 49) hand it their controls.
//
// Keywords compare ignoring letter case, as the pictures' keyword lists do:
// "Urlaub" and "urlaub" are one keyword, shown in the first spelling found.
#include "app/FormUtils.h"
#include "core/UVOErrors.h"
#include "pictures/backup/BackupLedger.h"
#include "platform/exif/Exif.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QScrollArea;
class TDiscRecorder;
class TFrameCDBackup;
class TFrameOrganizing;
class TImageViewEx;
class TISImage;
class TRenameKeywordDialog;
class TSlideShowForm;
class TUVOSHellTreeView;
class TXVButton;
class TXVLabel;

struct TKeywordCount {
    std::string Name;  // "" stands for the pictures without keyword
    int32_t Count = 0;
};

struct TKeywordRow {
    TXVLabel* KeywordLabel = nullptr;
    TXVLabel* CountLabel = nullptr;
    TXVButton* AddButton = nullptr;
    TXVButton* RemoveButton = nullptr;
};

struct TBackupStat {
    int32_t FileCount = 0;
    int64_t Bytes = 0;
};

// What the controller asks of the program; each empty hook takes the program's own.
struct TOrganizingHooks {
    std::function<int64_t()> Clock;  // milliseconds
    std::function<std::time_t()> Now;  // the backup folder's date and time
    std::function<void(uint8_t code, float fraction, TCancelHandler cancel)> Notify;
    std::function<int(const std::string& text, const std::string& title, uint8_t kind,
                      const std::vector<TAppMsgDlgBtn>& buttons, int32_t width, int32_t height)>
        MessageBox;
    std::function<int(TRenameKeywordDialog& dialog)> ShowRenameDialog;
    std::function<int(TSlideShowForm& show)> ShowSlideShow;
    std::function<void(int32_t pageId, const std::string& arguments)> Navigate;
    std::function<bool(bool forBackup)> CheckDiscRecorder;
    // The cart: adds the view's selected pictures as prints, then flags the cart changed.
    std::function<bool(const std::string& productId)> SelectOrderProduct;
    std::function<void(const std::vector<std::string>& files)> AddPrints;
    std::function<TBackupLedger&()> Ledger;
};

class TCtxOrganizing : public QObject {
public:
    TCtxOrganizing();
    ~TCtxOrganizing() override;

    TOrganizingHooks Hooks;

    // --- Data.
    std::vector<TKeywordCount> KeywordCounts;  // sorted ignoring case; "" first when there
    std::vector<int32_t> SelectedCounts;       // per entry: selected pictures that carry it
    bool HasUntagged = false;
    std::string KeywordCountFormat = "(%d)";
    std::string KeywordLabelStyle;
    std::array<TBackupStat, 3> BackupStats{};  // 0 not yet backed up, 1 all shown, 2 selected
    uint8_t BurnState = 0;                     // 0 idle, 1 erasing, 2 writing, 3 finished
    bool CanWrite = false;
    bool MediumErasable = false;
    bool SaveCancelled = false;
    bool RecursiveSearch = false;
    std::vector<TKeywordRow> KeywordRows;

    // --- The page frame.
    // The page was shown: the frame's controls, the events, the keywords.
    void Activate(TFrameOrganizing* frame);
    void FrameActivated(TFrameOrganizing* frame);
    TFrameOrganizing* Frame() const;
    TImageViewEx* ImageViewer() const;

    // Reason -1: after keyword changes; 0: the page was shown; 1: the view has
    // loaded its folder. The filter keeps its check states after keyword
    // changes and while the folder stays the same.
    void RefreshKeywords(int32_t reason);
    void ApplyKeywordFilter();
    void SelectAllKeywords();
    void SelectNoKeyword();
    void UpdateKeywordActions();
    void UpdateKeywordEditor();
    // The index of a keyword in KeywordCounts (ignoring case); -1 when missing.
    int32_t IndexOfKeyword(const std::string& keyword) const;
    // The keyword of a row (the row index is the control's tag).
    std::string RowKeyword(int32_t row) const;

    void NewKeyword();
    // A keyword longer than IPTC holds is refused with a message; true when it fits.
    bool KeywordFits(const std::string& keyword);
    void AddKeywordClick(TXVButton* button);
    void RemoveKeywordClick(TXVButton* button);
    void RenameKeywordClick(QWidget* label);
    void ChangeSelectionKeyword(const std::string& keyword, bool add);
    void RenameKeyword(const std::string& oldKeyword, const std::string& newKeyword);
    // Writes every changed keyword list into its file; never raises.
    void SaveKeywords();
    bool Saving() const { return saving_; }

    void SetRecursiveSearch(bool checked);
    void OrderPrints();
    void SlideStart();
    void Backup();
    bool BackupEnabled() const;

    // --- The backup frame.
    void AttachBackupFrame(TFrameCDBackup* frame);
    void DetachBackupFrame(TFrameCDBackup* frame);
    void PrepareBackup();
    // 0 statistics, 1 add the files to the disc layout, 2 record the files written.
    void ScanBackupFiles(int32_t mode);
    void SetBurnState(uint8_t state);
    void UpdateMediaInfo();
    void EraseMedium();
    void MediumErased(const std::string& text);
    void WriteDisc();
    void BackupWritten(const std::string& text, int32_t code);
    void CloseBackup();
    void RecorderChanged();
    void UpdateBackupActions();
    int32_t SelectedMode() const;
    // The disc folder of a backup written now: "Backup YYYY-MM-DD HH-MM".
    std::string BackupFolderName() const;
    // The files laid out by the last ScanBackupFiles(1), with their stamps then.
    const std::vector<std::pair<std::string, TFileStamp>>& LaidOut() const { return laidOut_; }

private:
    int64_t Ticks() const;
    void Notify(uint8_t code, float fraction, TCancelHandler cancel);
    int MessageBox(const std::string& text, const std::string& title, uint8_t kind,
                   const std::vector<TAppMsgDlgBtn>& buttons, int32_t width, int32_t height);
    void Navigate(int32_t pageId, const std::string& arguments);
    TBackupLedger& Ledger();
    std::vector<TISImage*> SelectedServerPictures() const;
    // Every picture of the view's folder (the view's own copy of the server's list).
    std::vector<TISImage*> FolderPictures() const;
    void HookRow(const TKeywordRow& row);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void ShowModalSafe(const std::function<void()>& call);

    QPointer<TFrameOrganizing> frame_;
    QPointer<TFrameCDBackup> backup_;
    bool saving_ = false;
    bool filling_ = false;
    std::string filterFolder_;  // the folder the filter was last built for
    std::unique_ptr<TBackupLedger> ledger_;
    std::vector<std::pair<std::string, TFileStamp>> laidOut_;
};

// The one controller, made on the first visit of the page and kept for the run.
TCtxOrganizing* GetCtxOrganizing();
// Frees it (tests); the next GetCtxOrganizing makes a new one.
void FreeCtxOrganizing();

// A file whose keywords could not be saved, and why.
struct TKeywordSaveFailure {
    std::string FileName;  // without its folder
    platform::exif::MetadataFailure Reason = platform::exif::MetadataFailure::Other;
};

// The error text of a keyword save that failed for some files: the files named,
// grouped by why they failed.
std::string KeywordSaveFailureText(int32_t failed, int32_t tried, const std::vector<TKeywordSaveFailure>& files);
