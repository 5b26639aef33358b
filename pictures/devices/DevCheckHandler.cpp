/*
 * Keeps up the exchange with the device check program and copies pictures from a card, a camera or
 * the clipboard into a folder. A device record that arrives by message is stored in the handler
 * and announced by a posted message; a copy request is likewise stored first and started on a
 * later turn of the event loop. The copy thread then takes its own copies of both, chooses between
 * plain files and a camera, and reports to the main thread through posted hooks. The last part is
 * separate from this: it turns volume changes into device messages for a window and recognises
 * camera items of the folder tree.
 */
#include "pictures/devices/DevCheckHandler.h"

#include "core/DebugUtils.h"
#include "core/UVOErrors.h"
#include "pictures/ProgressDialog.h"
#include "pictures/devices/ImportFiles.h"
#include "pictures/devices/Wia.h"
#include "platform/devices/Volumes.h"
#include "platform/messages/Endpoints.h"
#include "platform/messages/Messages.h"
#include "platform/process/Process.h"
#include "platform/shell/Clipboard.h"

#include <QMessageBox>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>

namespace msg = platform::messages;
namespace fs = std::filesystem;

namespace {

// Read and written without a lock, so creating, looking up and freeing the handler belong on the
// main thread.
TDevCheckHandler* instance = nullptr;
std::mutex programLock;
std::string devCheckProgram;  // guarded by programLock; "" the program folder's

// Fills the first two "%s" in turn; with a single "%s" in the template, b goes unused.
std::string Formatted(const std::string& templ, const std::string& a, const std::string& b = {}) {
    std::string out = templ;
    size_t at = out.find("%s");
    if (at != std::string::npos) {
        out.replace(at, 2, a);
        // The search goes on behind the inserted text, so a "%s" inside a file or folder name is
        // left alone: "Von %s nach %s" with "A%sB" and "C" gives "Von A%sB nach C".
        at = out.find("%s", at + a.size());
        if (at != std::string::npos)
            out.replace(at, 2, b);
    }
    return out;
}

// "/media/card//" becomes "/media/card". The size check keeps "/" from becoming empty, and an
// empty path stays empty.
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path;
}

// The files of a folder, in name order, never through a link; relative is the
// folder's path below the card's root.
void WalkCard(const std::string& folder, const std::string& relative, const std::vector<std::string>& extensions,
              int levelsLeft, std::vector<std::string>& files, std::vector<std::string>& skipped) {
    // A folder that cannot be opened adds nothing to either list, and the walk goes on with its
    // neighbours.
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    // The entries are gathered first so that the folder is closed again before the walk descends:
    // however deep it goes, one directory at a time is open.
    std::vector<std::pair<std::string, bool>> entries;  // name, is folder
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // This also drops "." and "..", through which the walk would enter the same folders again.
        if (name.empty() || name[0] == '.')
            continue;
        struct stat st {};
        // lstat describes a link itself and not its target, so a link is neither folder nor
        // regular file below and drops out without being listed as skipped.
        if (::lstat((folder + "/" + name).c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            entries.emplace_back(name, true);
        else if (S_ISREG(st.st_mode))
            entries.emplace_back(name, false);
    }
    ::closedir(dir);
    // Files and folders are sorted together by name, so the contents of a subfolder come between
    // the files before and after it.
    std::sort(entries.begin(), entries.end());
    for (const auto& [name, isFolder] : entries) {
        const std::string path = folder + "/" + name;
        const std::string below = relative.empty() ? name : relative + "/" + name;
        if (isFolder) {
            // With 0 levels left the folder's own files are still taken, but no subfolder is
            // entered: depth 1 covers the root and its direct subfolders. Files deeper down appear
            // in neither list.
            if (levelsLeft > 0)
                WalkCard(path, below, extensions, levelsLeft - 1, files, skipped);
            continue;
        }
        // An empty extension list matches nothing, so each file then counts as skipped.
        bool wanted = false;
        for (const std::string& ext : extensions)
            wanted = wanted || HasExtension(name, ext);
        if (wanted)
            files.push_back(path);
        else
            skipped.push_back(below);
    }
}

// Takes the label of the volume mounted there, else the last part of the path: "/media/CARD/"
// without a label gives "CARD". The trailing slash has to go first, because the file name of a
// path that ends in one is empty. For "/" the path itself is returned.
std::string DriveDisplayName(const std::string& drive) {
    const std::string root = WithoutTrailingSlash(drive);
    for (const auto& volume : platform::devices::VolumeMonitor::Instance().Volumes())
        if (volume.MountPoint == root && !volume.Label.empty())
            return volume.Label;
    const std::string name = fs::path(root).filename().string();
    return name.empty() ? root : name;
}

}  // namespace

