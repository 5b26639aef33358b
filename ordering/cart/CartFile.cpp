/*
 * Stores a cart as an XML document plus a folder of picture copies, reads such a document back
 * into items, and runs the dialogs around both. A full save copies the pictures first, then builds
 * the XML from the items, writes it, and deletes copies the new file no longer names only after
 * that write succeeded. The save by reference copies just the edited temporary pictures and gives
 * the items their old names back. Loading appends one item per entry and counts the entries it has
 * to drop, so the caller gets a message instead of a failure. FileName ties the steps together,
 * since the picture folder, the copy journal and the clean-up are all derived from it.
 */
#include "ordering/cart/CartFile.h"

#include "core/DataFiles.h"
#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/ResStrings.h"
#include "core/StringUtils.h"
#include "core/UVOErrors.h"
#include "photobook/PhotoBookFiles.h"
#include "platform/files/Files.h"
#include "platform/process/Process.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// These names go into the errors raised or recorded here and tell which cart operation was
// running.
constexpr const char* kSavePlace = "Base_Cart.TCart.Save";
constexpr const char* kLoadPlace = "Base_Cart.TCart.Load";
constexpr const char* kOpenPlace = "Base_Cart.OpenCartWithDialog";
constexpr const char* kReferencePlace = "Base_Cart.TCart.SaveByReference";

// Used while no other UI is installed, so CartFileUI() has an object to return and its callers
// need no null check.
TCartFileUI silentUI;
TCartFileUI* installedUI = nullptr;

// The first "%s" or "%d" of pattern replaced by value; a translation without
// one keeps its text.
std::string FormatText(std::string pattern, const std::string& value) {
    // Just one placeholder is replaced and the inserted value is not scanned again, so a file name
    // that itself contains "%s" comes through unchanged.
    size_t pos = pattern.find("%s");
    const size_t d = pattern.find("%d");
    // Picks the earlier placeholder: in "%d of %s" pos is 6 and d is 0, so 0 wins. With only one
    // kind present that one is taken, and with neither pos stays npos.
    if (pos == std::string::npos || (d != std::string::npos && d < pos)) pos = d;
    if (pos != std::string::npos) pattern.replace(pos, 2, value);
    return pattern;
}

// The id an item is written with: line 0's product climbed to its product (level 1) or group.
std::string ItemId(const TCartItemData& item) {
    // An item without a product gets an empty id. The climb also ends at a node without a parent,
    // whatever its level.
    const TProductItem* node = item.GetProductItem();
    while (node && node->Level > 1 && node->Parent) node = node->Parent;
    return node ? node->GetFullId() : std::string();
}

// One item of the cart file: its pictures and page written by the save's kind (onlyTemp:
// originals named where they lie), then its lines.
void WriteItem(XMLNode root, TCartItemData& item, const std::string& folder, int64_t& total, bool onlyTemp,
               uint8_t flags) {
    XMLNode node = root.AppendElement("item");
    // Load reads this back with StrToBoolDef and takes false when the attribute is absent.
    node.SetAttribute("saveinalbum", item.SaveInAlbum ? "-1" : "0");
    node.SetAttribute("id", ItemId(item));
    if (auto* print = dynamic_cast<TPrintCartItemData*>(&item)) {
        print->SaveTo(node, folder, total, onlyTemp, flags);
    } else if (auto* product = dynamic_cast<TProductCartItemData*>(&item)) {
        // A product item without a page is still written, with its attributes and lines but no
        // page content.
        if (product->GetPageDef()) product->GetPageDef()->SaveTo(node, folder, total, onlyTemp, flags);
    } else if (auto* book = dynamic_cast<TPhotoBookRefCartItemData*>(&item)) {
        book->SaveTo(node);
    }
    // The position matters to Load: for a print it takes child 0 as the picture and child 1 as the
    // lines, for a book child 0 as the lines. Appending this element earlier, or another one
    // before it, would shift those indexes.
    XMLNode lines = node.AppendElement("lines");
    for (const TCartItemLine& line : item.Lines) {
        XMLNode entry = lines.AppendElement("line");
        entry.SetAttribute("productid", line.Product ? line.Product->GetFullId() : std::string());
        entry.SetAttribute("quantity", std::to_string(line.Quantity));
    }
}

// Throws instead of falling back to a default. In Load that ends the reading of the whole file,
// not just of the entry. An attribute that is present but empty passes.
std::string RequiredAttribute(const XMLNode& node, const char* name) {
    std::optional<std::string> value = node.Attribute(name);
    if (!value) throw EUVOException(2, kLoadPlace, std::string("Das Attribut \"") + name + "\" fehlt.");
    return *value;
}

// Whether product belongs to group: an item's products must be of its kind.
bool BelongsTo(const TProductItem* product, const TProductItem* group) {
    // Compares node addresses, so product and group have to come from the same catalogue, and
    // group has to be a root node. A null product gives false before any EditType is read, and
    // root == group then rules out a null group too.
    const TProductItem* root = product;
    while (root && root->Parent) root = root->Parent;
    return product && root == group && product->EditType == group->EditType;
}

// The product (below its group) an item belongs to.
const TProductItem* ProductOf(const TProductItem* item) {
    while (item && item->Level > 1 && item->Parent) item = item->Parent;
    return item;
}

// Gives an empty node for a missing parent or an index past the end, so calls can be nested, as
// Load does for a book's first line.
XMLNode ChildAt(const XMLNode& node, size_t index) {
    if (!node) return {};
    std::vector<XMLNode> children = node.ChildElements();
    return index < children.size() ? children[index] : XMLNode();
}

// Works on the text of the path: "/a/b/../c.jpg" becomes "/a/c.jpg" without looking at the disk,
// so the file need not exist and links are not resolved. Relative paths are taken from the working
// folder. The comparisons of folders in this code rely on both sides having gone through here.
fs::path NormalPath(const std::string& path) {
    std::error_code ec;
    return fs::absolute(fs::path(path), ec).lexically_normal();
}

// What the cart file on disk names in its picture folder: the copies its last save made.
void CollectFileCopies(const std::string& fileName, const std::string& folder, std::set<fs::path>& files) {
    std::error_code ec;
    // A cart that was not saved before has no file yet; the set then stays as it was passed in.
    if (fileName.empty() || !fs::is_regular_file(fileName, ec)) return;
    try {
        XMLDocument doc = ReadXMLDocument(fileName);
        CollectDocFolderFiles(doc.DocumentElement(), folder, files);
    } catch (const std::exception&) {
        // an unreadable file names nothing we may delete
    }
}

