/*
 * Fills an HTML area either from downloads or from a local file. LoadFromNode collects ids and
 * URLs and starts a THTMLDisplayThread, which fetches them in turn and hands the results to
 * ShowDownloads through Synchronize. ShowDownloads adds the resources before it loads the main
 * text, because loadResource answers nothing for a downloaded page. LoadFromFile sets fromFile_
 * instead, which lets loadResource read from the file's folder. Both ways pass the page's bytes
 * through DecodeHTMLText.
 */
#include "app/screens/XNFHTMLViewer.h"

#include "core/DebugUtils.h"
#include "core/StringUtils.h"
#include "core/SysUtils.h"
#include "core/UVOErrors.h"
#include "ordering/HttpClient.h"
#include "platform/base/Windows1252.h"
#include "platform/files/Files.h"
#include "ui/XVLayout.h"
#include "ui/XVPicture.h"
#include "ui/XVResource.h"
#include "ui/XVUtils.h"

#include <QStringDecoder>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace {

std::string Lower(std::string text) {
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Takes the sequence length from the lead byte and then wants that many continuation bytes. 0xC3
// 0xA9 passes with one extra byte; 0xE9 followed by a space fails, since 0xE9 announces two.
bool IsValidUtf8(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        size_t extra = 0;
        if (c < 0x80)
            extra = 0;
        else if (c >= 0xC2 && c <= 0xDF)
            extra = 1;
        else if (c >= 0xE0 && c <= 0xEF)
            extra = 2;
        else if (c >= 0xF0 && c <= 0xF4)
            extra = 3;
        else
            return false;
        // A sequence cut off by the end of the text is invalid. The subtraction cannot wrap,
        // because i is below the size here.
        if (bytes.size() - i - 1 < extra)
            return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

// The charset a meta tag in the document's head names; empty when none.
std::string MetaCharset(const std::string& bytes) {
    // The name is returned in lower case, which the comparisons in DecodeHTMLText depend on.
    const std::string head = Lower(bytes.substr(0, 4096));
    size_t at = 0;
    while ((at = head.find("<meta", at)) != std::string::npos) {
        const size_t end = head.find('>', at);
        const std::string tag = head.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // Moves past this tag's start before any continue, so the next search makes progress.
        at += 5;
        const size_t charset = tag.find("charset");
        if (charset == std::string::npos)
            continue;
        // Reads both spellings: charset="utf-8" skips the equals sign and the opening quote, while
        // content="text/html; charset=utf-8" ends at the quote that closes content. Both give
        // utf-8.
        size_t p = charset + 7;
        while (p < tag.size() && (tag[p] == ' ' || tag[p] == '='))
            ++p;
        while (p < tag.size() && (tag[p] == '"' || tag[p] == '\''))
            ++p;
        size_t q = p;
        while (q < tag.size() && tag[q] != '"' && tag[q] != '\'' && tag[q] != ' ' && tag[q] != ';' && tag[q] != '/')
            ++q;
        if (q > p)
            return tag.substr(p, q - p);
    }
    return {};
}

}  // namespace

std::string DecodeHTMLText(const std::string& bytes) {
    const std::string charset = MetaCharset(bytes);
    if (charset == "utf-8" || charset == "utf8")
        return bytes;
    // Browsers read Latin-1 and ASCII pages as Windows-1252, its superset.
    if (charset == "windows-1252" || charset == "iso-8859-1" || charset == "latin1" || charset == "us-ascii" ||
        charset == "cp1252")
        return platform::Windows1252ToUtf8(bytes);
    // A charset name that Qt cannot decode, or one that the bytes contradict, falls through to the
    // UTF-8 test below.
    if (!charset.empty()) {
        QStringDecoder decoder(charset.c_str());
        if (decoder.isValid()) {
            const QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
            if (!decoder.hasError())
                return text.toStdString();
        }
    }
    if (IsValidUtf8(bytes))
        return bytes;
    return platform::Windows1252ToUtf8(bytes);
}

// ---------------------------------------------------------------- THTMLDisplayThread

std::atomic<int> THTMLDisplayThread::live_{0};

// streams_ takes its size from the member urls_, not from the parameter, which has been moved from
// by then. This relies on urls_ being declared before streams_.
THTMLDisplayThread::THTMLDisplayThread(TXNFHTMLViewer* viewer, std::vector<std::string> ids,
                                       std::vector<std::string> urls)
    : TUVOThread("HTMLDisplayThread"),
      viewer_(viewer),
      ids_(std::move(ids)),
      urls_(std::move(urls)),
      streams_(urls_.size()) {
    ++live_;
}

THTMLDisplayThread::~THTMLDisplayThread() { --live_; }

int THTMLDisplayThread::LiveThreads() { return live_.load(); }

void THTMLDisplayThread::Execute() {
    for (size_t i = 0; i < urls_.size(); ++i) {
        if (Terminated())
            return;
        std::stringstream stream;
        // The callback lets a stop request be seen during a transfer. One failed download ends the
        // whole run, and it is reported only when no stop was requested.
        if (!GetINA().DownloadFile(urls_[i], stream, XNFMaxDownloadBytes, [this] { return Terminated(); })) {
            if (!Terminated())
                WriteReport("XNF page: the download of " + urls_[i] + " failed; the HTML area stays hidden");
            return;
        }
        streams_[i] = stream.str();
    }
    if (Terminated())
        return;
    // viewer_ is tested inside the synchronized call, since the viewer may have been destroyed on
    // the main thread while the downloads ran.
    Synchronize([this] {
        if (viewer_)
            viewer_->ShowDownloads(ids_, streams_, urls_);
    });
}

// ---------------------------------------------------------------- TXNFHTMLViewer

TXNFHTMLViewer::TXNFHTMLViewer(QWidget* parent, std::function<void(const std::string& url)> linkHandler)
    : TXVHtmlViewer(parent) {
    hide();
    setFrameShape(QFrame::NoFrame);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    OnLinkClicked = std::move(linkHandler);
}

TXNFHTMLViewer::~TXNFHTMLViewer() { StopDownload(); }

void TXNFHTMLViewer::StopDownload() { StopThread(thread_, false); }

// The numbers and the scroll bar value are read before the thread is made, so a bad element throws
// without starting a download.
void TXNFHTMLViewer::LoadFromNode(const XMLNode& node) {
    // Kept within the bounds of the page's other places and sizes.
    auto required = [&](const char* name) { return ClampDesignNumber(StrToInt(node.Attribute(name).value_or(""))); };
    const int height = required("height");
    const int width = required("width");
    const int left = required("left");
    const int top = required("top");
    SetControlBounds(this, QRect(left, top, width, height));
    Qt::ScrollBarPolicy horizontal = Qt::ScrollBarAlwaysOff;
    Qt::ScrollBarPolicy vertical = Qt::ScrollBarAlwaysOff;
    if (const auto bars = node.Attribute("scrollbars")) {
        if (SameText(*bars, "Horizontal"))
            horizontal = Qt::ScrollBarAsNeeded;
        else if (SameText(*bars, "Vertical"))
            vertical = Qt::ScrollBarAsNeeded;
        else if (SameText(*bars, "Both"))
            horizontal = vertical = Qt::ScrollBarAsNeeded;
        else if (!SameText(*bars, "None"))
            throw Exception("invalid scrollbar param: " + *bars);
    }
    setHorizontalScrollBarPolicy(horizontal);
    setVerticalScrollBarPolicy(vertical);
    // A second call during a download changes only the bounds and scroll bars; the running thread
    // keeps its list.
    if (thread_)
        return;
    std::vector<std::string> ids;
    std::vector<std::string> urls;
    for (const XMLNode& child : node.ChildElements()) {
        if (child.Name() != "res")
            continue;
        ids.push_back(child.Attribute("id").value_or(""));
        urls.push_back(child.Attribute("url").value_or(""));
    }
    thread_ = TUVOThread::Create<THTMLDisplayThread>(true, this, std::move(ids), std::move(urls));
    // The handler may run after the viewer is gone, hence the guarded pointer. It is set before
    // Resume, so even a thread that ends quickly finds it; resetting thread_ turns Downloading()
    // false.
    QPointer<TXNFHTMLViewer> self(this);
    thread_->SetOnTerminate([self] {
        if (self)
            self->thread_.reset();
    });
    thread_->Resume();
}

void TXNFHTMLViewer::ShowDownloads(const std::vector<std::string>& ids, const std::vector<std::string>& streams,
                                   const std::vector<std::string>& urls) {
    try {
        // As resources of the document they outlive the thread, so later layouts still find them.
        const size_t count = std::min(ids.size(), streams.size());
        // The main entry may stand anywhere in the list, so this pass skips it and registers the
        // others first.
        for (size_t i = 0; i < count; ++i) {
            if (ids[i] == "main")
                continue;
            const QByteArray bytes(streams[i].data(), qsizetype(streams[i].size()));
            const QUrl name(QString::fromStdString(ids[i]));
            // An entry carries no type. A picture is registered as an image, and the raw bytes
            // also go in as a style sheet under the same name; the document asks by type and name.
            TXVPicture picture;
            picture.LoadFromData(streams[i]);
            if (!picture.Empty())
                document()->addResource(QTextDocument::ImageResource, name, picture.Graphic()->Image);
            document()->addResource(QTextDocument::StyleSheetResource, name, bytes);
        }
        // The first main entry wins, because the return ends the search.
        for (size_t i = 0; i < count; ++i) {
            if (ids[i] != "main")
                continue;
            // The address names the document; relative names stay the resource ids.
            document()->setMetaInformation(QTextDocument::DocumentUrl,
                                           QString::fromStdString(i < urls.size() ? urls[i] : std::string()));
            LoadFromString(DecodeHTMLText(streams[i]));
            show();
            return;
        }
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "HTMLUtils.TXNFHTMLViewer.ShowDownloads", error);
    }
}