// The progress dialog of a copy, when there is a window to own it.
class TCopyProgress {
public:
    // Without an owner dialog_ stays null and the other methods do nothing, so the copy code needs
    // no second path for running without a window.
    explicit TCopyProgress(QWidget* owner) {
        if (owner)
            dialog_ = std::make_unique<TProgressDialog>(owner);
    }
    void Start(const std::string& title) {
        if (!dialog_)
            return;
        dialog_->SetTitle(title);
        dialog_->SetAnimation(4);
        dialog_->SetLine1("Kopiervorgang wird vorbereitet");
        dialog_->SetAutoTime(true);
        dialog_->SetCancelMessage("Der Vorgang wird beendet");
        dialog_->Execute();
    }
    void Lines(const std::string& line1, const std::string& line2) {
        if (dialog_) {
            dialog_->SetLine1(line1);
            dialog_->SetLine2(line2);
        }
    }
    void Counts(int64_t completed, int64_t total) {
        if (dialog_) {
            dialog_->SetTotal(total);
            dialog_->SetCompleted(completed);
        }
    }
    // Still owned by this object and null without an owner; whoever keeps the pointer must drop it
    // before this object goes.
    TProgressDialog* Dialog() const { return dialog_.get(); }

private:
    std::unique_ptr<TProgressDialog> dialog_;
};

std::string CopyResultText(const TFileCopyResult& result) {
    std::string text;
    // When a copy was both cancelled and failed, only the cancelling is told; the counts follow in
    // either case.
    if (result.Cancelled)
        text = "Der Kopiervorgang wurde abgebrochen. ";
    else if (!result.Error.empty())
        text = result.Error + " ";
    if (!result.FileCopy) {
        // A camera delivers every picture as JPEG or BMP where it can.
        text += std::to_string(result.Copied) + " Fotos kopiert, " + std::to_string(result.Skipped) +
                " übersprungen (kein JPEG- oder BMP-Bild), " + std::to_string(result.Failed) + " fehlgeschlagen.";
        return text;
    }
    text += std::to_string(result.Copied) + " Fotos kopiert, " + std::to_string(result.Failed) + " fehlgeschlagen.";
    // Pasted files never fill this list, so their message ends here.
    if (result.LeftOnCard.empty())
        return text;
    // Whoever clears the card next would lose them: each is named.
    constexpr size_t kNamed = 12;
    const size_t count = result.LeftOnCard.size();
    text += "\n\nVon der Karte werden nur JPEG-Fotos (.jpg) kopiert. ";
    text += count == 1 ? std::string("Eine Datei ist auf der Karte geblieben: ")
                       : std::to_string(count) + " Dateien sind auf der Karte geblieben: ";
    for (size_t i = 0; i < count && i < kNamed; ++i)
        text += (i > 0 ? ", " : "") + result.LeftOnCard[i];
    // With 14 files left, twelve are named and " und 2 weitere" follows; with exactly twelve
    // nothing is added.
    if (count > kNamed)
        text += " und " + std::to_string(count - kNamed) + " weitere";
    text += count == 1 ? ". Bitte kopieren Sie sie selbst, bevor Sie die Karte löschen."
                       : ". Bitte kopieren Sie diese selbst, bevor Sie die Karte löschen.";
    return text;
}

std::vector<std::string> ListCardFiles(const std::string& root, const std::vector<std::string>& extensions,
                                       int depth, std::vector<std::string>* skipped) {
    // The skipped files are gathered in any case, since the caller may pass null; a vector that is
    // passed is replaced, not added to. The files come back as full paths, the skipped ones
    // relative to the root, such as "DCIM/100/clip.mov".
    std::vector<std::string> files, others;
    WalkCard(WithoutTrailingSlash(root), "", extensions, depth, files, others);
    if (skipped)
        *skipped = std::move(others);
    return files;
}

// --- Copy thread ------------------------------------------------------------------------

