/*
 * Writes a list of files to a disc or into an ISO image through one burner object, and reports
 * progress and result through callbacks. A caller selects a recorder, fills the layout, may check
 * the medium and then starts the write; two timers poll the burner while it works, and its finish
 * callbacks end the job. The ISO mode flag decides nearly everywhere whether the medium is asked
 * at all. One recorder is shared by the whole process and is created on first use.
 */
#include "ordering/disc/DiscRecorder.h"

#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/Logger.h"
#include "core/ResStrings.h"
#include "core/StringUtils.h"

#include <QApplication>
#include <QFileDialog>
#include "ui/XVImage.h"
#include "ui/QtDialogs.h"
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include <sys/resource.h>
#include <unistd.h>

namespace {

std::unique_ptr<TDiscRecorder> recorder;
TDiscBurnerFactory burnerFactory;
TISOSaveDialogHandler isoDialogHandler;
TDiscMessageHandler messageHandler;

int64_t RoundHalfEven(double value) { return static_cast<int64_t>(std::nearbyint(value)); }

// The number is formatted on its own and then put in place of "%.1f", so the resource text is
// never used as a printf format. With a comma as separator, 1.5 appears as "1,5"; a pattern
// without the mark comes back unchanged.
std::string FormatMB(const char* pattern, double megabytes) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", megabytes);
    std::string number = buffer;
    const char separator = UserDecimalSeparator();
    for (char& c : number)
        if (c == '.')
            c = separator;
    std::string text = pattern;
    const size_t at = text.find("%.1f");
    if (at != std::string::npos)
        text.replace(at, 4, number);
    return text;
}

// Qt's filter from the class library's "Text (*.iso)|*.iso".
QString QtFilter(const std::string& filter) {
    // "ISO-Datei (*.iso)|*.iso" becomes "ISO-Datei (*.iso)"; Qt reads the mask from the brackets.
    const size_t bar = filter.find('|');
    return QString::fromStdString(bar == std::string::npos ? filter : filter.substr(0, bar));
}

std::string DefaultISODialog(const TISOSaveDialog& dialog) {
    // The image is the user's document: it starts in the documents folder (or the last one chosen).
    const std::string proposed = DocumentDialogFolder() + "/" + dialog.FileName + "." + dialog.DefaultExt;
    QString path = AskFileToSave(QApplication::activeWindow(), QString::fromStdString(dialog.Title),
                                 QString::fromStdString(proposed), QtFilter(dialog.Filter));
    // An empty result stands for a cancelled dialog, which WriteDisc reports with code -1.
    if (path.isEmpty())
        return {};
    if (!path.endsWith("." + QString::fromStdString(dialog.DefaultExt), Qt::CaseInsensitive) &&
        !path.contains('.'))
        path += "." + QString::fromStdString(dialog.DefaultExt);
    RememberDocumentDialogFolder(path.toStdString());
    return path.toStdString();
}

// Makes an absolute path with forward slashes: "Fotos\1.jpg" becomes "/Fotos/1.jpg", and an empty
// name becomes "/".
std::string DiscPath(const std::string& name) {
    std::string path = name;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    if (path.empty() || path.front() != '/')
        path.insert(path.begin(), '/');
    return path;
}

constexpr int kTickMs = 100;

// "Die CD wird gelöscht ...\r\nFortschritt: %d %%" with the percentage.
std::string EraseText(int percent) {
    // The two marks are expanded by hand, so a translated text with other percent signs does no
    // harm: those are copied as they stand. With 40 the ending "%d %%" becomes "40 %".
    const std::string pattern = ResString(510614, "Die CD wird gelöscht ...\r\nFortschritt: %d %%");
    std::string text;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern.compare(i, 2, "%d") == 0) {
            text += std::to_string(percent);
            ++i;
        } else if (pattern.compare(i, 2, "%%") == 0) {
            text += '%';
            ++i;
        } else {
            text += pattern[i];
        }
    }
    return text;
}

}  // namespace