// The pictures of the cart's items that lie directly in folder.
void CollectItemFiles(const TCart& cart, const std::string& folderText, std::set<fs::path>& files) {
    // ClearAndDeleteFile uses the result as files to delete, SaveByReference as files to keep. The
    // test on the parent folder matters for the first use: originals elsewhere on the disk must
    // not get into the set.
    const fs::path folder = NormalPath(folderText);
    auto add = [&](const TPhotoDef& photo) {
        if (photo.FileName.empty()) return;
        const fs::path p = NormalPath(photo.FileName);
        if (p.parent_path() == folder) files.insert(p);
    };
    for (const auto& item : cart) {
        if (auto* print = dynamic_cast<const TPrintCartItemData*>(item.get())) {
            add(*print->GetPictureDef()->Photo);
        } else if (auto* product = dynamic_cast<const TProductCartItemData*>(item.get())) {
            const TProductPageDef* page = product->GetPageDef();
            if (page) ForEachPhoto(*page, add);
        }
    }
}

// The nearest node wins, starting with the product itself, so a variant's own page goes before
// that of its parents. The page stays owned by its node; a caller that wants to change it has to
// copy it.
const TProductPageDef* ConfPageOf(const TProductItem* product) {
    for (const TProductItem* node = product; node; node = node->Parent)
        if (node->ConfPage) return node->ConfPage.get();
    return nullptr;
}

// Takes the file, its original name and the temp flag from the old photo. The last two values are
// fixed, so nothing else of the old photo is passed on here.
void PutPhoto(TPhotoDef& to, const TPhotoDef& from) {
    to.SetPhoto({from.FileName, from.OriginalFileName, from.IsTemp, "", paOutsideDefault});
}


// Copies one picture to a new file of folder: created exclusively (nothing is
// replaced, no link followed), its size checked; nothing is flushed here (the
// save flushes the folder once). A failed copy leaves no file behind. 0 on
// success, else the system's error number of what failed (EIO when it gave none).
int CopyNewFile(const std::string& source, const std::string& target) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno ? errno : EIO;
    // The size read here is the measure for the whole copy: it sets how many bytes are fetched and
    // what the target is checked against.
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return EIO;
    }
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    // Returns before the unlink at the end: with O_EXCL a failed open can mean that the name was
    // already taken, and that file must stay.
    if (out < 0) {
        // Saved before close(), which may set errno itself.
        const int error = errno ? errno : EIO;
        ::close(in);
        return error;
    }
    off_t left = st.st_size;
    int error = 0;
    while (!error && left > 0) {
        // With null offsets the call moves the file positions of both descriptors. That lets the
        // read and write loop below continue exactly where an in-kernel copy stopped. The call may
        // also copy less than asked, hence the loop over left.
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left), 0);
        if (n > 0) {
            left -= n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
            // No in-kernel copy between these files: read and write.
            std::vector<char> block(1 << 16);
            // Runs until the rest is copied or an error is set, so the outer loop does not try the
            // in-kernel copy again.
            while (!error && left > 0) {
                const ssize_t r = ::read(in, block.data(), block.size());
                if (r < 0 && errno == EINTR) continue;
                // A read of 0 bytes while left is above 0 means the source is now shorter than its
                // size at the start, which counts as a failure.
                if (r <= 0) {
                    error = r < 0 ? errno : EIO;
                    break;
                }
                // A write may take only part of the block: if 40000 of 65536 bytes are accepted,
                // done is 40000 and the next write offers the other 25536.
                for (ssize_t done = 0; done < r;) {
                    const ssize_t w = ::write(out, block.data() + done, static_cast<size_t>(r - done));
                    if (w < 0 && errno == EINTR) continue;
                    if (w <= 0) {
                        error = w < 0 ? errno : EIO;
                        // Leaves just the for loop. left is still lowered below, but the error set
                        // here ends both loops around it.
                        break;
                    }
                    done += w;
                }
                left -= r;
            }
        } else {
            // The source shrank (0), or the target cannot grow (full disk, size limit).
            error = n < 0 ? errno : EIO;
        }
    }
    // Also catches a source that grew during the read and write loop: the last block can then
    // carry bytes past the size measured at the start, and the target comes out too long.
    struct stat written {};
    if (!error && (::fstat(out, &written) != 0 || written.st_size != st.st_size)) error = EIO;
    // The disk starts on it now; the save waits for all copies once, at the end.
    if (!error) ::sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
    // close() can be the first call to report a failed write, so its result counts as long as no
    // earlier error is known.
    if (::close(out) != 0 && !error) error = errno ? errno : EIO;
    ::close(in);
    // The target was created by this call, so removing it cannot hit a file that was there before.
    if (error) ::unlink(target.c_str());
    return error;
}

// The name a customer knows a picture by: an edited picture's temporary file by its original.
std::string PictureName(const TPhotoDef& photo) {
    return photo.IsTemp && !photo.OriginalFileName.empty() ? photo.OriginalFileName : photo.FileName;
}

