/*
 * Loads and saves photo books together with the folder of picture copies beside them, and clears
 * out copies that are no longer used. A save into a file first reads what the old file names, then
 * starts a journal that notes each new copy, writes the pictures and then the XML, and only after
 * that deletes stale copies and rewrites the notes. If it fails before the deletion, the notes
 * stay on disk for the next save to pick up. Files are matched to the folder by comparing
 * normalised absolute paths, so both sides must be built the same way. A save into a node of
 * another document leaves the clean-up to the owner of that document.
 */
#include "photobook/PhotoBookFiles.h"

#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/ResStrings.h"
#include "core/StringUtils.h"
#include "core/UVOErrors.h"
#include "platform/files/Files.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kLoadPlace = "UVOProdCls_2_0.LoadPhotoBookDef";
constexpr const char* kSavePlace = "UVOProdCls_2_0.SavePhotoBookDef";

// Every picture file of the book that lies in folder (canonical paths).
void CollectBookFiles(const TPhotoBookDef& book, const fs::path& folder, std::set<fs::path>& files) {
    // Only pictures directly in folder count, since the parent path must equal it exactly; one in
    // a subfolder is left out. A relative name is taken from the current directory.
    auto add = [&](const TPhotoDef& photo) {
        if (photo.FileName.empty()) return;
        std::error_code ec;
        fs::path p = fs::absolute(photo.FileName, ec).lexically_normal();
        if (p.parent_path() == folder) files.insert(p);
    };
    for (const auto& page : book.Pages) ForEachPhoto(*page, add);
}

// The pictures in folder that the book file on disk names: what its last save wrote.
void CollectSavedFiles(const std::string& fileName, const std::string& folder, std::set<fs::path>& files) {
    std::error_code ec;
    // On the first save there is no old file, and so nothing it could have left behind.
    if (!fs::is_regular_file(fileName, ec)) return;
    XMLDocument doc;
    try {
        ReadXMLDocument(fileName, doc);
    } catch (...) {
        return;  // an unreadable old file proves nothing stale
    }
    CollectDocFolderFiles(doc.DocumentElement(), folder, files);
}

// Works on the text alone and resolves no links. The folder must come without a trailing slash, as
// GetDocFilesFolder gives it: "/a/b/" would keep its slash and never equal the parent path "/a/b"
// of a file in it.
fs::path NormalFolderPath(const std::string& folder) {
    std::error_code ec;
    return fs::absolute(fs::path(folder), ec).lexically_normal();
}

}  // namespace

void PrepareDocFilesFolder(const std::string& folder, const char* place) {
    try {
        platform::files::MakeFolderNoFollow(folder);
    } catch (const std::exception& e) {
        std::error_code ec;
        // The link is looked for only after making the folder has failed, to choose the message
        // that tells the user the reason; other failures keep their own error, with place added.
        if (fs::is_symlink(fs::symlink_status(folder, ec)))
            throw EDocFolderRefused(2, place,
                                "Der Bilderordner \"" + folder +
                                    "\" ist ein Verweis auf einen anderen Ordner. Darin wird nichts geschrieben "
                                    "oder gelöscht; bitte speichern Sie unter einem anderen Namen.");
        throw EUVOException::CreateFromException(e, place);
    }
}

void CollectDocFolderFiles(const XMLNode& root, const std::string& folderText, std::set<fs::path>& files) {
    const fs::path folder = NormalFolderPath(folderText);
    // An explicit stack instead of recursion, so a deeply nested document does not use up the call
    // stack. The visiting order does not matter because the result is a set.
    std::vector<XMLNode> stack{root};
    while (!stack.empty()) {
        XMLNode node = stack.back();
        stack.pop_back();
        if (!node) continue;
        if (node.Name() == "file") {
            const std::string name = ResolveDefPictureName(GetXMLAttrStr(node, "filename", ""), folderText);
            if (!name.empty()) {
                const fs::path p = fs::path(name).lexically_normal();
                if (p.parent_path() == folder) files.insert(p);
            }
        }
        for (const XMLNode& child : node.ChildElements()) stack.push_back(child);
    }
}

void RemoveDocFolderFiles(const std::string& folderText, const std::set<fs::path>& files) {
    if (files.empty()) return;
    try {
        // Holding the folder open ties the checks and removals below to this one folder, even if
        // its path is replaced meanwhile.
        const platform::files::PlainFolder folder(folderText);
        const fs::path normal = NormalFolderPath(folderText);
        for (const fs::path& file : files) {
            const std::string name = file.filename().string();
            // Both tests are needed: the parent path rejects files of other folders, whose bare
            // name might also exist here, and the second leaves anything but regular files alone.
            if (file.lexically_normal().parent_path() == normal && folder.HasRegularFile(name))
                folder.RemoveFile(name);
        }
    } catch (const std::exception&) {
        // a folder that is gone or is a link has nothing of ours to remove
    }
}