// Takes over the given burner, or creates the libburn one when it is null. The callbacks capture
// this, so the object must stay at its address for as long as the burner, the timers and the
// monitor live.
TDiscRecorder::TDiscRecorder(std::unique_ptr<platform::disc::TBurner> burner) : burner_(std::move(burner)) {
    writeTimer_.setInterval(kTickMs);
    eraseTimer_.setInterval(kTickMs);
    QObject::connect(&writeTimer_, &QTimer::timeout, [this] { WriteTick(); });
    QObject::connect(&eraseTimer_, &QTimer::timeout, [this] { EraseTick(); });
    if (!burner_)
        burner_ = platform::disc::CreateLibBurnBurner();
    burner_->OnWriteFinished = [this](const std::string& error) { WriteFinished(error); };
    burner_->OnEraseFinished = [this](bool failed) { EraseFinished(failed); };
    burner_->OnLeadInOut = [this] { LeadInOut(); };
    // Only devices that write stay in the list.
    for (const std::string& device : burner_->Devices()) {
        burner_->SelectDevice(device);
        if (burner_->Capabilities(device) &
            (platform::disc::CapWriteCDR | platform::disc::CapWriteCDRW | platform::disc::CapWriteDVD))
            drives_.push_back(device);
    }
    // Without a writing drive the ISO image is the only target left.
    isoMode_ = drives_.empty();
    // The loop above leaves the last probed device selected, so the first usable drive has to be
    // selected again.
    if (!drives_.empty())
        burner_->SelectDevice(drives_.front());
    ClearFiles();
    // Created last, so that a device change finds the recorder fully set up.
    monitor_ = std::make_unique<platform::disc::TMediaMonitor>([this] { DeviceChanged(); });
}

// Timers, monitor and burner all call back into this object. They are stopped or freed here,
// before the remaining members go, so no callback can reach a half-destroyed recorder.
TDiscRecorder::~TDiscRecorder() {
    writeTimer_.stop();
    eraseTimer_.stop();
    monitor_.reset();
    burner_.reset();
}

std::string TDiscRecorder::ISOEntryText() { return ResString(510600, "Als ISO-Image speichern..."); }

bool TDiscRecorder::IsISOEntry(const std::string& name) { return name == ISOEntryText(); }

// The ISO entry comes after the drives: two drives with OfferISOEntry give 3, and index 2 is the
// ISO entry. With no drives in ISO mode the count is 1, whatever OfferISOEntry says.
int TDiscRecorder::GetRecorderCount() const {
    if (isoMode_ && drives_.empty())
        return 1;
    return static_cast<int>(drives_.size()) + (OfferISOEntry ? 1 : 0);
}

// An index outside the drive list, negative ones included, gives the ISO entry's text.
std::string TDiscRecorder::GetRecorderName(int index) const {
    if (!(isoMode_ && drives_.empty()) && index >= 0 && index < static_cast<int>(drives_.size()))
        return drives_[static_cast<size_t>(index)];
    return ISOEntryText();
}

int TDiscRecorder::GetDeviceCount() const { return isoMode_ && drives_.empty() ? 0 : static_cast<int>(drives_.size()); }

// Choosing a drive empties the layout and withdraws a session import, so files must be added after
// it. Choosing the ISO entry keeps both and leaves the burner's device as it was.
void TDiscRecorder::SelectRecorder(const std::string& name) {
    if (IsISOEntry(name)) {
        isoMode_ = true;
        return;
    }
    isoMode_ = false;
    burner_->SelectDevice(name);
    ClearFiles();
}

void TDiscRecorder::ClearFiles() {
    layout_.clear();
    importLastSession_ = false;
}

void TDiscRecorder::AddFile(const std::string& localFile, const std::string& discName) {
    layout_.push_back({localFile, DiscPath(discName)});
}

void TDiscRecorder::ImportLastSession() {
    // In mode 2 CheckMedium warns that writing deletes the data on the disc, so the request to
    // import its last session is ignored.
    if (MultisessionMode != 2)
        importLastSession_ = true;
}

platform::disc::TMedium TDiscRecorder::Medium() { return burner_->Medium(); }