TFileCopyThread::TFileCopyThread(TFileCopyInfo info, const TDeviceChangeInfo& device, QPointer<QWidget> owner,
                                 Hooks hooks, std::vector<std::string> pasteFiles)
    : TUVOThread("TFileCopyThread"),
      info_(std::move(info)),
      device_(device),
      owner_(std::move(owner)),
      hooks_(std::move(hooks)),
      pasteFiles_(std::move(pasteFiles)) {
    // Replaces whatever name the caller put in. For a card it stays empty until Execute finds the
    // volume's name, and for a camera not found now CopyCamera takes the name from the opened
    // device.
    info_.SourceName = DeviceKindOf(device_) == 2 ? FindCameraItem(GetShortString(device_.DeviceName), true) : "";
}

// Until Execute has published its result this returns the default one, with Ended false.
TFileCopyResult TFileCopyThread::Result() const {
    std::lock_guard<std::mutex> guard(resultLock_);
    return result_;
}

// Joins three ways to stop: Cancel(), the end of the thread and the cancel button of the dialog.
// To be called on the copy thread, to which dialog_ belongs.
bool TFileCopyThread::Cancelled() const {
    return cancel_.load() || Terminated() || (dialog_ && dialog_->Cancelled());
}

void TFileCopyThread::Tell(const std::string& text) {
    if (!hooks_.Message)
        return;
    // The posted call carries its own copy of the hook, so it does not need this thread object to
    // exist when the main thread gets to it.
    auto hook = hooks_.Message;
    msg::PostToMainThread([hook, text] { hook(text); });
}

void TFileCopyThread::Execute() {
    // The lowest thread priority of the system is two steps below normal, not idle.
    platform::process::LowerCurrentThreadPriority(2);
    // Filled locally and published once at the end, so that Result() never shows half-made counts.
    TFileCopyResult result;
    const std::string target = WithoutTrailingSlash(info_.TargetFolder);
    std::error_code ec;
    // The comma makes the error code decide, not the return value of create_directories, which is
    // also false when the folder already exists. Missing parent folders are made too.
    if (target.empty() || (!fs::is_directory(target, ec) && (fs::create_directories(target, ec), ec))) {
        result.Error = Formatted("Der Zielordner \"%s\" konnte nicht angelegt werden.", target);
        Tell(result.Error);
    } else {
        if (hooks_.TargetFolder) {
            // Posted before the first file is copied, so the folder can be shown while it fills.
            auto hook = hooks_.TargetFolder;
            msg::PostToMainThread([hook, target] { hook(target); });
        }
        // Pasted files count as kind 1 whatever device was last reported, which also gets them the
        // closing message below.
        const int kind = pasteFiles_.empty() ? DeviceKindOf(device_) : 1;
        if (!pasteFiles_.empty()) {
            result.FileCopy = true;
            CopyFiles(pasteFiles_, target, result);
        } else if (kind == 1) {
            const std::string root = GetShortString(device_.DrivePath);
            info_.SourceName = DriveDisplayName(root);
            result.FileCopy = true;
            // JPG has to be put in here for an empty extension list, because ListCardFiles would
            // take no file at all.
            std::vector<std::string> files =
                ListCardFiles(root, info_.Extensions.empty() ? std::vector<std::string>{"JPG"} : info_.Extensions,
                              info_.Depth, &result.LeftOnCard);
            result.Skipped = static_cast<int>(result.LeftOnCard.size());
            CopyFiles(files, target, result);
        } else if (kind == 2) {
            CopyCamera(target, result);
        }
        // A record of any other kind copies nothing and gets no message.
        if (kind == 1 || kind == 2)
            Tell(CopyResultText(result));
    }
    // Set after a failed start as well: it tells that the thread has come to its end, not that
    // anything was copied.
    result.Ended = true;
    std::lock_guard<std::mutex> guard(resultLock_);
    result_ = result;
}