// The pictures of the items' picture fields that do not lie in folder yet are
// copied there and the items take the copies, as the definition writer would do
// it one file at a time with a flush each; total grows by their blocks. A picture
// whose file is gone keeps its name and goes into missing; the rest is saved.
void CopyItemPictures(const std::vector<std::unique_ptr<TCartItemData>>& items, const std::string& folder,
                      int64_t& total, TCartFileUI& ui, TDocCopyJournal& journal, std::vector<std::string>& missing) {
    // The pointers are borrowed from the items. No item or photo may be removed before the loop
    // below ends, and that includes whatever ui.ProcessMessages() sets off.
    std::vector<TPhotoDef*> photos;
    for (const auto& item : items) {
        if (auto* print = dynamic_cast<TPrintCartItemData*>(item.get())) {
            photos.push_back(print->GetPictureDef()->Photo.get());
        } else if (auto* product = dynamic_cast<TProductCartItemData*>(item.get())) {
            if (!product->GetPageDef()) continue;
            for (const auto& print : product->GetPageDef()->Prints)
                for (const auto& picture : print->Pictures) photos.push_back(picture->Photo.get());
        }
    }
    const fs::path target = NormalPath(folder);
    bool copied = false;
    for (TPhotoDef* photo : photos) {
        if (!photo->HasPicture()) continue;
        // Collected, not thrown, so one lost file does not stop the save. A picture used by five
        // entries is listed once.
        if (FileIsGone(photo->FileName)) {
            if (std::find(missing.begin(), missing.end(), PictureName(*photo)) == missing.end())
                missing.push_back(PictureName(*photo));
            continue;
        }
        // Copies of an earlier save to the same file already lie there, so saving again copies
        // just the pictures that were added or edited.
        if (NormalPath(photo->FileName).parent_path() == target) continue;
        ui.ProcessMessages();
        const std::string name = photo->MakeUniqueName(folder);
        // Noted before the copy starts. If the save is cut short, a later save gets the name from
        // journal->Earlier() and can remove the leftover.
        journal.Note(name);
        if (const int error = CopyNewFile(photo->FileName, name)) {
            // The kind of failure travels in the exception's last argument. Save reads it back
            // from failure.Extra to choose a message about a full disk or a missing permission;
            // the kind Other is passed as an empty string and leaves the general message.
            const platform::FileFailure failure = platform::FileFailureOf(error);
            throw EUVOException(2, "ProductDef.TPhotoDef.CopyPicture",
                                "Das Bild \"" + photo->FileName + "\" konnte nicht nach \"" + folder +
                                    "\" kopiert werden: " + std::strerror(error),
                                failure == platform::FileFailure::Other ? std::string()
                                                                        : platform::FileFailureClassName(failure));
        }
        total += GetSpaceOnDisk("", std::max<int64_t>(photo->FileSize, 0));
        // Called while the photo still has its old name and temp flag, which are overwritten next.
        // Each photo changes over right after its own copy, so if a later copy fails, the earlier
        // ones already name files in the folder.
        photo->ReleaseTemp();
        photo->IsTemp = false;
        photo->FileName = name;
        photo->HasFile = true;
        copied = true;
    }
    // Without a new file there is nothing to flush.
    if (!copied) return;
    // The copies reach the disk before the cart file that names them.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // One syncfs() covers the whole file system of the folder, in place of a flush per picture. If
    // the folder cannot be opened, the flush is skipped and the save goes on.
    if (dir >= 0) {
        ::syncfs(dir);
        ::close(dir);
    }
}

}  // namespace

// Keeps the pointer without owning it, so ui has to live until it is replaced. Null goes back to
// the silent one.
void SetCartFileUI(TCartFileUI* ui) { installedUI = ui; }
TCartFileUI& CartFileUI() { return installedUI ? *installedUI : silentUI; }

std::string CartFileDefaultName() { return ResString(511101, "Warenkorb"); }

std::string CartFileFilter(const std::string& legacyExt) {
    // The part before the bar is shown, the part after it holds the masks. The legacy ending is
    // added to the masks only, so with "old" the filter ends in ";*.old" while the shown text
    // stays the same.
    std::string filter = ResString(511102, "Vantogo Warenkorb") + " (*." + kCartFileExt + ")|*." + kCartFileExt;
    if (!legacyExt.empty()) filter += ";*." + legacyExt;
    return filter;
}

// ---- TCart: the file ---------------------------------------------------------------------

std::string TCart::GetDefaultFolder() {
    return IncludeTrailingBackslash(GetSpecialFolderPath(CSIDL_PERSONAL) +
                                    platform::process::ProgramNameWithoutExtension());
}

// The name is a text from the resources, so another text under that number leads to another
// default file.
std::string TCart::GetDefaultFile() { return GetDefaultFolder() + CartFileDefaultName() + "." + kCartFileExt; }

bool TCart::HasCartFile() const {
    // True without a look at the disk when the cart works on chosen files or already has a name.
    // Only a nameless cart in another mode is checked against the default file, and an error there
    // counts as no file.
    if (HandlingMode == 1 || !FileName.empty()) return true;
    std::error_code ec;
    return fs::exists(GetDefaultFile(), ec);
}