// Status -1 means no medium and 2 a closed one. In ISO mode these queries answer false without
// asking the burner.
bool TDiscRecorder::HasMedium() { return !isoMode_ && Medium().Status != -1; }
bool TDiscRecorder::IsClosed() { return !isoMode_ && Medium().Status == 2; }
bool TDiscRecorder::HasData() { return !isoMode_ && Medium().Sessions > 0; }
bool TDiscRecorder::IsErasable() { return !isoMode_ && Medium().Erasable; }
// A block holds 2048 bytes, so 1000 free blocks are 2000 KB. In ISO mode the answer is -1, not 0.
int64_t TDiscRecorder::FreeKB() { return isoMode_ ? -1 : Medium().FreeBlocks * 2; }

int64_t TDiscRecorder::LayoutBlocks() const { return platform::disc::EstimateLayoutBlocks(layout_); }

bool TDiscRecorder::HasRoomForLayout() { return !isoMode_ && Medium().FreeBlocks >= LayoutBlocks(); }

void TDiscRecorder::Status(const std::string& text, int code) {
    if (OnStatus)
        OnStatus(text, code);
}

// Builds the job, lets the burner prepare it, checks the room and starts it. A call during a
// running write is ignored without a status; the other early exits report one. finalize and
// ejectAfter count only for a disc.
void TDiscRecorder::WriteDisc(bool finalize, bool ejectAfter, const std::string& volumeLabel) {
    if (writing_)
        return;
    platform::disc::TWriteJob job;
    job.Files = layout_;
    job.VolumeId = volumeLabel;
    job.ImportLastSession = importLastSession_ && !isoMode_;
    if (isoMode_) {
        TISOSaveDialog dialog;
        dialog.Title = ResString(510601, "Speicherpfad für ISO-Image-Datei");
        dialog.Filter = ResString(510602, "ISO-Datei") + " (*.iso)|*.iso";
        dialog.FileName = ResString(510603, "Fotos");
        dialog.DefaultExt = "iso";
        const std::string path = isoDialogHandler ? isoDialogHandler(dialog) : DefaultISODialog(dialog);
        if (path.empty()) {
            Status(ResString(510604, "Der Vorgang wurde vom Benutzer abgebrochen."), -1);
            return;
        }
        job.ImageFile = path;
        isoFile_ = path;
    } else {
        job.Finalize = finalize;
        EjectAfterWriting = ejectAfter;
    }
    std::string error;
    const int64_t blocks = burner_->PrepareWrite(job, error);
    if (blocks < 0) {
        // A failed preparation takes the same way out as a failed write, so the progress display
        // is closed and the error text is translated in one place.
        writing_ = true;
        WriteFinished(error);
        return;
    }
    // This uses the block count of the prepared job, not the estimate CheckMedium works with, so
    // it can still refuse a medium that passed there. The prepared write must be cancelled before
    // leaving.
    if (!isoMode_ && blocks > Medium().FreeBlocks) {
        burner_->CancelWrite();
        Status(ResString(510605, "Auf dem eingelegten Medium ist nicht genügend Platz zum Speichern Ihrer Bilder "
                                 "vorhanden."),
               -2);
        return;
    }
    // WriteTick divides by this number, so it must not be 0.
    jobBlocks_ = std::max<int64_t>(blocks, 1);
    // Set before the start, because the burner may report the end while StartWrite or the first
    // tick is still running. writing_ is then false again and the timer must stay off.
    writing_ = true;
    burner_->StartWrite();
    WriteTick();
    if (writing_)
        writeTimer_.start();
}

void TDiscRecorder::WriteTick() {
    const std::string text = isoMode_ ? ResString(510606, "Die ISO-Datei wird auf die Festplatte geschrieben ...")
                                      : ResString(510607, "Schreiben der CD ...");
    // Progress is counted in blocks: 3,072,000 bytes are 1500 blocks, which is 50 percent of a job
    // of 3000.
    const double blocksWritten = static_cast<double>(burner_->BytesWritten()) / 2048.0;
    const int percent = static_cast<int>(RoundHalfEven(blocksWritten / static_cast<double>(jobBlocks_) * 100.0));
    if (OnProgress)
        OnProgress(percent, text);
}