// ---- TDocCopyJournal ---------------------------------------------------------------------

TDocCopyJournal::TDocCopyJournal(const std::string& folder) : folder_(folder), earlier_(Read(folder)) {
    // The journal takes the place of the previous hook and does not call it. The hook holds this
    // object's address, so the object must not move, and nested journals must end in reverse order
    // for the right hook to come back. The earlier notes have already been read here, before this
    // save appends its own.
    previousHook_ = PBNoteNewFile;
    PBNoteNewFile = [this](const std::string& file) { Note(file); };
}

// Does not call Finish: when a save is left by an exception, the notes stay on disk and the next
// journal of this folder reads them as Earlier.
TDocCopyJournal::~TDocCopyJournal() {
    PBNoteNewFile = previousHook_;
    if (fd_ >= 0) ::close(fd_);
}

void TDocCopyJournal::Note(const std::string& file) {
    const fs::path path = fs::path(file).lexically_normal();
    if (path.parent_path() != NormalFolderPath(folder_)) return;  // only copies directly in the folder
    // Remembered in memory before the file is tried, so this save can still clear out its copies
    // when the notes cannot be written.
    noted_.insert(path);
    // Opened at the first note, so a save with nothing to note creates no file. Appending keeps
    // the notes of earlier unfinished saves. After a failed open the next note tries again.
    if (fd_ < 0) {
        try {
            const platform::files::PlainFolder folder(folder_);
            fd_ = ::openat(folder.Descriptor(), kFileName, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                           0600);
        } catch (const std::exception&) {
            fd_ = -1;
        }
        if (fd_ < 0) return;  // the notes only help; a save goes on without them
    }
    // Names are ended by a zero byte, which no file name holds.
    const std::string entry = path.filename().string() + '\0';
    if (::write(fd_, entry.data(), entry.size()) != static_cast<ssize_t>(entry.size())) return;
}

void TDocCopyJournal::Finish(const std::set<fs::path>& kept) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // Temporary files are matched by the name they were to become, so the names from the earlier
    // notes and from this save are gathered first, with the notes file's own name, which is itself
    // written through a temporary file below.
    std::set<std::string> ours{kFileName};
    for (const std::set<fs::path>* listed : {&earlier_, &noted_})
        for (const fs::path& file : *listed) ours.insert(file.filename().string());
    try {
        // Opened before anything is removed: if the folder is refused, the exception also skips
        // the clean-up below, which goes by path.
        const platform::files::PlainFolder folder(folder_);
        // A copy that was killed half-way is ".<name>.tmp" and six letters.
        platform::files::RemoveTempFilesOfSaves(folder_, ours);
        std::string list;
        const fs::path normal = NormalFolderPath(folder_);
        // Only kept copies that still exist are listed, so names of vanished files do not pass
        // from save to save.
        for (const fs::path& file : kept)
            if (file.parent_path() == normal && folder.HasRegularFile(file.filename().string()))
                list += file.filename().string() + '\0';
        if (list.empty())
            folder.RemoveFile(kFileName);
        else
            platform::files::WriteFileAtomically(normal / kFileName, list);
    } catch (const std::exception&) {
        // the notes only help: a later save finds the copies in the document it replaces
    }
    // Earlier and Noted are empty from here on, so a caller must take what it needs from them
    // before Finish.
    earlier_.clear();
    noted_.clear();
}

std::set<fs::path> TDocCopyJournal::Read(const std::string& folderText) {
    std::set<fs::path> files;
    try {
        const platform::files::PlainFolder folder(folderText);
        const int fd = ::openat(folder.Descriptor(), kFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return files;
        std::string text;
        char block[65536];
        // Far more than any save notes; a larger file is no journal of ours.
        constexpr size_t kMaxJournal = 16u << 20;
        // The limit is tested before each read, so the text can pass it by at most one block.
        for (ssize_t n; text.size() < kMaxJournal && (n = ::read(fd, block, sizeof block)) > 0;)
            text.append(block, static_cast<size_t>(n));
        ::close(fd);
        const fs::path normal = NormalFolderPath(folderText);
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find('\0', start);
            // The last name may lack its zero byte when a write was cut short; it then runs to the
            // end of the text.
            if (end == std::string::npos) end = text.size();
            const std::string name = text.substr(start, end - start);
            start = end + 1;
            // The names later decide which files are deleted, so one that could lead out of the
            // folder is skipped.
            if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) continue;
            files.insert(normal / name);
        }
    } catch (const std::exception&) {
    }
    return files;
}