// Returns -1 on failure, the byte count with cfCountBytes, otherwise 0; standard exceptions from
// the work are caught inside. Without cfWriteFile it only builds the XML in memory and adds up
// sizes: no picture folder is prepared, no journal is opened and no old copy is removed.
// SaveCartWithDialog uses that for its estimate.
int64_t TCart::Save(bool silent, uint8_t flags) {
    TCartFileUI& ui = CartFileUI();
    const bool progress = !silent && GetCount() > 5;
    int64_t result = 0;
    std::string refusal;  // why the picture folder was refused
    TUVOError failure;
    // Emptied up front and filled only once the file is written, so a failed save does not show
    // the list of an earlier one.
    MissingPictures.clear();
    std::vector<std::string> missing;
    try {
        // 1.
        if (HandlingMode == 0 && FileName.empty()) {
            const std::string folder = GetDefaultFolder();
            std::error_code ec;
            fs::create_directories(folder, ec);
            // Kept because the next call reuses ec. Whether the folder exists decides, not this
            // value; it only serves to name the cause.
            const int created = ec.value();
            if (!fs::is_directory(folder, ec)) {
                const platform::FileFailure kind = platform::FileFailureOf(created);
                throw EUVOException(2, kSavePlace, "Der Ordner \"" + folder + "\" kann nicht angelegt werden.",
                                    kind == platform::FileFailure::Other ? std::string()
                                                                         : platform::FileFailureClassName(kind));
            }
            // Stays set on the cart from here on, even if a later step fails or only sizes were
            // asked for.
            FileName = GetDefaultFile();
        }
        const bool write = flags & cfWriteFile;
        // A cart file without a name would put its pictures beside the working folder.
        if (write && FileName.empty()) throw EUVOException(2, kSavePlace, "Der Warenkorb hat keinen Dateinamen.");
        // 2.
        if (progress) ui.Notify(8, ResString(511103, "Die Bilddateien des Warenkorbs werden gespeichert."), -1);
        // 3.
        XMLDocument doc;
        XMLNode root = doc.CreateDocumentElement("cart");
        // A nameless cart can get this far only when nothing is written; the default file then
        // merely gives the writers a folder to work with.
        const std::string folder = GetDocFilesFolder(FileName.empty() ? GetDefaultFile() : FileName);
        std::set<fs::path> previous;
        std::optional<TDocCopyJournal> journal;
        if (write) {
            try {
                PrepareDocFilesFolder(folder, kSavePlace);
            } catch (const EDocFolderRefused& e) {
                // Kept aside because the outer handler sees only a std::exception; the message in
                // step 10 gives this text as the cause.
                refusal = e.Error.Detail;
                throw;
            }
            // Has to happen before the file is replaced, since the old file is what tells which
            // copies the last save made.
            CollectFileCopies(FileName, folder, previous);
            journal.emplace(folder);
        }
        // 4. The pictures first, all in one go; the writers below find them in place.
        int64_t total = 0;
        if (write) CopyItemPictures(items_, folder, total, ui, *journal, missing);
        for (const auto& item : items_) {
            ui.ProcessMessages();
            WriteItem(root, *item, folder, total, false, flags);
        }
        // 5.
        XMLNode misc = root.AppendElement("misc");
        if (!IndexPrint.empty()) misc.AppendElement("indexprint").SetText(IndexPrint);
        // 6.
        if (write) {
            std::set<fs::path> used;
            // Reads the new tree in memory, so used is exactly what the file about to be written
            // names in the folder.
            CollectDocFolderFiles(root, folder, used);
            // Once the new file is there, only the notes still know the copies the old one named.
            for (const fs::path& file : previous)
                if (!used.count(file)) journal->Note(file.string());
            try {
                SaveXMLDocument(doc, FileName, !IsEncryptingDisabled(), true, 1);
            } catch (const std::exception& e) {
                throw EUVOException::CreateFromException(e, kSavePlace);
            }
            // The copies the previous save made, or a save that did not finish,
            // and this one no longer names; other files stay.
            std::set<fs::path> stale = journal->Earlier();
            // Example: the old file named a and b, an unfinished save left d, and this save copied
            // c and still names b and c. The union is a, b, c, d; taking out b and c leaves a and
            // d to delete.
            stale.insert(previous.begin(), previous.end());
            stale.insert(journal->Noted().begin(), journal->Noted().end());
            for (const fs::path& file : used) stale.erase(file);
            // Placed after the write on purpose. If SaveXMLDocument throws, this is not reached,
            // and the old cart file still finds its pictures. The journal is finished only after
            // the removal, so an interruption in between leaves the notes for the next save.
            RemoveDocFolderFiles(folder, stale);
            journal->Finish();
            RemoveTempFilesOfDocument(FileName);
            MissingPictures = missing;
        }
        // 7.
        if (flags & cfCountBytes) result = total + GetSpaceOnDisk("", static_cast<int64_t>(doc.Xml(true).size()));
    } catch (const std::exception& e) {
        // 8. The exception has recorded itself as the last error.
        ExceptionToError(e, kSavePlace, failure);
        result = -1;
    }
    // 9. Only the display this save opened is closed.
    if (progress) ui.Notify(1, "", 0);
    // Not empty only after a successful write, which is why the text can say that the cart was
    // saved. The names are joined twice: escaped with line breaks for the dialog, plain with
    // commas for the report.
    if (!MissingPictures.empty()) {
        std::string names, listed;
        for (const std::string& name : MissingPictures) {
            names += (names.empty() ? "" : "<br/>") + EscapeHtmlText(name);
            listed += (listed.empty() ? "" : ", ") + name;
        }
        WriteReport("The cart " + FileName + " was saved without the pictures that are gone: " + listed);
        // A silent save still writes the report above; just the dialog is left out.
        if (!silent)
            ui.ShowMessage(FormatText(ResString(511116, "Der Warenkorb wurde gespeichert. Diese Bilder wurden nicht "
                                                        "gefunden und konnten nicht mitgespeichert werden:<br/>%s"
                                                        "<br/><br/>Bitte legen Sie die Bilder wieder an ihren Platz "
                                                        "oder entfernen Sie die zugehörigen Einträge aus dem "
                                                        "Warenkorb."),
                                      names));
    }
    // 10. With the cause, where it is one the customer can act on.
    if (!silent && result == -1) {
        std::string cause = refusal;
        const std::string folder = fs::path(FileName).parent_path().string();
        // A class name that stands for no known kind counts as Other, and cause then keeps the
        // refusal text or stays empty.
        switch (platform::FileFailureFromClassName(failure.Extra).value_or(platform::FileFailure::Other)) {
            case platform::FileFailure::NoSpace:
                cause = FormatText(ResString(511109, "Das Laufwerk %s hat nicht genug freien Speicher, um den Warenkorb "
                                                     "zu speichern. Bitte wählen Sie ein anderes Medium aus."),
                                   folder);
                break;
            case platform::FileFailure::NoAccess:
                cause = FormatText(ResString(511108, "Auf diesen Pfad (%s) kann nicht geschrieben werden. Bitte "
                                                     "wählen Sie ein anderes Ziel aus."),
                                   folder);
                break;
            case platform::FileFailure::Other:
                break;
        }
        ui.ShowMessage(FormatText(ResString(511104, "Das Speichern der Datei %s ist fehlgeschlagen."), FileName) +
                       (cause.empty() ? std::string() : "<br/><br/>" + cause));
    }
    return result;
}