void TDiscRecorder::LeadInOut() {
    // With the timer still running, the next tick would replace this text and the 100 percent.
    writeTimer_.stop();
    if (OnProgress)
        OnProgress(100, ResString(510608, "Lead In and Out Daten werden geschrieben"));
}

// Ends a job in both modes, after success and failure alike. The timer and writing_ are reset
// before any callback runs, so a handler may start the next write from within its status call.
// Progress goes to 100 with an empty text even after an error; only the status code tells the
// outcome.
void TDiscRecorder::WriteFinished(const std::string& error) {
    writeTimer_.stop();
    writing_ = false;
    if (OnProgress)
        OnProgress(100, "");
    // The disc is ejected before the status is sent, and after a failed write too.
    if (!isoMode_ && EjectAfterWriting)
        burner_->Eject();
    if (error.empty() && !isoMode_)
        Status(ResString(510609, "Der Schreibvorgang wurde erfolgreich abgeschlossen."), 0);
    else if (error.empty())
        Status(ResString(510610, "Das Schreiben der ISO-Datei wurde erfolgreich abgeschlossen."), 0);
    else if (error == platform::disc::ErrorMediumNotPresent)
        Status(ResString(510611, "Es ist kein Rohling eingelegt."), -4);
    else if (error == platform::disc::ErrorCommandSequence || error == platform::disc::ErrorIncompatibleMedium)
        Status(ResString(510612, "Das aktuelle Medium ist abgeschlossen. Es kann daher nicht beschrieben werden."),
               -5);
    else if (isoMode_) {
        // The image is the program's own file: its cause in the program's words, the writer's text in the log.
        WriteReport("DiscRecorder: the ISO file " + isoFile_ + " was not written: " + error);
        // Code -3 covers the errors without a code of their own. For an image the cause is worked
        // out from the target folder.
        Status(ResString(510613, "Beim Schreiben ist ein Fehler aufgetreten.") + "\r\n" + ISOWriteCause(), -3);
    } else
        Status(ResString(510613, "Beim Schreiben ist ein Fehler aufgetreten.") + "\r\n" + error, -3);
}

// Looks for the cause after the event, by examining the target folder. The order matters: the
// later checks need a folder that exists, and the first cause that fits is the one named. If none
// fits, a general text with the file name is returned.
std::string TDiscRecorder::ISOWriteCause() const {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path file(isoFile_);
    const std::string folder = file.parent_path().string();
    if (!fs::is_directory(file.parent_path(), ec))
        return FillPlaceholders(ResString(510617, "Den Ordner \"%s\" gibt es nicht."), {folder});
    if (::access(folder.c_str(), W_OK) != 0)
        return FillPlaceholders(ResString(510618, "In den Ordner \"%s\" darf nicht geschrieben werden. Bitte wählen Sie "
                                                  "einen anderen Ordner."),
                                {folder});
    // The size comes from the prepared block count: 358,400 blocks are 734,003,200 bytes, shown as
    // 700.0 MB.
    const int64_t needed = jobBlocks_ * 2048;
    char neededMB[32];
    std::snprintf(neededMB, sizeof neededMB, "%.1f", double(needed) / (1024.0 * 1024.0));
    // Larger than a file may grow there: the drive's file system, or the limit the program runs under.
    rlimit limit{};
    const bool overLimit =
        ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && rlim_t(needed) > limit.rlim_cur;
    // The answer is the number of bits of a signed file size: with 32 bits the largest file has
    // 2^31 - 1 bytes, so a need of exactly 2^31 is already too much. pathconf gives -1 for no
    // limit or an error; the range test skips that and keeps the shift below 63.
    const long bits = ::pathconf(folder.c_str(), _PC_FILESIZEBITS);
    if (overLimit || (bits > 1 && bits < 64 && needed >= (int64_t(1) << (bits - 1))))
        return FillPlaceholders(ResString(510633, "Die ISO-Datei ist mit %s MB größer, als eine Datei im Ordner \"%s\" "
                                                  "werden darf."),
                                {neededMB, folder});
    const int64_t free = GetDiskFree(folder);
    // A negative amount is not taken as a full drive and leads on to the general text.
    if (free >= 0 && free < needed) {
        char freeMB[32];
        std::snprintf(freeMB, sizeof freeMB, "%.1f", double(free) / (1024.0 * 1024.0));
        return FillPlaceholders(ResString(510619, "Auf dem Laufwerk des Ordners \"%s\" ist nicht genug Platz frei: "
                                                  "die ISO-Datei braucht %s MB, frei sind %s MB."),
                                {folder, neededMB, freeMB});
    }
    return FillPlaceholders(ResString(510632, "Die ISO-Datei \"%s\" konnte nicht geschrieben werden."), {isoFile_});
}

