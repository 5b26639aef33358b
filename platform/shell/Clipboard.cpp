/*
 * Turns lists of paths into the clipboard formats that file managers share, and reads them back.
 * SetClipboardFiles builds each format in one pass, with FileUri making the addresses.
 * ReadClipboardFiles chooses one format as the source of the list and sends its entries through
 * AddEntry, which sorts them by FileUriToPath and a look at the disk. Access to the clipboard goes
 * through TheClipboard, whose null off the main thread makes the callers return early.
 */
#include "platform/shell/Clipboard.h"

#include "platform/shell/ItemIdList.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>

#include <sys/stat.h>

namespace platform::shell {

namespace {

constexpr const char* UriListFormat = "text/uri-list";
constexpr const char* GnomeFormat = "x-special/gnome-copied-files";
constexpr const char* KdeCutFormat = "application/x-kde-cutselection";

// The cast also gives null for a plain QCoreApplication, which has no clipboard.
QClipboard* TheClipboard() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread())
        return nullptr;
    return QGuiApplication::clipboard();
}

// The slash stays as it is because it parts the path; bytes outside this set, "%" itself included,
// get escaped.
bool Unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Accepts "\r\n" and "\n" endings and drops a closing NUL that would otherwise stick to the last
// name. Empty lines are left out, so callers may read line[0].
std::vector<std::string> Lines(const QByteArray& data) {
    std::vector<std::string> lines;
    for (const QByteArray& raw : data.split('\n')) {
        QByteArray line = raw;
        while (!line.isEmpty() && (line.endsWith('\r') || line.endsWith('\0')))
            line.chop(1);
        if (!line.isEmpty())
            lines.push_back(line.toStdString());
    }
    return lines;
}

void AddEntry(const std::string& uri, ClipboardFiles& files) {
    std::string path;
    // lstat lets a link count as existing even when what it points at is gone.
    struct stat st {};
    if (FileUriToPath(uri, path) && ::lstat(path.c_str(), &st) == 0)
        files.Paths.push_back(path);
    else
        files.Refused.push_back(uri);
}

}  // namespace

std::string FileUri(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (Unreserved(c)) {
            uri += char(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

bool FileUriToPath(const std::string& uri, std::string& path) {
    const std::string scheme = "file:";
    if (uri.size() < scheme.size() || QByteArray::fromStdString(uri.substr(0, scheme.size())).toLower() != "file:")
        return false;
    std::string rest = uri.substr(scheme.size());
    if (rest.rfind("//", 0) == 0) {
        rest.erase(0, 2);
        const size_t slash = rest.find('/');
        if (slash == std::string::npos)
            return false;
        const std::string host = rest.substr(0, slash);
        if (!host.empty() && QByteArray::fromStdString(host).toLower() != "localhost")
            return false;
        rest.erase(0, slash);
    }
    if (rest.empty() || rest.front() != '/')
        return false;
    // A query or fragment has no place in a file's address.
    if (rest.find_first_of("?#") != std::string::npos)
        return false;
    std::string decoded;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%') {
            // Both digits must be there: in "/%4" the sign is at 1 and 1 + 2 reaches the size 3,
            // so it is refused, while "/%41" passes and gives "A".
            if (i + 2 >= rest.size())
                return false;
            const int hi = HexValue(rest[i + 1]);
            const int lo = HexValue(rest[i + 2]);
            if (hi < 0 || lo < 0)
                return false;
            decoded += char(hi * 16 + lo);
            i += 2;
        } else {
            decoded += rest[i];
        }
    }
    // A "%00" would end the path early in system calls, which would then look at another item.
    if (decoded.find('\0') != std::string::npos)
        return false;
    ItemIdList list;
    if (!PathToItems(decoded, list))
        return false;
    path = ItemsToPath(list);
    return true;
}

bool SetClipboardFiles(const std::vector<std::string>& paths, bool cut) {
    QClipboard* clipboard = TheClipboard();
    if (!clipboard)
        return false;
    QByteArray uriList;
    QByteArray gnome = cut ? "cut" : "copy";
    QByteArray text;
    for (const std::string& path : paths) {
        const QByteArray uri = QByteArray::fromStdString(FileUri(path));
        uriList += uri + "\r\n";
        gnome += "\n" + uri;
        if (!text.isEmpty())
            text += '\n';
        text += QByteArray::fromStdString(path);
    }
    auto* data = new QMimeData;
    data->setData(UriListFormat, uriList);
    data->setData(GnomeFormat, gnome);
    data->setData(KdeCutFormat, cut ? "1" : "0");
    data->setText(QString::fromUtf8(text));
    // The clipboard takes ownership of data, so it is not deleted here.
    clipboard->setMimeData(data);
    return true;
}

ClipboardFiles ReadClipboardFiles() {
    ClipboardFiles files;
    QClipboard* clipboard = TheClipboard();
    if (!clipboard)
        return files;
    const QMimeData* data = clipboard->mimeData();
    if (!data)
        return files;
    // This format comes first because its first line tells a cut from a copy; with any other first
    // line the plain list below is tried.
    if (data->hasFormat(GnomeFormat)) {
        std::vector<std::string> lines = Lines(data->data(GnomeFormat));
        if (!lines.empty() && (lines[0] == "copy" || lines[0] == "cut")) {
            files.HasFileList = true;
            files.Cut = lines[0] == "cut";
            for (size_t i = 1; i < lines.size(); ++i)
                AddEntry(lines[i], files);
            return files;
        }
    }
    if (data->hasFormat(UriListFormat)) {
        files.HasFileList = true;
        // In a URI list, a line that begins with "#" is a comment.
        for (const std::string& line : Lines(data->data(UriListFormat)))
            if (line[0] != '#')
                AddEntry(line, files);
        files.Cut = data->hasFormat(KdeCutFormat) && data->data(KdeCutFormat).trimmed() == "1";
    }
    return files;
}

bool ClipboardHasFiles() { return !ReadClipboardFiles().Paths.empty(); }

void ClearClipboardIfFiles(const std::vector<std::string>& paths) {
    QClipboard* clipboard = TheClipboard();
    if (!clipboard)
        return;
    if (ReadClipboardFiles().Paths == paths)
        clipboard->clear();
}

}  // namespace platform::shell