void TFileCopyThread::CopyFiles(const std::vector<std::string>& files, const std::string& target,
                                TFileCopyResult& result) {
    TCopyProgress progress(owner_.data());
    dialog_ = progress.Dialog();
    // Progress is measured in bytes: with files of 3 MB and 1 MB the bar stands at 75 percent
    // after the first. A file whose size cannot be read counts as 0 here and in the loop below.
    int64_t total = 0;
    for (const std::string& file : files) {
        struct stat st {};
        if (::lstat(file.c_str(), &st) == 0)
            total += st.st_size;
    }
    const std::string source = info_.SourceName.empty() ? GetShortString(device_.DrivePath) : info_.SourceName;
    progress.Start(Formatted("Kopieren von %s", source));
    progress.Counts(0, total);
    int64_t done = 0;
    for (const std::string& file : files) {
        // Checked between files; the check handed to CopyNewFile covers the time within one.
        if (Cancelled()) {
            result.Cancelled = true;
            break;
        }
        progress.Lines(fs::path(file).filename().string(), Formatted("Von \"%s\" nach \"%s\"", source, target));
        try {
            const std::string written = CopyNewFile(target, file, 2, [this] { return Cancelled(); });
            // An empty name is taken as a cancelled copy; failures come as exceptions.
            if (written.empty()) {
                result.Cancelled = true;
                break;
            }
            ++result.Copied;
        } catch (const std::exception& e) {
            // The target's state and the text of the exception decide whether the copy stops. The
            // phrases "Cannot write" and "Cannot name" must therefore stay the same as where they
            // are thrown, or a full target would fail file by file.
            ++result.Failed;
            WriteReport(std::string("DevCheckHandling.TFileCopyThread.Execute: ") + e.what());
            struct stat st {};
            // A failing target stops the copy; a broken file of the card does not.
            if (::stat(target.c_str(), &st) != 0 || std::strstr(e.what(), "Cannot write") ||
                std::strstr(e.what(), "Cannot name")) {
                result.Error = "Die Fotos konnten nicht in den Zielordner geschrieben werden.";
                break;
            }
        }
        // A file that failed is added as well, so the bar still reaches its end.
        struct stat st {};
        if (::lstat(file.c_str(), &st) == 0)
            done += st.st_size;
        progress.Counts(done, total);
    }
    // The dialog goes with progress at the end of this function, and Cancelled() must not find the
    // old pointer afterwards.
    dialog_ = nullptr;
}

void TFileCopyThread::CopyCamera(const std::string& target, TFileCopyResult& result) {
    TIEWia wia;
    const std::string id = GetShortString(device_.DeviceName);
    // Looked up anew, since the camera may have been unplugged between its report and the start of
    // the copy.
    const int index = wia.FindDevice(id);
    if (index < 0) {
        result.Error = "Die Kamera ist nicht mehr angeschlossen.";
        return;
    }
    if (!wia.OpenDevice(index)) {
        result.Error = wia.OpenBusy ? "Die Kamera wird von einem anderen Programm benutzt (etwa von der "
                                      "Dateiverwaltung des Desktops). Bitte geben Sie sie dort frei und "
                                      "versuchen Sie es noch einmal."
                                    : "Die Kamera konnte nicht geöffnet werden.";
        return;
    }
    // Empty when the lookup in the constructor did not find the camera.
    if (info_.SourceName.empty())
        info_.SourceName = wia.GetDeviceInfo(index)->Name;
    TCopyProgress progress(owner_.data());
    dialog_ = progress.Dialog();
    progress.Start(Formatted("Kopieren von %s", info_.SourceName));
    // Cancelling reaches the transfer in two ways: through this check and through the Cancel flag
    // set in OnItem. Both callbacks have to be in place before TransferItems.
    wia.CancelCheck = [this] { return Cancelled(); };
    wia.OnItem = [&](TIEWiaProgressInfo& info) {
        if (Cancelled()) {
            info.Cancel = true;
            progress.Lines("Der Vorgang wird beendet", "");
            return;
        }
        progress.Lines(info.Name, Formatted("Von \"%s\" nach \"%s\"", info_.SourceName, target));
        progress.Counts(info.Current, info.Total);
    };
    wia.TransferItems(wia.GetRootItem(), target, true);
    const TIEWiaTransferCounts& counts = wia.Counts();
    result.Copied = counts.Copied;
    result.Skipped = counts.Skipped;
    result.Failed = counts.Failed;
    result.Cancelled = counts.Cancelled;
    // The details of the write error are not passed on: the user reads the same sentence as after
    // a card copy. Single failed pictures show only in the count.
    if (!counts.WriteError.empty())
        result.Error = "Die Fotos konnten nicht in den Zielordner geschrieben werden.";
    dialog_ = nullptr;
}

// --- Handler ------------------------------------------------------------------------------