void TXNFHTMLViewer::LoadFromFile(const std::string& fileName) {
    // Both fields are set before the text is loaded, because loadResource consults them when the
    // document asks for its pictures.
    fromFile_ = true;
    fileFolder_ = std::filesystem::path(platform::files::FromDataPath(fileName)).parent_path().string();
    const std::string bytes = platform::files::ReadWholeFile(platform::files::FromDataPath(fileName));
    LoadFromString(DecodeHTMLText(bytes));
}

QVariant TXNFHTMLViewer::loadResource(int type, const QUrl& name) {
    // Downloaded pages find only their own resources (added to the document);
    // nothing else is fetched for them.
    if (!fromFile_)
        return {};
    if (name.isRelative() && !fileFolder_.empty()) {
        const std::filesystem::path file = std::filesystem::path(fileFolder_) / name.path().toStdString();
        std::error_code ec;
        // With the error code a failed check reads as false instead of throwing, and the name goes
        // on to the base class.
        if (std::filesystem::is_regular_file(file, ec)) {
            try {
                const std::string data = platform::files::ReadWholeFile(file.string());
                if (type == QTextDocument::ImageResource) {
                    TXVPicture picture;
                    picture.LoadFromData(data);
                    // A file that exists but holds no picture gives an empty result; the base
                    // class is not asked.
                    return picture.Empty() ? QVariant() : QVariant(picture.Graphic()->Image);
                }
                return QByteArray(data.data(), qsizetype(data.size()));
            } catch (const std::exception&) {
                return {};
            }
        }
    }
    return TXVHtmlViewer::loadResource(type, name);
}