void RemoveTempFilesOfDocument(const std::string& fileName) {
    const fs::path file = fs::absolute(fs::path(platform::files::FromDataPath(fileName))).lexically_normal();
    platform::files::RemoveTempFilesOfSaves(file.parent_path(), {file.filename().string()});
}

// The background comes first, then each print followed by its pictures and its labels. The Photo
// pointers are used unchecked and must be set.
void ForEachPhoto(const TPageDef& page, const std::function<void(const TPhotoDef&)>& visit) {
    visit(*page.Photo);
    for (const auto& print : page.Prints) {
        visit(*print->Photo);
        for (const auto& picture : print->Pictures) visit(*picture->Photo);
        for (const auto& label : print->Labels) visit(*label->Photo);
    }
}

std::string GetDocFilesFolder(const std::string& fileName) {
    // The translation is data: only its "%s" is replaced, nothing is formatted.
    static constexpr const char* kBuiltIn = "%s-Dateien";
    std::string pattern = ResString(kResDocFilesFolder, kBuiltIn);
    size_t pos = pattern.find("%s");
    // A translation without "%s" would give the same folder for every book, so the built-in
    // pattern replaces it.
    if (pos == std::string::npos) {
        pattern = kBuiltIn;
        pos = 0;
    }
    fs::path file(platform::files::FromDataPath(fileName));
    // Only the last extension goes: "/a/Trip.2.pbf" gives "/a/Trip.2-Dateien" with the built-in
    // pattern. A name without a folder gives a relative result.
    std::string name = file.stem().string();
    std::string folder = file.parent_path().string();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + pattern.replace(pos, 2, name);
}

std::unique_ptr<TPhotoBookDef> LoadPhotoBookDef(const std::string& fileName, XMLNode node, double from, double to) {
    std::string folder = GetDocFilesFolder(fileName);
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(folder, ec))) {
        // Its pictures would be read from wherever the link leads.
        TUVOError error;
        SetError(208, kLoadPlace, "Der Bilderordner \"" + folder + "\" ist ein Verweis auf einen anderen Ordner.", "",
                 error);
    }
    if (!platform::files::IsPlainFolder(folder)) folder.clear();
    XMLDocument doc;
    XMLNode element;
    if (node) {
        // The file itself is not read in this case; fileName still decides where the picture
        // folder is.
        element = node.ChildElement("photobook_def");
    } else {
        // A missing file gives null with no error set here, unlike a file without the expected
        // root element, which sets error 208.
        if (!fs::exists(fileName, ec)) return nullptr;
        try {
            ReadXMLDocument(fileName, doc);
        } catch (const std::exception& e) {
            throw EUVOException::CreateFromException(e, kLoadPlace);
        }
        XMLNode root = doc.DocumentElement();
        if (root && root.Name() == "photobook_def") element = root;
    }
    if (!element) {
        TUVOError error;
        SetError(208, kLoadPlace, fileName, "", error);
        return nullptr;
    }
    auto book = std::make_unique<TPhotoBookDef>();
    try {
        book->LoadFrom(element, folder, from, to, kDefVersion10);
    } catch (const std::exception& e) {
        // The reader's exception has recorded the error; no half-read book leaves here.
        EUVOException::CreateFromException(e, kLoadPlace);
        return nullptr;
    }
    return book;
}

