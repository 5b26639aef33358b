#pragma once
// The image server's scan threads: the full scan that builds a new list, and
// the delta scan that brings a copy of the current list up to date with the
// folder. Neither touches the server's live list; the server installs their
// results on the main thread when they have ended.
#include "pictures/imageserver/FolderScan.h"
#include "pictures/imageserver/ImageServer.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// A scan that turns file names into picture items.
class TScanHDThread2 : public TScanHDThread {
public:
    TScanHDThread2(std::string name, std::weak_ptr<TImageServer> server, TImageUtils* imaging);

    std::weak_ptr<TImageServer> Server;
    bool KeywordsNeeded = false;  // carried, not read
    TImageFilter OnFilter;

    // Appends an item for every file that the filter accepts, in file order, with its
    // keywords; a file whose picture information cannot be read has no size (0 x 0). The headers are
    // read on every core this thread may use; the filter runs in this thread.
    // Stops when terminated. The items take over the files' names.
    void BuildItems(std::vector<TFileList::TFileEntry> files, TISImageList& list);

protected:
    // The item for one file, not yet tied to the server (without a size when its information
    // cannot be read), or null when it is no longer a file. Any thread.
    std::unique_ptr<TISImage> ReadItem(TFileList::TFileEntry& file) const;
    static std::unique_ptr<TISImage> Unreadable(std::unique_ptr<TISImage> image);
    TImageUtils* Imaging;

private:
    // The program's own imaging: a JPEG's size and keywords come from one read of its head.
    const bool readHeads_;
};

// The full scan: builds NewImages, which nobody else sees until the server installs it. Its file
// list goes into the items: Files is empty once it is done.
class TScanHDThread_IS : public TScanHDThread2 {
public:
    TScanHDThread_IS(std::string name, std::weak_ptr<TImageServer> server, TImageUtils* imaging);
    std::unique_ptr<TISImageList> NewImages;

protected:
    void DoScanDone() override;
};

// The delta scan: compares a copy of the list with the folder. Items of deleted
// files go, items of new files come, an item whose file has a new date takes the
// new date, size, depth and keywords (kept when they were changed and not saved)
// and its pictures are dropped from the caches once.
class TDeltaScanHDThread_IS : public TScanHDThread2 {
public:
    TDeltaScanHDThread_IS(std::string name, std::weak_ptr<TImageServer> server, TImageUtils* imaging,
                          std::unique_ptr<TISImageList> images, std::shared_ptr<TPreloadFSBMCache> smallCache,
                          std::shared_ptr<TPreloadFSBMCache> largeCache);

    // Copies the settings and takes the folder, recursion, filter and types from them.
    void TakeSettings(const TScanSettings& settings);

    TScanSettings Settings;
    bool Changed = false;
    std::unique_ptr<TISImageList> Images;  // the copy being brought up to date
    // Items that got new keywords, with the keywords they shared before: the
    // server keeps the old ones when the user changed them meanwhile.
    std::vector<std::pair<TISImage*, std::shared_ptr<TKeywords>>> ReplacedKeywords;

protected:
    void BeforeScan() override;
    void DoScanDone() override;

private:
    std::shared_ptr<TPreloadFSBMCache> smallCache_;
    std::shared_ptr<TPreloadFSBMCache> largeCache_;
};