void TDiscRecorder::EraseDisc() {
    if (writing_)
        return;
    if (OnEraseProgress)
        OnEraseProgress(EraseText(0));
    // The timer runs before the erase starts, so an end reported during StartErase can stop it.
    // EraseTick checks that the timer is active and then shows no percentage after the final
    // message.
    eraseTimer_.start();
    burner_->StartErase();
    EraseTick();
}

void TDiscRecorder::EraseTick() {
    if (OnEraseProgress && eraseTimer_.isActive())
        OnEraseProgress(EraseText(burner_->ErasePercent()));
}

// Reports code 0 for success and 6 for failure. Without a handler the result is dropped.
void TDiscRecorder::EraseFinished(bool failed) {
    eraseTimer_.stop();
    if (!OnEraseDone)
        return;
    if (failed)
        OnEraseDone(ResString(510615, "Beim Löschen der CD ist ein Fehler aufgetreten."), 6);
    else
        OnEraseDone(ResString(510616, "Die CD wurde erfolgreich gelöscht."), 0);
}

// Picks the text and a verdict for the medium: 3 usable, 2 none inserted, 1 unsuitable, 0 ask the
// user. The first matching case wins, so a closed disc is reported as closed even when it also
// lacks room. Mode 0 measures the current layout, mode 1 needs neededKB plus a reserve of 100 KB,
// and other modes only mention a shortage.
bool TDiscRecorder::CheckMedium(bool interactive, TXVLabel* label, int mode, int64_t neededKB, bool& erasable) {
    std::string t1;
    std::string t2;
    int verdict = 3;
    platform::disc::TMedium medium;
    // Asked once, so that all tests below judge the same state of the drive.
    if (!isoMode_)
        medium = Medium();
    const int64_t freeKB = isoMode_ ? -1 : medium.FreeBlocks * 2;
    // In mode 1 with neededKB 5000, 5100 KB free are enough and 5099 are not.
    const bool noRoom = (mode == 0 && !isoMode_ && medium.FreeBlocks < LayoutBlocks()) ||
                        (mode == 1 && freeKB < neededKB + 100);
    if (isoMode_) {
        t1 = ResString(510620, "Der Auftrag wird als ISO-Image gespeichert.");
    } else if (medium.Status == -1) {
        t1 = ResString(510611, "Es ist kein Rohling eingelegt.");
        t2 = ResString(510621, "Bitte legen Sie einen Rohling ein.");
        verdict = 2;
    } else if (medium.Status == 2) {
        t1 = ResString(510612, "Das aktuelle Medium ist abgeschlossen. Es kann daher nicht beschrieben werden.");
        t2 = ResString(510622, "Bitte legen Sie einen anderen Rohling ein.");
        verdict = 1;
    } else if (noRoom) {
        t1 = ResString(510605, "Auf dem eingelegten Medium ist nicht genügend Platz zum Speichern Ihrer Bilder "
                               "vorhanden.");
        t2 = ResString(510623, "Legen Sie bitte ein anderes Medium ein oder entfernen Sie einige Ihrer Bilder aus "
                               "dem aktuellen Warenkorb.");
        // MultisessionMode 0 accepts earlier sessions without a question; 1 warns of existing
        // data, and other values warn that it will be deleted.
        verdict = 1;
    } else if (medium.Sessions > 0 && MultisessionMode != 0) {
        t1 = MultisessionMode == 1
                 ? ResString(510624, "WARNUNG: Auf dem aktuellen Medium befinden sich bereits Daten. ")
                 : ResString(510625, "WARNUNG: Auf dem aktuellen Medium befinden sich bereits Daten. Beim Schreiben "
                                     "werden diese gelöscht.");
        t2 = ResString(510626, "Möchten Sie wirklich fortfahren?");
        verdict = 0;
    } else if (!DVDAllowed && medium.Type.find("DVD") != std::string::npos) {
        t1 = ResString(510627, "Das Brennen einer DVD wird nicht unterstützt.");
        t2 = ResString(510628, "Bitte legen Sie einen CD-Rohling ein.");
        verdict = 1;
    } else if (mode == 0) {
        t1 = ResString(510629, "Der eingelegte Rohling kann verwendet werden.");
    } else if (mode == 1 || freeKB >= neededKB + 100) {
        t1 = FormatMB(ResString(510630, "Der eingelegte Rohling kann verwendet werden (%.1f MB frei).").c_str(),
                      static_cast<double>(freeKB) / 1024.0);
    } else {
        // The verdict stays 3 here: the medium is accepted, because the remaining pictures can go
        // onto another one.
        t1 = FormatMB(ResString(510631, "Der eingelegte Rohling hat nicht genügend Speicherplatz (%.1f MB frei). "
                                        "Überzählige Bilder können Sie aber auf einen weiteren Rohling schreiben.")
                          .c_str(),
                      static_cast<double>(freeKB) / 1024.0);
    }
    if (label)
        label->SetCaption(t1);
    // Set before the verdict is returned, so callers can rely on it when the result is false, for
    // instance to offer erasing a closed rewritable disc.
    erasable = !isoMode_ && medium.Erasable;
    switch (verdict) {
        case 3: return true;
        case 1:
        case 2:
            // Only a missing medium brings up a message; for an unsuitable one the label and the
            // false result are all the caller gets.
            if (verdict == 2 && interactive && messageHandler)
                messageHandler(t1 + "\r\n" + t2, false);
            return false;
        default:
            // Without interaction the warning counts as accepted. With interaction but no handler
            // it counts as declined.
            if (!interactive)
                return true;
            return messageHandler && messageHandler(t1 + "\r\n" + t2, true);
    }
}