TDevCheckHandler* GetDevCheckHandler() {
    if (!instance)
        instance = new TDevCheckHandler();
    return instance;
}

TDevCheckHandler* ExistingDevCheckHandler() { return instance; }

void FreeDevCheckHandler() {
    TDevCheckHandler* handler = instance;
    // Cleared before the delete, so that code asking for the existing handler during its shutdown
    // gets null and not an object that is being destroyed.
    instance = nullptr;
    delete handler;
}

void TDevCheckHandler::SetDevCheckProgram(const std::string& path) {
    // Takes effect the next time Connect has to start the program; one already running is not
    // touched.
    std::lock_guard<std::mutex> guard(programLock);
    devCheckProgram = path;
}

TDevCheckHandler::TDevCheckHandler() {
    window_ = msg::RegisterWindow(
        [this](uint32_t message, uintptr_t wParam, intptr_t lParam) { return WndProc(message, wParam, lParam); });
}

TDevCheckHandler::~TDevCheckHandler() {
    Shutdown();
    // The registered callback holds this, so the window must not outlive the handler.
    msg::UnregisterWindow(window_);
}

// Can be called again, as the destructor does: copy, window and process number are cleared on the
// first pass, so a second one finds nothing to do.
void TDevCheckHandler::Shutdown(std::chrono::milliseconds limit) {
    if (copy_) {
        copy_->Cancel();
        copy_->Terminate();
        // The wait is bounded, so a copy stuck on a slow device delays the end of the program by
        // at most limit; that case is only reported.
        if (!copy_->Finished() && !copy_->WaitFor(limit))
            WriteReport("DevCheckHandling.TDevCheckHandler.Destroy: the copy did not end in time");
        copy_.reset();
    }
    if (devCheckWindow_) {
        msg::PostMessage(devCheckWindow_, WM_DevCheckEnd);
        if (mode_ == 0 || mode_ == 1)
            msg::PostMessage(devCheckWindow_, msg::WM_CLOSE);
        devCheckWindow_ = 0;
    }
    if (startedPid_ > 0) {
        // Reaped when it has ended; in mode 2 it goes on by itself.
        if (mode_ != 2)
            platform::process::WaitForProgramUntil(startedPid_, std::chrono::seconds(2));
        startedPid_ = 0;
    }
}

void TDevCheckHandler::SetMode(int32_t mode) {
    // Setting the current mode again does nothing, so it does not repeat an attempt to connect.
    if (mode == mode_)
        return;
    mode_ = mode;
    if (mode == 0) {
        if (devCheckWindow_)
            msg::PostMessage(devCheckWindow_, msg::WM_CLOSE);
        // startedPid_ is kept. If the program is still starting and sends its handle only after
        // this, WndProc sees mode 0 and closes it then.
        devCheckWindow_ = 0;
        return;
    }
    if (!devCheckWindow_)
        Connect();
    else  // 1 <-> 2: the same dd goes on, told whether it outlives the program
        TellMode();
}

void TDevCheckHandler::TellMode() {
    // Cleared before the message goes out, so that only an answer arriving later counts. Callers
    // make sure that devCheckWindow_ is set.
    modeHeard_ = false;
    msg::PostMessage(devCheckWindow_, WM_DevCheckHandle, msg::ExportWindow(window_), mode_);
}

// WNOHANG makes waitpid return 0 at once while the child runs. Any other result means it has ended
// and been reaped, or is no child any more; the number is then forgotten, as the system may give
// it to another process.
bool TDevCheckHandler::StartedProgramRuns() {
    if (startedPid_ <= 0)
        return false;
    int status = 0;
    if (::waitpid(startedPid_, &status, WNOHANG) == 0)
        return true;
    startedPid_ = 0;
    return false;
}

// Tries the cheapest way first: a running program found by its window name, then one started
// earlier that has not answered yet, and only then a new start. Without the middle step, changing
// from mode 1 to 2 before the first answer would start a second one.
void TDevCheckHandler::Connect() {
    try {
        const platform::WindowHandle own = msg::ExportWindow(window_);
        if (const platform::WindowHandle found = msg::FindWindowByName(DeviceCheckWindowName)) {
            devCheckWindow_ = found;
            TellMode();
            return;
        }
        // Started a moment ago and not yet answered: it tells its handle soon.
        if (StartedProgramRuns())
            return;
        std::string program;
        {
            std::lock_guard<std::mutex> guard(programLock);
            program = devCheckProgram;
        }
        if (program.empty())
            program = (platform::process::ProgramFolder() / "dd").string();
        // The program gets the handler's window handle as a decimal number, its only argument, and
        // reports back to it with WM_DevCheckHandle.
        startedPid_ = platform::process::StartProgram(program, {std::to_string(own)},
                                                      platform::process::ProgramFolder());
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "DevCheckHandling.TDevCheckHandler.SetMode", error);
    }
}

