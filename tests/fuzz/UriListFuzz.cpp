// Dropped and pasted file addresses on arbitrary lists: the input is what
// another program put on the clipboard or into a drop ("text/uri-list", or the
// desktop's copied-files list with its first line "copy" or "cut"), and the
// clipboard reader and the picture views' drop reader take the files from it.
// The first byte picks the form; the rest is the list. A few real files lie in
// the run's folder for the list to name ("{run}" in a list stands for that folder). Besides the sanitizers' findings, a run
// fails when a file taken is not an existing local item named by an absolute,
// lexically normal path, when an entry is both taken and refused or neither, or
// when a taken file's own address does not lead back to it.
#include "pictures/dragdrop/DragObjects.h"
#include "platform/shell/Clipboard.h"
#include "tests/fuzz/WidgetFuzzSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace shell = platform::shell;
using namespace fuzzsupport;

namespace {

void CheckTaken(const std::string& path) {
    struct stat st {};
    if (path.empty() || path.front() != '/' || fs::path(path).lexically_normal().string() != path ||
        ::lstat(path.c_str(), &st) != 0)
        Fail("a file taken from the list is no existing local item by a normal absolute path", path);
    std::string back;
    if (!shell::FileUriToPath(shell::FileUri(path), back) || back != path)
        Fail("a taken file's own address does not lead back to it", path);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartWidgets(argc, argv);
    // Files the lists may name: /tmp/.../drop/a.jpg, "b c.jpg", "ä.jpg" and a folder.
    const fs::path drop = Scratch() / "drop";
    fs::create_directories(drop / "Ordner");
    for (const char* name : {"a.jpg", "b c.jpg", "\xC3\xA4.jpg"}) EnsurePicture(drop / name);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // "{run}" stands for the run's folder, so that the seeds name the files above.
    QByteArray list(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    list.replace("{run}", QByteArray::fromStdString(Scratch().string()));
    auto* mime = new QMimeData;
    switch (data[0] % 3) {
    case 0: mime->setData("text/uri-list", list); break;
    case 1: mime->setData("x-special/gnome-copied-files", list); break;
    default:
        mime->setData("text/uri-list", list);
        mime->setData("application/x-kde-cutselection", "1");
        break;
    }
    // A drop onto a picture view.
    if (auto dragged = PhotoFileDragFromMime(*mime))
        for (int i = 0; i < dragged->FileCount(); ++i) CheckTaken(dragged->FileNameAt(i));

    // A paste.
    QGuiApplication::clipboard()->setMimeData(mime);
    const shell::ClipboardFiles files = shell::ReadClipboardFiles();
    for (const std::string& path : files.Paths) CheckTaken(path);
    // The entries as a program reads the list: Qt keeps an uri-list as addresses and writes them anew.
    const QByteArray seen = mime->data(data[0] % 3 == 1 ? "x-special/gnome-copied-files" : "text/uri-list");
    size_t entries = 0;
    for (const QByteArray& raw : seen.split('\n')) {
        QByteArray line = raw;
        while (!line.isEmpty() && (line.endsWith('\r') || line.endsWith('\0'))) line.chop(1);
        if (!line.isEmpty() && (data[0] % 3 == 1 || line[0] != '#')) ++entries;
    }
    if (files.HasFileList) {
        // The desktop's list gives its first line the word copy or cut, no entry.
        const size_t expected = data[0] % 3 == 1 ? entries - 1 : entries;
        if (files.Paths.size() + files.Refused.size() != expected)
            Fail("an entry of the list was both taken and refused, or neither");
    }
    shell::ClearClipboardIfFiles(files.Paths);
    return 0;
}