// Checks against the current layout. The button follows erasable and not the result, so it can be
// enabled while the medium is refused.
bool TDiscRecorder::CheckMediumAndButton(bool interactive, TXVLabel* label, QWidget* button) {
    bool erasable = false;
    const bool result = CheckMedium(interactive, label, 0, 0, erasable);
    if (button)
        button->setEnabled(erasable);
    return result;
}

void TDiscRecorder::DeviceChanged() {
    if (OnDeviceChange)
        OnDeviceChange(*this);
}

// Creates the recorder on the first call. A missing factory, or one that returns null, leaves the
// choice of burner to the constructor.
TDiscRecorder* GetDiscRecorder() {
    if (!recorder) {
        std::unique_ptr<platform::disc::TBurner> burner = burnerFactory ? burnerFactory() : nullptr;
        recorder = std::make_unique<TDiscRecorder>(std::move(burner));
    }
    return recorder.get();
}

// Pointers handed out earlier become invalid; the next GetDiscRecorder builds a new recorder and
// probes the drives again.
void FreeDiscRecorder() { recorder.reset(); }

bool DiscRecorderExists() { return recorder != nullptr; }

// A new factory has no effect on an existing recorder, whereas the two handlers below are looked
// up at each use.
void SetDiscBurnerFactory(TDiscBurnerFactory factory) { burnerFactory = std::move(factory); }
void SetISOSaveDialogHandler(TISOSaveDialogHandler handler) { isoDialogHandler = std::move(handler); }
void SetDiscMessageHandler(TDiscMessageHandler handler) { messageHandler = std::move(handler); }