// Leaves FileName and the items as they were: originals are named where they lie, and only edited
// temporary pictures get copies beside fileName, reused from call to call through
// referenceCopies_. Returns 0 when the file is written or already up to date, and -1 on failure,
// without a message to the customer.
int64_t TCart::SaveByReference(const std::string& fileName, const std::string& ownFile) {
    // Every photo of the items: a print's picture, a product's backgrounds and fields.
    std::vector<TPhotoDef*> photos;
    for (const auto& item : items_) {
        if (auto* print = dynamic_cast<TPrintCartItemData*>(item.get())) {
            photos.push_back(print->GetPictureDef()->Photo.get());
        } else if (auto* product = dynamic_cast<TProductCartItemData*>(item.get())) {
            if (const TProductPageDef* page = product->GetPageDef())
                ForEachPhoto(*page, [&](const TPhotoDef& photo) { photos.push_back(const_cast<TPhotoDef*>(&photo)); });
        }
    }
    // While the copy is written, an edited picture names its copy; afterwards it names its
    // temporary file again, whatever happened.
    struct TSwapped {
        TPhotoDef* Photo;
        std::string FileName;
    };
    std::vector<TSwapped> swapped;
    // Runs on success and on failure. It empties the list, so the second call from the handler,
    // after an error in the write, changes nothing.
    auto restore = [&] {
        for (const TSwapped& s : swapped) {
            s.Photo->FileName = s.FileName;
            s.Photo->IsTemp = true;
        }
        swapped.clear();
    };
    try {
        const std::string folder = GetDocFilesFolder(fileName);
        bool folderReady = false, copied = false;
        for (TPhotoDef* photo : photos) {
            // Pictures that are not temporary keep their own names in the file, and a temporary
            // file that is gone is named as it is.
            if (!photo->HasPicture() || !photo->IsTemp || FileIsGone(photo->FileName)) continue;
            struct stat st {};
            if (::stat(photo->FileName.c_str(), &st) != 0) continue;
            // Nanoseconds in one number: 2 s and 5 ns give 2000000005. Two edits within the same
            // second thus still count as different where the file system records such times.
            const int64_t time = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
            // A new picture gets an empty entry here, and the empty Copy makes the test below ask
            // for a copy. If copying fails, the entry stays empty and is tried again next time.
            // Two photos with the same temporary file share one entry and so one copy.
            TReferenceCopy& known = referenceCopies_[photo->FileName];
            std::error_code ec;
            // An earlier copy is reused only if the picture's size and time are unchanged and the
            // copy still lies in this folder as a regular file. symlink_status does not follow
            // links, so a link in its place forces a new copy.
            if (known.Copy.empty() || known.Size != st.st_size || known.Time != time ||
                NormalPath(known.Copy).parent_path() != NormalPath(folder) ||
                !fs::is_regular_file(fs::symlink_status(known.Copy, ec))) {
                if (!folderReady) {
                    PrepareDocFilesFolder(folder, kReferencePlace);
                    folderReady = true;
                }
                const std::string name = photo->MakeUniqueName(folder);
                if (const int error = CopyNewFile(photo->FileName, name))
                    throw EUVOException(2, "ProductDef.TPhotoDef.CopyPicture",
                                        "Das Bild \"" + photo->FileName + "\" konnte nicht nach \"" + folder +
                                            "\" kopiert werden: " + std::strerror(error));
                // Recorded after the copy succeeded; otherwise the next call would take a missing
                // copy for a good one.
                known = {st.st_size, time, name};
                copied = true;
            }
            // The old name has to be saved before the next line overwrites it.
            swapped.push_back({photo, photo->FileName});
            photo->FileName = known.Copy;
            photo->IsTemp = false;
        }
        XMLDocument doc;
        XMLNode root = doc.CreateDocumentElement("cart");
        int64_t total = 0;
        // No flag to write: nothing is copied or marked on the way, the names are written as they are.
        for (const auto& item : items_) {
            WriteItem(root, *item, folder, total, true, 0);
        }
        // The swapped names are needed only while the tree is built. Giving them back here keeps
        // the items in their usual state during the slower disk work.
        restore();
        XMLNode misc = root.AppendElement("misc");
        if (!IndexPrint.empty()) misc.AppendElement("indexprint").SetText(IndexPrint);
        // Load reads this entry into CopiedFrom, which links the written copy to the customer's
        // own file.
        if (!ownFile.empty()) misc.AppendElement("cartfile").SetText(ownFile);
        const std::string text = doc.Xml(true);
        std::error_code ec;
        // Nothing is written when the same text went to the same file last time and that file is
        // still there. After a new copy the full path is taken, since the copy must reach the disk
        // and the one it replaces has to go.
        if (!copied && fileName == referenceFile_ && text == referenceText_ &&
            fs::is_regular_file(fs::symlink_status(fileName, ec)))
            return 0;
        if (copied) {
            // The copies reach the disk before the file that names them.
            const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                ::syncfs(dir);
                ::close(dir);
            }
        }
        try {
            SaveXMLDocument(doc, fileName, !IsEncryptingDisabled(), true, 1);
        } catch (const std::exception& e) {
            throw EUVOException::CreateFromException(e, kReferencePlace);
        }
        // Set after the write, so text that did not reach the file is not taken for written on the
        // next call.
        referenceFile_ = fileName;
        referenceText_ = text;
        // The copies of pictures no longer in the cart go; what the file or an item names stays.
        if (platform::files::IsPlainFolder(folder)) {
            std::set<fs::path> used, stale;
            CollectDocFolderFiles(root, folder, used);
            // The items have their own names again by now. Pictures of theirs that lie in this
            // very folder are in use, even if the written file does not name them.
            CollectItemFiles(*this, folder, used);
            for (const auto& entry : fs::directory_iterator(folder, ec)) {
                const fs::path file = NormalPath(entry.path().string());
                // Both spellings are tested, the normal form and the one the iterator gives,
                // because the sets compare paths as text.
                if (entry.is_regular_file(ec) && !used.count(file) && !used.count(entry.path()))
                    stale.insert(entry.path());
            }
            if (!stale.empty()) RemoveDocFolderFiles(folder, stale);
            // Forgets entries whose copy goes, so the same picture is copied anew if it returns to
            // the cart. Entries left empty by a failed copy go too.
            std::erase_if(referenceCopies_, [&](const auto& known) {
                return stale.count(fs::path(known.second.Copy)) || known.second.Copy.empty();
            });
        }
        return 0;
    } catch (const std::exception& e) {
        restore();
        TUVOError error;
        ExceptionToError(e, kReferencePlace, error);
        return -1;
    }
}

