#pragma once
// The program's one access to disc writers: the writable drives (or, when there
// is none, the entry that saves an ISO image file instead), a judgement of the
// inserted medium, a file layout, writing and erasing with progress every
// 100 ms, and media changes. Main thread only.
#include "platform/disc/Disc.h"

#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TXVLabel;
class QWidget;

class TDiscRecorder {
public:
    using TProgressCallback = std::function<void(int percent, const std::string& text)>;
    using TTextCallback = std::function<void(const std::string& text)>;
    using TCodeCallback = std::function<void(const std::string& text, int code)>;
    using TDeviceChangeCallback = std::function<void(TDiscRecorder& recorder)>;

    // The burner decides which drives there are; none that writes: ISO mode.
    explicit TDiscRecorder(std::unique_ptr<platform::disc::TBurner> burner);
    ~TDiscRecorder();
    TDiscRecorder(const TDiscRecorder&) = delete;
    TDiscRecorder& operator=(const TDiscRecorder&) = delete;

    int GetRecorderCount() const;
    std::string GetRecorderName(int index) const;
    int GetDeviceCount() const;
    void SelectRecorder(const std::string& name);
    static bool IsISOEntry(const std::string& name);
    static std::string ISOEntryText();

    void ClearFiles();
    // Adds localFile under discName ("/folder/name" or "\folder\name"); the disc
    // name may differ from the local one.
    void AddFile(const std::string& localFile, const std::string& discName);
    void ImportLastSession();
    void WriteDisc(bool finalize, bool ejectAfter, const std::string& volumeLabel);
    void EraseDisc();

    // Verdicts: 0 ask, 1 refuse, 2 no medium, 3 usable.
    bool CheckMedium(bool interactive, TXVLabel* label, int mode, int64_t neededKB, bool& erasable);
    bool CheckMediumAndButton(bool interactive, TXVLabel* label, QWidget* button);

    bool HasMedium();
    bool IsClosed();
    bool HasData();
    bool IsErasable();
    int64_t FreeKB();
    // Whether the layout fits the free blocks, compared exactly.
    bool HasRoomForLayout();
    bool ISOMode() const { return isoMode_; }
    bool Writing() const { return writing_; }
    // The layout as it stands (for the free-space check and tests).
    const std::vector<platform::disc::TLayoutFile>& Layout() const { return layout_; }
    int64_t LayoutBlocks() const;

    // The device-change hook of the media monitor (a medium arrived or left).
    void DeviceChanged();

    // Settings of the configurers.
    bool OfferISOEntry = false;
    uint8_t MultisessionMode = 1;  // 0 add silently, 1 append after a warning, 2 overwrite
    bool DVDAllowed = true;
    int32_t Option = 0;             // the configurers' further numeric setting, kept as given
    bool EjectAfterWriting = false;

    // Callbacks; one that is not set is skipped.
    TProgressCallback OnProgress;
    TTextCallback OnEraseProgress;
    TCodeCallback OnStatus;
    TCodeCallback OnEraseDone;
    TDeviceChangeCallback OnDeviceChange;

    platform::disc::TBurner& Burner() { return *burner_; }

private:
    void WriteTick();
    void EraseTick();
    void WriteFinished(const std::string& error);
    // Why the image file could not be written, in the program's words: its folder, its rights, its room.
    std::string ISOWriteCause() const;
    void EraseFinished(bool failed);
    void LeadInOut();
    void Status(const std::string& text, int code);
    platform::disc::TMedium Medium();

    std::unique_ptr<platform::disc::TBurner> burner_;
    std::vector<std::string> drives_;
    bool isoMode_ = false;
    bool writing_ = false;
    QTimer writeTimer_;
    QTimer eraseTimer_;
    std::vector<platform::disc::TLayoutFile> layout_;
    bool importLastSession_ = false;
    int64_t jobBlocks_ = 0;
    std::string isoFile_;  // the image file of the write in ISO mode
    std::unique_ptr<platform::disc::TMediaMonitor> monitor_;
};

// The one recorder of the process, made on first use; FreeDiscRecorder frees it.
TDiscRecorder* GetDiscRecorder();
void FreeDiscRecorder();
// Whether the recorder exists now (without making it).
bool DiscRecorderExists();

// What makes the burner of the next recorder (the libburn one without a factory).
using TDiscBurnerFactory = std::function<std::unique_ptr<platform::disc::TBurner>()>;
void SetDiscBurnerFactory(TDiscBurnerFactory factory);

// The ISO save dialog: title, filter ("ISO-Datei (*.iso)|*.iso"), file name and
// extension; returns the chosen path, "" when cancelled. The default is a
// QFileDialog that asks before overwriting.
struct TISOSaveDialog {
    std::string Title;
    std::string Filter;
    std::string FileName;
    std::string DefaultExt;
};
using TISOSaveDialogHandler = std::function<std::string(const TISOSaveDialog& dialog)>;
void SetISOSaveDialogHandler(TISOSaveDialogHandler handler);

// The message box of an interactive medium check: the text and whether it asks
// Yes/No (true) or only shows OK; returns true for Yes. Installed by the program.
using TDiscMessageHandler = std::function<bool(const std::string& text, bool yesNo)>;
void SetDiscMessageHandler(TDiscMessageHandler handler);