void TDevCheckHandler::HandleDeviceRecord(const TDeviceChangeInfo& info) {
    // Stored before posting, because OnDevice gets no argument and its receiver reads Device().
    // Posting lets the delivery of the record finish before OnDevice opens anything.
    device_ = info;
    msg::PostMessage(window_, WM_DevCheckFound);
}

intptr_t TDevCheckHandler::WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // Exceptions end here and are reported, so none passes into the message dispatch that called.
    try {
        switch (message) {
            case WM_DevCheckHandle: {
                const auto window = static_cast<platform::WindowHandle>(wParam);
                // Must be compared before devCheckWindow_ is overwritten. A new handle is told the
                // mode; the answer brings the same handle, now known, and only sets modeHeard_.
                // Without the difference, telling and answering would go on without end.
                const bool known = window == devCheckWindow_;
                devCheckWindow_ = window;
                // dd answers every telling of the mode.
                if (known)
                    modeHeard_ = true;
                // Switched off while it was starting.
                if (mode_ == 0 && devCheckWindow_) {
                    msg::PostMessage(devCheckWindow_, msg::WM_CLOSE);
                    devCheckWindow_ = 0;
                }
                // A dd new to us hears the mode: whether it outlives the program (2).
                if (devCheckWindow_ && !known)
                    TellMode();
                return 0;
            }
            case msg::WM_COPYDATA: {
                const auto* copy = reinterpret_cast<const msg::TCopyDataStruct*>(lParam);
                // The size must match exactly before the bytes are copied into the record; in mode
                // 0 reports are dropped.
                if (!copy || copy->cbData != sizeof(TDeviceChangeInfo) || !copy->lpData || mode_ == 0)
                    return 0;
                TDeviceChangeInfo info;
                std::memcpy(&info, copy->lpData, sizeof info);
                // A card may be gone again by now, so its mount point must still be a folder. A
                // camera is looked up only when its name is needed or the copy starts.
                if (DeviceKindOf(info) == 1) {
                    std::error_code ec;
                    if (!fs::is_directory(GetShortString(info.DrivePath), ec))
                        return 0;
                }
                HandleDeviceRecord(info);
                return 0;
            }
            case WM_DevCheckFound:
                if (OnDevice)
                    OnDevice();
                return 0;
            case WM_DevCheckStartCopy: {
                // One copy at a time: a finished thread is simply replaced below, a running one
                // refuses the new request.
                if (copy_ && !copy_->Finished()) {
                    Message("Es werden gerade Fotos kopiert. Bitte warten Sie, bis der Kopiervorgang beendet ist.");
                    return 0;
                }
                TFileCopyThread::Hooks hooks;
                // The hooks capture nothing and look the handler up when they run, as it may have
                // been freed since they were posted.
                hooks.TargetFolder = [](const std::string& folder) {
                    if (TDevCheckHandler* h = ExistingDevCheckHandler(); h && h->OnTargetFolder)
                        h->OnTargetFolder(folder);
                };
                hooks.Message = [](const std::string& text) {
                    if (TDevCheckHandler* h = ExistingDevCheckHandler())
                        h->Message(text);
                };
                std::vector<std::string> paste;
                // 1 comes from WM_DevCheckPaste, while StartCopy posts without a value. A paste
                // also takes its target folder from copyInfo_; with no files on the clipboard it
                // ends silently.
                if (wParam == 1) {
                    paste = platform::shell::ReadClipboardFiles().Paths;
                    if (paste.empty())
                        return 0;
                }
                // The thread keeps its own copies of the request and the device, so a device
                // reported during the copy does not change where it reads from.
                copy_ = TUVOThread::Create<TFileCopyThread>(false, copyInfo_, device_, RequestingWidget, hooks,
                                                            paste);
                return 0;
            }
            case WM_DevCheckPaste:
                msg::PostMessage(window_, WM_DevCheckStartCopy, 1);
                return 0;
            default:
                return 0;
        }
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "DevCheckHandling.TDevCheckHandler.WndProc", error);
    }
    return 0;
}

