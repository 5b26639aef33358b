#pragma once
// The HTML areas of XNF pages. An "html" element names its document and its
// pictures as "res" entries (an id and a URL each); a display thread downloads
// them in order, and on the main thread the entry "main" becomes the document
// and the others its resources (a picture is found by its id). The area stays
// hidden until its document is shown: without a "main" entry, or when any
// download fails, it is never shown.
#include "core/DataFiles.h"
#include "core/Threads.h"
#include "ui/XVImage.h"

#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TXNFHTMLViewer;

// The largest resource an HTML area downloads.
inline constexpr int64_t XNFMaxDownloadBytes = 16ll << 20;

// The text of an HTML document: by the charset its meta tag names, else UTF-8
// when it is valid UTF-8, else Windows-1252.
std::string DecodeHTMLText(const std::string& bytes);

// Downloads the resources of one HTML area, then shows them in it. The thread
// reaches its viewer only on the main thread and only while the viewer lives.
class THTMLDisplayThread : public TUVOThread {
public:
    THTMLDisplayThread(TXNFHTMLViewer* viewer, std::vector<std::string> ids, std::vector<std::string> urls);
    ~THTMLDisplayThread() override;

    // How many display threads exist (running or not yet freed).
    static int LiveThreads();

protected:
    void Execute() override;

private:
    QPointer<TXNFHTMLViewer> viewer_;  // touched on the main thread only
    std::vector<std::string> ids_;
    std::vector<std::string> urls_;
    std::vector<std::string> streams_;  // the downloads, parallel to the URLs
    static std::atomic<int> live_;
};

class TXNFHTMLViewer : public TXVHtmlViewer {
public:
    // linkHandler receives every clicked link.
    TXNFHTMLViewer(QWidget* parent, std::function<void(const std::string& url)> linkHandler);
    ~TXNFHTMLViewer() override;

    // Reads an "html" element: "left", "top", "width" and "height" (required),
    // "scrollbars" ("None", "Horizontal", "Vertical", "Both", any case; none when
    // absent) and its "res" children, and starts the downloads. Raises
    // EConvertError for a missing or bad number and Exception for a bad
    // "scrollbars" value.
    void LoadFromNode(const XMLNode& node);
    // A whole page from a local HTML file; its pictures come from the file's
    // folder, else from the resource manager.
    void LoadFromFile(const std::string& fileName);

    // True while the display thread runs.
    bool Downloading() const { return bool(thread_); }
    // Stops the downloads; the area keeps what it shows.
    void StopDownload();

    // On the main thread, from the display thread: the downloads become the
    // document's resources, and the entry "main" the document (named by its URL).
    void ShowDownloads(const std::vector<std::string>& ids, const std::vector<std::string>& streams,
                       const std::vector<std::string>& urls);

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    std::shared_ptr<THTMLDisplayThread> thread_;
    std::string fileFolder_;  // the HTML page mode's folder; empty for downloaded pages
    bool fromFile_ = false;
};