// Appends to the items already in the cart, so callers pass a new one. Returns false with a
// message when entries were dropped or are incomplete; the cart is usable then. An unreadable file
// or a missing required attribute throws, and items read before that point stay in this object.
bool TCart::Load(const std::string& fileNameIn, TProductItemList* catalogue, std::string& message, bool silent) {
    TCartFileUI& ui = CartFileUI();
    // 1.
    if (HandlingMode != 0 || !FileName.empty())
        FileName = fileNameIn;
    else
        FileName = GetDefaultFile();
    // Reset because a file without a "cartfile" entry would otherwise leave the value of an
    // earlier load.
    CopiedFrom.clear();
    // 2.
    bool result = true;
    // missing, unknown and refused count what was left out; incomplete counts items that were kept
    // but need the customer's attention.
    int missing = 0, incomplete = 0, unknown = 0, refused = 0;
    std::vector<std::string> missingNames;  // the pictures not found, as the file named them
    message.clear();
    bool progress = false;

    // Called on both ways out, so the progress display is closed after an exception too. It
    // changes result and message through the captured references, hence it must run before result
    // is returned.
    auto finish = [&] {
        // 6.
        modified_ = true;
        int32_t notify = 1;
        // A setting that is not a number counts as 1, so the notice appears unless the setting
        // holds some other number.
        if (!TryStrToInt(ui.Setting("notify_incomplete_item_load"), notify)) notify = 1;
        if (notify == 1 && incomplete > 0) {
            // Sets the message instead of appending, which works because this comes first; the
            // texts below are added after it.
            result = false;
            message = ResString(511105, "Im gespeicherten Warenkorb wurden unvollständige Produkte gefunden. Bitte "
                                        "überprüfen Sie Ihre Produkte.");
        }
        auto append = [&](const std::string& text) {
            result = false;
            if (!message.empty()) message += "<br/><br/>";
            message += text;
        };
        if (missing > 0) {
            // Which pictures: the customer can put them back and load the cart again.
            std::string names;
            // Shows ten names at most: twelve missing pictures give ten lines and then "...". The
            // number in the text can be higher than the number of names, since a picture without
            // any name is counted but not listed.
            for (size_t n = 0; n < missingNames.size() && n < 10; ++n)
                names += "<br/>" + EscapeHtmlText(missingNames[n]);
            if (missingNames.size() > 10) names += "<br/>...";
            append(FormatText(ResString(511106, "Beim Laden des Warenkorbs wurde(n) %d Bild(er) für Abzüge nicht "
                                                "gefunden. Die zugehörigen Einträge wurden entfernt."),
                              std::to_string(missing)) +
                   names);
        }
        if (unknown > 0)
            append(FormatText(ResString(511107, "Beim Laden des Warenkorbs wurde(n) %d Eintrag/Einträge mit "
                                                "unbekannten Produkten entfernt."),
                              std::to_string(unknown)));
        if (refused > 0)
            append(FormatText(ResString(511115, "Beim Laden des Warenkorbs wurde(n) %d ungültige(r) "
                                                "Eintrag/Einträge entfernt."),
                              std::to_string(refused)));
        if (progress) ui.Notify(1, "", 0);
    };

    try {
        // 3.
        XMLDocument doc = ReadXMLDocument(FileName);
        XMLNode cart = doc.DocumentElement();
        // A document with another root element gives no children below and so loads as an empty
        // cart without a message.
        if (cart && cart.Name() != "cart") cart = XMLNode();
        std::string folder = GetDocFilesFolder(FileName);
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(folder, ec))) {
            // Its pictures would be read from wherever the link leads: they count as missing.
            TUVOError error;
            // Only records the error; loading goes on with an empty folder name.
            SetError(208, kLoadPlace, "Der Bilderordner \"" + folder + "\" ist ein Verweis auf einen anderen Ordner.",
                     "", error);
            folder.clear();
        }
        const std::vector<XMLNode> children = cart ? cart.ChildElements() : std::vector<XMLNode>();
        const size_t count = children.size();
        // 4.
        progress = !silent && count > 5;
        if (progress) ui.Notify(8, "", -1);
        // 5.
        for (size_t i = 0; i < count; ++i) {
            const XMLNode& child = children[i];
            if (child.Name() == "misc") {
                for (const XMLNode& entry : child.ChildElements()) {
                    if (entry.Name() == "indexprint") IndexPrint = entry.Text();
                    if (entry.Name() == "cartfile") CopiedFrom = entry.Text();
                }
                continue;
            }
            // The share counts every child, "misc" included: the third of eight gives 0.375.
            if (progress) ui.Notify(8, "", static_cast<float>(i + 1) / static_cast<float>(count));
            const std::string id = RequiredAttribute(child, "id");
            // The group is the part before the first dot, "12" for "12.3.7". Without a dot find()
            // gives npos and substr() takes the whole id.
            const std::string groupId = id.substr(0, id.find('.'));
            TProductItem* group = nullptr;
            // Without a catalogue each entry ends up here, so nothing but the "misc" values is
            // loaded.
            if (!catalogue || !catalogue->FindById(groupId, group) || !group) {
                ++unknown;  // a group the catalogue no longer has
                continue;
            }
            if (group->EditType == etPrints) {
                auto item = std::make_unique<TPrintCartItemData>();
                TPhotoDef& photo = *item->GetPictureDef()->Photo;
                photo.LoadFrom(ChildAt(child, 0), folder, kDefVersion10);
                // A print is nothing without its picture, so it is dropped. Product items stay in
                // the cart and are counted as incomplete instead.
                if (!photo.HasPicture()) {
                    ++missing;
                    const std::string& name = photo.OriginalFileName.empty() ? photo.FileName : photo.OriginalFileName;
                    if (!name.empty()) missingNames.push_back(name);
                    continue;
                }
                item->SaveInAlbum = StrToBoolDef(child.Attribute("saveinalbum").value_or(""), false);
                item->GroupId = group->GetFullId();
                // Removes whatever lines a new item starts with, so that it ends up with the
                // file's lines alone.
                item->Lines.clear();
                bool foreign = false;
                for (const XMLNode& entry : ChildAt(child, 1).ChildElements()) {
                    TCartItemLine line;
                    const std::string productId = RequiredAttribute(entry, "productid");
                    line.Quantity = BoundedPrintQuantity(StrToInt(RequiredAttribute(entry, "quantity")));
                    if (!catalogue->FindById(productId, line.Product) || !line.Product) {
                        ++unknown;  // a line without product would be priced and ordered as nothing
                        continue;
                    }
                    // One line of another kind drops the whole item, while a line with an unknown
                    // product drops only itself.
                    if (!BelongsTo(line.Product, group)) {
                        foreign = true;  // a print of a product of another kind
                        break;
                    }
                    item->Lines.push_back(line);
                }
                if (foreign) {
                    ++refused;
                    continue;
                }
                // Lines dropped above were already counted one by one: two unknown lines give 2,
                // not 3. An entry that had no lines at all has not been counted yet, so it is
                // counted here.
                if (item->Lines.empty()) {
                    if (ChildAt(child, 1).ChildElements().empty()) ++unknown;
                    continue;
                }
                AddItem(std::move(item));
            } else if (group->EditType == etProducts) {
                const XMLNode line = child.ChildElement("lines").ChildElement("line");
                const std::string productId = RequiredAttribute(line, "productid");
                TProductItem* product = nullptr;
                bool substitute = false;
                if (!catalogue->FindById(productId, product) || !product) {
                    product = nullptr;
                    // Falls back to what the catalogue finds for the id or a parent of it, and
                    // remembers that this is not the stored product. The page is then rebuilt once
                    // its pictures are loaded.
                    substitute = catalogue->FindByIdOrParent(productId, product, 0) && product;
                }
                // A root node is a group, not a product that could be ordered.
                if (!product || product->IsRoot()) {
                    ++unknown;
                    continue;
                }
                if (!BelongsTo(product, group)) {
                    ++refused;  // a product item naming a print or a book
                    continue;
                }
                auto item = std::make_unique<TProductCartItemData>(product);
                if (!item->GetProductItem() || !item->GetPageDef()) {
                    ++unknown;
                    continue;
                }
                // Fills the page the item got from its product, which is why a missing page is
                // sorted out first.
                item->GetPageDef()->LoadFrom(child, folder, kDefVersion10);
                item->SaveInAlbum = StrToBoolDef(child.Attribute("saveinalbum").value_or(""), false);
                item->Lines[0].Quantity = BoundedItemQuantity(StrToInt(RequiredAttribute(line, "quantity")));
                if (item->IsIncomplete()) ++incomplete;
                // Has to follow LoadFrom, since it moves the loaded pictures and texts to the
                // substitute's page.
                if (substitute) ApplyProductKeepPictures(*item, product);
                AddItem(std::move(item));
            } else if (group->EditType == etBooks) {
                TProductItem* product = nullptr;
                catalogue->FindById(id, product);
                // A product that was not found is passed on as null. The entry is dropped further
                // down only if the item still has no product after LoadFrom.
                if (product && !BelongsTo(product, group)) {
                    ++refused;
                    continue;
                }
                auto item = std::make_unique<TPhotoBookRefCartItemData>();
                item->SetProductItem(product);
                item->LoadFrom(child);
                const XMLNode line = ChildAt(ChildAt(child, 0), 0);
                // The stored variant of the same product keeps its kind (a cover kind), with
                // the price step of the book's page count among its siblings.
                TProductItem* stored = nullptr;
                if (item->GetProductItem() && catalogue->FindById(GetXMLAttrStr(line, "productid", ""), stored) &&
                    stored && !stored->HasChildren() && ProductOf(stored) == ProductOf(item->GetProductItem())) {
                    // If the stored variant covers 20 to 40 pages and the book has 52, the first
                    // test fails and a variant for 52 pages is looked up. It is taken only with
                    // the same parent; otherwise the product set before stays.
                    if (stored->GetMinBookPages() <= item->PageCount && item->PageCount <= stored->GetMaxBookPages()) {
                        item->SetProductItem(stored);
                    } else if (TProductItem* step = GetBookVariantForPageCount(stored, item->PageCount);
                               step && step->Parent == stored->Parent) {
                        item->SetProductItem(step);
                    }
                }
                if (!item->GetProductItem()) {
                    ++unknown;
                    continue;
                }
                item->SaveInAlbum = StrToBoolDef(child.Attribute("saveinalbum").value_or(""), false);
                item->Lines[0].Quantity = BoundedItemQuantity(StrToInt(RequiredAttribute(line, "quantity")));
                AddItem(std::move(item));
            }
            // any other edit type: skipped
        }
    } catch (...) {
        // Completes the message and closes the display before the exception goes on to the caller.
        finish();
        throw;
    }
    finish();
    return result;
}