void TDevCheckHandler::StartCopy(const TFileCopyInfo& info) {
    copyInfo_ = info;
    msg::PostMessage(window_, WM_DevCheckStartCopy);
}

void TDevCheckHandler::Message(const std::string& text) {
    if (ShowMessage) {
        ShowMessage(text);
        return;
    }
    QMessageBox::information(RequestingWidget, QStringLiteral("Fotos kopieren"), QString::fromStdString(text));
}

std::string TDevCheckHandler::GetDeviceDisplayName() const {
    switch (DeviceKindOf(device_)) {
        case 1:
            return DriveDisplayName(GetShortString(device_.DrivePath));
        case 2:
            return FindCameraItem(GetShortString(device_.DeviceName), true);
        default:
            return {};
    }
}

std::string FindCameraItem(const std::string& deviceName, bool wantDisplayName) {
    // Searches the cameras attached at this moment, so the answer for the same name can change
    // between two calls.
    TIEWia wia;
    const int index = wia.FindDevice(deviceName);
    if (index < 0)
        return {};
    const TIEWiaDeviceInfo* info = wia.GetDeviceInfo(index);
    return wantDisplayName ? info->Name : info->ID;
}

// --- Device notifications ------------------------------------------------------------------

namespace {

std::mutex notifyLock;
std::map<uintptr_t, int> notifyListeners;  // handle -> volume listener
// Starts at 1, because 0 tells the caller that registering failed.
uintptr_t nextNotify = 1;

}  // namespace

uintptr_t RegisterDeviceNotifications(platform::WindowHandle window) {
    if (!window)
        return 0;
    try {
        const int id = platform::devices::VolumeMonitor::Instance().AddListener(
            [window](const platform::devices::VolumeChange& change) {
                auto send = [window](const std::string& mount, uint32_t event) {
                    // The event is set in the record as well as passed as wParam, so a receiver
                    // can read it from either.
                    TDeviceChangeInfo info = DriveDeviceRecord(mount);
                    info.Event = event;
                    info.DeviceType = DBT_DEVTYP_VOLUME;
                    msg::PostToMainThread([window, info, event] {
                        // The captured record is const inside the lambda, and lParam needs a
                        // changeable one that lives until SendMessage returns.
                        TDeviceChangeInfo record = info;
                        msg::SendMessage(window, WM_DEVICECHANGE, event, reinterpret_cast<intptr_t>(&record));
                    });
                };
                // Each volume gets a message of its own, arrivals first: two added and one removed
                // make three messages.
                for (const auto& volume : change.Added)
                    send(volume.MountPoint, DBT_DEVICEARRIVAL);
                for (const auto& volume : change.Removed)
                    send(volume.MountPoint, DBT_DEVICEREMOVECOMPLETE);
            });
        std::lock_guard<std::mutex> guard(notifyLock);
        const uintptr_t handle = nextNotify++;
        notifyListeners[handle] = id;
        return handle;
    } catch (const std::exception&) {
        return 0;
    }
}

void UnregisterDeviceNotifications(uintptr_t handle) {
    int id = -1;
    {
        // The lock covers only the map; the listener is removed after it is released. An unknown
        // handle, such as 0 or one already removed, is ignored. A change already posted to the
        // main thread is still delivered.
        std::lock_guard<std::mutex> guard(notifyLock);
        auto it = notifyListeners.find(handle);
        if (it == notifyListeners.end())
            return;
        id = it->second;
        notifyListeners.erase(it);
    }
    platform::devices::VolumeMonitor::Instance().RemoveListener(id);
}

bool IsCameraFolderItem(const std::vector<std::string>& absoluteId) { return !GetWiaDeviceIdOfItem(absoluteId).empty(); }

std::string GetWiaDeviceIdOfItem(const std::vector<std::string>& absoluteId) {
    // "/provider/camera/usb:001,004" gives "usb:001,004". An element that consists of the prefix
    // alone names no camera, and the first match wins.
    const std::string prefix = std::string("/provider/") + CameraProviderId + "/";
    for (const std::string& element : absoluteId)
        if (element.rfind(prefix, 0) == 0 && element.size() > prefix.size())
            return element.substr(prefix.size());
    return {};
}
