#pragma once
// The folder scan thread base: walks a folder (and, when asked, its subfolders)
// and collects the picture files with their dates.
//
// The walk reads each folder once (names and types from the directory itself),
// looks at each accepted file once for its date, hides names that begin with
// ".", and never follows a link to a folder, so a link loop cannot trap it.
// Files come in name order within each folder, the root folder's first, then
// each subfolder's in name order.
#include "core/Threads.h"
#include "pictures/imageserver/ProgressHook.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using TDateTime = double;

// The file names of a scan with their dates.
class TFileList {
public:
    struct TFileEntry {
        std::string Name;
        TDateTime FileDate = -1;
        bool Dated = true;  // false: FileDate is left to the reader who opens the file anyway
    };

    int32_t Count() const { return static_cast<int32_t>(files_.size()); }
    bool Empty() const { return files_.empty(); }
    const std::string& operator[](int32_t index) const { return files_.at(static_cast<size_t>(index)).Name; }
    void AddFile(std::string name, TDateTime date, bool dated = true) {
        files_.push_back({std::move(name), date, dated});
    }
    void Append(std::vector<TFileEntry> files);
    void Delete(int32_t index) { files_.erase(files_.begin() + index); }
    void Clear() { files_.clear(); }
    // The date; -1 for an index out of range.
    TDateTime GetFileDate(int32_t index) const;
    // Sorted by name (exact byte order), for Find.
    void Sort();
    // The index of the exact name in a sorted list, or -1.
    int32_t Find(const std::string& name) const;
    const std::vector<TFileEntry>& Entries() const { return files_; }
    // The entries, leaving the list empty.
    std::vector<TFileEntry> TakeEntries() {
        std::vector<TFileEntry> taken;
        taken.swap(files_);
        return taken;
    }

private:
    std::vector<TFileEntry> files_;
};

// The local time of a file date (seconds and nanoseconds since 1970, UTC) as TDateTime.
TDateTime FileTimeToDateTime(int64_t seconds, int64_t nanoseconds);

// Walks RootFolder and fills Files. Its owner creates it suspended, sets the
// fields, and starts it; the fields are not changed while it runs.
class TScanHDThread : public TUVOThread {
public:
    explicit TScanHDThread(std::string name);
    ~TScanHDThread() override;

    // Called on the main thread for every folder entered, with the folder
    // (trailing "/"); may be unset.
    std::function<void(TScanHDThread& sender, const std::string& folder)> OnFolder;
    // Called by DoScanDone (in the scan thread); may be unset.
    std::function<void(TScanHDThread& sender)> OnScanDone;

    std::string CurrentFolder;  // folder being read, with a trailing "/"
    int32_t FolderCount = 0;    // folders entered in this run
    bool ShowProgress = false;  // report through the pictures notify hook
    bool AllTypes = false;      // every supported type in the root folder, not only JPEG
    TFileList Files;            // the collected files
    std::string RootFolder;     // empty: no scan
    int32_t Options = 0;        // carried from the scan settings; not interpreted
    bool Recursive = false;     // subfolders too (JPEG files only there)
    bool NotifyWhenDone = true;  // report progress finished (code 1) at the end
    int32_t ProgressScale = 100;  // scale of the folder-walk progress
    // False: a regular file comes undated (its folder entry tells it is one), for a reader that
    // opens every file anyway and takes its date then; one look at each file instead of two.
    bool DateRegularFiles = true;

    void SetShowProgress(bool value) { ShowProgress = value; }
    // Stops the scan; the handler given to the progress window's cancel button.
    void Cancel() { Terminate(); }
    // A handler for the progress window that holds the thread only weakly.
    TPicturesCancel CancelHandler();

    // An error escaped the scan: it was recorded (last error, report log) and
    // the scan ended there, DoScanDone included. Read once the thread has ended.
    bool Failed() const { return failed_; }
    int32_t ReturnValue() const { return returnValue_; }

protected:
    void Execute() override;
    // Called when the walk is over (also after a cancel: descendants look at
    // Terminated themselves); not called when the walk failed.
    virtual void DoScanDone();
    // Before the walk, in the scan thread.
    virtual void BeforeScan() {}

    void ScanFolder(const std::string& folder, bool allTypes);

private:
    void ScanFolderAt(int parentFd, const std::string& name, const std::string& folder, bool allTypes);

    bool failed_ = false;
    int32_t returnValue_ = 0;
};