// Everything that names a file is gathered before anything is removed: the cart file, the items
// and the journal each know copies the others may not. A cart without a FileName just loses its
// items.
void TCart::ClearAndDeleteFile() {
    std::set<fs::path> copies;
    std::string folder;
    if (!FileName.empty()) {
        folder = GetDocFilesFolder(FileName);
        CollectFileCopies(FileName, folder, copies);
        CollectItemFiles(*this, folder, copies);
        const std::set<fs::path> unfinished = TDocCopyJournal::Read(folder);
        copies.insert(unfinished.begin(), unfinished.end());
    }
    Clear();
    if (!FileName.empty()) {
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(folder, ec))) {
            // Nothing in the link's target is ours: only the link goes.
            fs::remove(folder, ec);
        } else if (platform::files::IsPlainFolder(folder)) {
            RemoveDocFolderFiles(folder, copies);
            try {
                // A journal that cannot be removed does not stop the clearing; the folder then
                // stays, because it is not empty.
                platform::files::PlainFolder(folder).RemoveFile(TDocCopyJournal::kFileName);
            } catch (const std::exception&) {
            }
        }
        // symlink_status looks at the name itself, so a link or a folder under this name is left
        // alone.
        if (fs::is_regular_file(fs::symlink_status(FileName, ec))) fs::remove(FileName, ec);
        // The folder goes only when nothing else is left in it.
        if (platform::files::IsPlainFolder(folder) && fs::is_empty(folder, ec)) fs::remove(folder, ec);
    }
    modified_ = true;
    FileName.clear();
}

// ---- the product change that keeps the pictures ----------------------------------------

void ApplyProductKeepPictures(TProductCartItemData& item, TProductItem* product) {
    TProductItem* leaf = product ? product->GetDefaultLeaf() : nullptr;
    if (!leaf) return;
    // Without a leaf the item is not touched at all. Without a configured page it gets the new
    // product, but no page is built here.
    item.SetProductItem(leaf);
    const TProductPageDef* conf = ConfPageOf(leaf);
    if (!conf) return;
    auto page = std::make_unique<TProductPageDef>(nullptr);
    // Works on a copy, because the configured page belongs to the catalogue and serves other items
    // as well.
    page->Assign(*conf);
    if (const TProductPageDef* old = item.GetPageDef()) {
        std::vector<const TPhotoDef*> left;
        for (int i = 0; i < old->Prints.Count(); ++i) {
            const TPrintDef& from = *old->Prints[i];
            // Pictures keep their print and field number where the new page has that place. Null
            // means the new page has fewer prints, and the pictures of this one go to left.
            TPrintDef* to = i < page->Prints.Count() ? page->Prints[i] : nullptr;
            for (int k = 0; k < from.Pictures.Count(); ++k) {
                const TPhotoDef& photo = *from.Pictures[k]->Photo;
                if (!photo.HasPicture()) continue;
                if (to && k < to->Pictures.Count())
                    PutPhoto(*to->Pictures[k]->Photo, photo);
                else
                    left.push_back(&photo);
            }
            // Texts move by position as well. A label without paragraphs is skipped, so the new
            // page keeps its preset text there; labels beyond the new count are dropped.
            if (to)
                for (int k = 0; k < from.Labels.Count() && k < to->Labels.Count(); ++k)
                    if (from.Labels[k]->Paragraphs.Count() > 0)
                        to->Labels[k]->Paragraphs.SetItems(from.Labels[k]->Paragraphs.Items());
        }
        // Pictures without a matching place fill the empty fields in page order. If an old print
        // had three pictures and the new one has two fields, the third takes the next free field
        // of any print, and is dropped if there is none.
        size_t next = 0;
        for (const auto& print : page->Prints)
            for (const auto& picture : print->Pictures)
                if (next < left.size() && !picture->Photo->HasPicture()) PutPhoto(*picture->Photo, *left[next++]);
    }
    // Must come last: old and the pointers in left refer to the page that is replaced here.
    item.SetPageDef(std::move(page));
}