void SavePhotoBookDef(TPhotoBookDef* book, const std::string& fileName, XMLNode node, double from, double to,
                      bool renderPictures, bool encrypted, const std::vector<std::string>& keep, bool onlyTemp) {
    if (!book) throw EUVOException(2, kSavePlace, "no book");
    TSaveCopies copies;
    std::error_code ec;
    // Made absolute first, so that the picture folder derived from it is absolute too and can be
    // compared with the paths of the pictures.
    std::string absoluteFile = fs::absolute(platform::files::FromDataPath(fileName), ec).string();
    std::string folder = GetDocFilesFolder(absoluteFile);
    PrepareDocFilesFolder(folder, kSavePlace);
    SetFilesAttributes(folder, faReadOnly, 0);
    std::set<fs::path> previous;
    std::optional<TDocCopyJournal> journal;
    if (!node) {
        // Must run before the new document is written, because afterwards the names in the old one
        // are gone.
        CollectSavedFiles(absoluteFile, folder, previous);
        // From here until the function ends, new files are reported to the journal, so it has to
        // exist before SaveTo makes copies.
        journal.emplace(folder);
    }

    uint8_t flags = sfWriteFiles | (renderPictures ? sfRender : 0);
    int64_t total = 0;
    const fs::path normalFolder = NormalFolderPath(folder);
    std::set<fs::path> named;  // what the new file names in the folder
    try {
        if (node) {
            XMLNode child = node.AppendElement("photobook_def");
            // The limits from and to are not used for a node; they apply only to a save into a
            // file.
            book->SaveTo(child, folder, total, -1, -1, onlyTemp, flags);
            RemoveEmptyXMLElements(child);
        } else {
            XMLDocument doc;
            XMLNode root = doc.CreateDocumentElement("photobook_def");
            book->SaveTo(root, folder, total, from, to, onlyTemp, flags);
            RemoveEmptyXMLElements(root);
            // Taken after SaveTo, so it reflects the file names the book holds once its copies are
            // made.
            CollectBookFiles(*book, normalFolder, named);
            // Once the new file is there, only the notes still know the copies the old one named.
            for (const fs::path& file : previous)
                if (!named.count(file)) journal->Note(file.string());
            // Comes after the copies and their notes, so a failure before this point leaves the
            // old document in place.
            SaveXMLDocument(doc, absoluteFile, !IsEncryptingDisabled(), true, encrypted ? 1 : 0);
        }
    } catch (const std::exception& e) {
        SetFilesAttributes(folder, faReadOnly, 0);
        throw EUVOException::CreateFromException(e, kSavePlace);
    }
    if (node) return;  // the document that holds the node owns the folder's other files

    // Stale copies: written by the previous save of this file, or by a save that
    // did not finish, and not used now; those an undo may bring back stay noted.
    std::set<fs::path> kept;
    for (const std::string& name : keep) {
        std::error_code keepError;
        const fs::path p = fs::absolute(platform::files::FromDataPath(name), keepError).lexically_normal();
        // Files the new document names need no protection here; they are taken out of the stale
        // set anyway.
        if (p.parent_path() == normalFolder && !named.count(p)) kept.insert(p);
    }
    // If the old file named a and b, this save noted b and c, and the new one names a and c, then
    // only b remains stale. With b in keep it moves to stillKept and is noted again; otherwise it
    // is deleted.
    std::set<fs::path> stale = journal->Earlier();
    stale.insert(previous.begin(), previous.end());
    stale.insert(journal->Noted().begin(), journal->Noted().end());
    std::set<fs::path> stillKept;
    for (const fs::path& file : named) stale.erase(file);
    // A kept file is noted only if it was in the stale set, that is, known as a copy from a save;
    // others are neither deleted nor noted.
    for (const fs::path& file : kept)
        if (stale.erase(file)) stillKept.insert(file);
    // Deletion comes before Finish, so a save killed in between still has its notes on disk.
    RemoveDocFolderFiles(folder, stale);
    journal->Finish(stillKept);
    RemoveTempFilesOfDocument(absoluteFile);
}

// The XML is built in memory only, and its length is added to the picture bytes that SaveTo counts
// into total.
int64_t GetPhotoBookDefSaveSize(TPhotoBookDef& book, const std::string& folder, bool renderPictures) {
    XMLDocument doc;
    XMLNode root = doc.CreateDocumentElement("photobook_def");
    int64_t total = 0;
    TSaveCopies copies;
    book.SaveTo(root, folder, total, -1, -1, false, static_cast<uint8_t>(2 | (renderPictures ? sfRender : 0)));
    std::string text = doc.Xml(true);
    return total + GetSpaceOnDisk("", static_cast<int64_t>(text.size()));
}

std::vector<std::string> MissingBookPictures(const TPhotoBookDef& book) {
    std::vector<std::string> missing;
    auto note = [&](const TPhotoDef& photo) {
        // A photo without HasFile counts as missing at once; otherwise the disk is asked, since
        // the file may have gone after loading. Fields with no file name are simply empty.
        if (photo.FileName.empty() || (photo.HasFile && !FileIsGone(photo.FileName))) return;
        const std::string& name = photo.OriginalFileName.empty() ? photo.FileName : photo.OriginalFileName;
        // Compared by the reported name, so two copies of one original appear once, at the place
        // of the first in page order.
        if (std::find(missing.begin(), missing.end(), name) == missing.end()) missing.push_back(name);
    };
    for (const auto& page : book.Pages) ForEachPhoto(*page, note);
    return missing;
}

std::string MissingBookPicturesText(const std::vector<std::string>& names) {
    std::string list;
    // Each name is escaped before joining, so the separators remain markup while characters in a
    // name do not become any.
    for (const std::string& name : names) list += (list.empty() ? "" : "<br/>") + EscapeHtmlText(name);
    return "Diese Bilder des Fotobuchs wurden nicht gefunden, ihre Bildfelder bleiben leer:<br/>" + list;
}