// ---- the dialogs ---------------------------------------------------------------------------

bool SaveCartWithDialog(TCart& cart, TCartFileUI& ui) {
    // Other modes skip the questions and save straight to the cart's own file. False means
    // cancelled, replacing declined or save failed.
    if (cart.HandlingMode == 1) {
        // 1.
        TCartFileDialog dialog;
        dialog.Save = true;
        dialog.FileName = CartFileDefaultName();
        dialog.Filter = CartFileFilter();
        dialog.DefaultExt = kCartFileExt;
        dialog.InitialFolder = GetSpecialFolderPath(CSIDL_PERSONAL);
        // A cart of a file of the customer's (opened, saved, or restored after a crash) is
        // offered that file: their "Speichern" goes there unless they name another.
        if (!cart.FileName.empty()) {
            dialog.FileName = fs::path(cart.FileName).stem().string();
            dialog.InitialFolder = fs::path(cart.FileName).parent_path().string();
        }
        std::string chosen;
        for (;;) {
            // 2.
            if (!ui.RunFileDialog(dialog, chosen)) {
                ui.ProcessMessages();
                return false;
            }
            // Made absolute and normal so that the comparison with cart.FileName below works on
            // the text.
            chosen = NormalPath(chosen).string();
            const std::string folder = fs::path(chosen).parent_path().string();
            // 3.
            if (IsPathWriteProtected(folder)) {
                ui.ShowMessage(FormatText(ResString(511108, "Auf diesen Pfad (%s) kann nicht geschrieben werden. "
                                                            "Bitte wählen Sie ein anderes Ziel aus."),
                                          folder));
                continue;
            }
            // 4. The estimate as the chosen file would take it.
            const std::string saved = cart.FileName;
            // Save derives the picture folder from FileName, so the name is lent for the estimate:
            // pictures already in that folder need no room again. It goes back at once, because
            // the customer may still cancel.
            cart.FileName = chosen;
            const int64_t needed = cart.Save(true, cfCountBytes);
            cart.FileName = saved;
            // A failed estimate gives -1, which no free space of 0 or more falls below. The dialog
            // then goes on, and the real save reports the cause.
            if (GetDiskFree(chosen) < needed) {
                ui.ShowMessage(FormatText(ResString(511109, "Das Laufwerk %s hat nicht genug freien Speicher, um den "
                                                            "Warenkorb zu speichern. Bitte wählen Sie ein anderes "
                                                            "Medium aus."),
                                          folder));
                continue;
            }
            break;
        }
        // 5.
        std::error_code ec;
        if (fs::exists(chosen, ec)) {
            if (!ui.AskYesNo(chosen + ResString(511110, " existiert bereits. Möchten Sie sie ersetzen?"))) {
                ui.ProcessMessages();
                return false;
            }
            // Another cart's file is removed through a cart of its own, so its picture copies go
            // too. The cart's own file must not be cleared this way, since its items may name
            // pictures in that folder; Save replaces it instead.
            if (chosen != cart.FileName) {
                TCart stored(cart.GetCatalogueSource(), 1);
                stored.FileName = chosen;
                stored.ClearAndDeleteFile();
            }
            cart.RegisterFileUsage();
        }
        // 6.
        cart.FileName = chosen;
        ui.ProcessMessages();
    }
    // 7.
    return cart.Save(false, cfWriteFile) != -1;
}

bool OpenCartWithDialog(std::unique_ptr<TCart>& cart, const TCartOpenOptions& options, TCartFileUI& ui) {
    if (!cart) return false;
    std::string chosen;
    // In other modes chosen stays empty; a nameless new cart in mode 0 then loads the default
    // file.
    if (cart->HandlingMode == 1) {
        const bool legacy = options.LegacyImport && !options.LegacyExt.empty();
        TCartFileDialog dialog;
        dialog.Save = false;
        dialog.Filter = CartFileFilter(legacy ? options.LegacyExt : std::string());
        dialog.DefaultExt = kCartFileExt;
        dialog.InitialFolder = GetSpecialFolderPath(CSIDL_PERSONAL);
        const bool ok = ui.RunFileDialog(dialog, chosen);
        ui.ProcessMessages();
        if (!ok) return false;
        // The import handles the file by itself: cart is not replaced here, and its result is
        // returned as it is.
        if (legacy && SameText(fs::path(chosen).extension().string(), "." + options.LegacyExt)) {
            // True only when the import took the file: a failed one has opened nothing.
            return options.LegacyImport(chosen);
        }
    }
    // 2. The new cart takes the old one's place only once the file was read.
    auto fresh = std::make_unique<TCart>(cart->GetCatalogueSource(), options.HandlingMode);
    std::string message;
    bool complete = false;
    try {
        complete = fresh->Load(chosen, fresh->GetCatalogue(), message, false);
    } catch (const std::exception& e) {
        // The new cart is dropped with whatever it had read, and the caller keeps the old one with
        // its items.
        fresh.reset();
        cart->RegisterFileUsage();
        TUVOError error;
        ExceptionToError(e, kOpenPlace, error);
        ui.ShowMessage(FormatText(ResString(511111, "Der Warenkorb %s konnte nicht geöffnet werden."), chosen) +
                       "<br/><br/>" + FileReadFailureText(error));
        return false;
    }
    // cart is the caller's own pointer. The old object is destroyed by the move, so pointers to it
    // or its items must not be used afterwards.
    cart->Clear();
    cart = std::move(fresh);
    // What the file still held is the cart now, also when the load had something to
    // report: the screens list a loaded cart's items.
    cart->Loaded = true;
    if (!complete) ui.ShowMessage(message);
    return true;
}
