// The definition model as XML, and saving definitions with their pictures.
// Zero values are not written; angles are degrees in XML; "version" stands
// only on the element at the top of a write.
#include "photobook/ProductDef.h"

#include "core/FileUtils.h"
#include "core/StringUtils.h"
#include "core/DataFiles.h"
#include "core/UVOErrors.h"
#include "photobook/TempFileManager.h"
#include "platform/files/Files.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <system_error>

namespace fs = std::filesystem;

// Receives progress as a value between the from and to handed to a book load or save. It may stay
// unset; Notify tests it before the call.
std::function<void(double fraction)> PBNotifyProgress;
// Called with the full target name just before a rendered or copied picture is written, so a
// listener also hears of a file whose creation then fails.
std::function<void(const std::string& fileName)> PBNoteNewFile;

namespace {
// One pointer per thread: a TSaveCopies made on one thread is not seen by saves that run on
// another.
thread_local TSaveCopies* currentSaveCopies = nullptr;
}

// Objects may nest: the new one becomes current and remembers the one it hides. A lookup goes to
// the innermost object alone and does not fall back to the outer one.
TSaveCopies::TSaveCopies() : previous_(currentSaveCopies) { currentSaveCopies = this; }

// Destruction has to run in reverse order of construction and on the same thread; otherwise the
// current pointer would be left on an object that is gone.
TSaveCopies::~TSaveCopies() { currentSaveCopies = previous_; }

TSaveCopies* TSaveCopies::Current() { return currentSaveCopies; }

// Builds one key for all spellings of the same path: "/x/pics/../a.jpg" and "/x/a.jpg" match, as
// do the folders "/x/pics" and "/x/pics/". Links are not resolved, so a file reached through a
// link has a key of its own.
std::string TSaveCopies::Key(const std::string& source, const std::string& folder) {
    std::error_code ec;
    const std::string file = fs::absolute(fs::path(source), ec).lexically_normal().string();
    std::string dir = fs::absolute(fs::path(folder), ec).lexically_normal().string();
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // No path holds a zero byte.
    return file + '\0' + dir;
}

// Distinguishes three answers: null when the pair was not noted, an empty text when the picture
// was only counted, and otherwise the name of the copy. The pointer leads into copies_, so use it
// before the entry changes.
const std::string* TSaveCopies::Find(const std::string& source, const std::string& folder) const {
    const auto it = copies_.find(Key(source, folder));
    return it == copies_.end() ? nullptr : &it->second;
}

// A later note replaces an earlier one, so a real copy takes the place of the empty entry left by
// counting.
void TSaveCopies::Note(const std::string& source, const std::string& folder, const std::string& copy) {
    copies_[Key(source, folder)] = copy;
}

namespace {

constexpr double kPi = std::numbers::pi;

// Runs body; any exception leaves as EUVOException with this place (our own
// keep their code and texts).
template <class F>
void Wrapped(const char* place, F&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        // Nested calls pass through here once per level on the way out. Something thrown that does
        // not derive from std::exception passes unchanged.
        throw EUVOException::CreateFromException(e, place);
    }
}

// The position is the LayoutVariant value, so the order must not change; 0 means no variant. A
// further entry also needs the bound 5 raised in LayoutVariantFromText and in TPrintDef::WriteXML.
const char* const kLayoutVariants[] = {"", "default_symmetric", "withtext_symmetric", "experimental", "relaxed"};

uint8_t LayoutVariantFromText(const std::string& text) {
    for (uint8_t i = 1; i < 5; ++i)
        if (SameText(text, kLayoutVariants[i])) return i;
    // Unknown text becomes 0 and is therefore left out at the next write.
    return 0;
}

// A negative from, or a to of zero or less, switches reporting off for that load or save, even
// when a listener is set.
void Notify(double from, double to, double value) {
    if (from >= 0 && to > 0 && PBNotifyProgress) PBNotifyProgress(value);
}

std::string WithDelimiter(const std::string& folder) {
    // An empty folder stays empty; adding the slash would turn it into the root folder.
    if (folder.empty() || folder.back() == '/') return folder;
    return folder + "/";
}

fs::path NormalFolder(const std::string& folder) {
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(folder), ec).lexically_normal();
    // Normalizing "/x/pics/" keeps the final slash, which leaves an empty file name; taking the
    // parent gives "/x/pics", the form that parent_path() of a file inside yields. Callers rule
    // out an empty folder first.
    if (!p.empty() && !p.has_filename()) p = p.parent_path();
    return p;
}

// Whether a file lies directly in folder (paths compared exactly, after
// making them absolute and normal).
bool LiesInFolder(const std::string& file, const std::string& folder) {
    if (file.empty() || folder.empty()) return false;
    std::error_code ec;
    fs::path f = fs::absolute(fs::path(file), ec).lexically_normal();
    // Only the direct parent counts: for "/x/pics", "/x/pics/a.jpg" matches and
    // "/x/pics/sub/a.jpg" does not.
    return f.parent_path() == NormalFolder(folder);
}

// Whether a file lies in folder or below it (paths compared as LiesInFolder does).
bool UnderFolder(const std::string& file, const std::string& folder) {
    if (file.empty() || folder.empty()) return false;
    std::error_code ec;
    const std::string f = fs::absolute(fs::path(file), ec).lexically_normal().string();
    // The added slash keeps "/x/pics2/a.jpg" from counting as below "/x/pics".
    return f.rfind(NormalFolder(folder).string() + "/", 0) == 0;
}

// The mark that keeps the picture at the next save; a link is never followed.
void RemoveWriteBits(const std::string& file) { SetFileReadOnly(file, true); }

}  // namespace

namespace {

// Whether nothing from folder down to path (below folder) is a link: a name in
// the picture folder must not lead elsewhere through one.
bool NoLinkBelow(const fs::path& folder, const fs::path& path) {
    // The folder itself has to pass as well, since the loop below looks only at the parts beneath
    // it.
    if (!platform::files::IsPlainFolder(folder)) return false;
    fs::path at = folder;
    for (const fs::path& part : path.lexically_relative(folder)) {
        at /= part;
        std::error_code ec;
        // symlink_status looks at the entry itself; plain status would follow the link and report
        // its target, hiding what is searched for here.
        const fs::file_status status = fs::symlink_status(at, ec);
        if (fs::is_symlink(status)) return false;
        if (!fs::exists(status)) return true;  // a missing picture is missing, not outside
    }
    return true;
}

}  // namespace

// Turns a stored name into a full path, or into an empty one. With the folder "/x/pics",
// "sub/a.jpg" gives "/x/pics/sub/a.jpg", while "../a.jpg" would give "/x/a.jpg" and is refused. An
// empty result with refused false means that there was no name, or a relative name without a
// folder.
std::string ResolveDefPictureName(const std::string& stored, const std::string& folder, bool* refused) {
    if (refused) *refused = false;
    if (stored.empty()) return {};
    // Undoes the steps of WriteXMLTo in reverse: first the text form, then the placeholder.
    std::string name = platform::files::FromDataPath(ExpandPathPlaceholder(FileNameFromText(stored)));
    fs::path p(name);
    // Absolute names are not held to the folder here; TPhotoDef::LoadFrom applies its own test to
    // those.
    if (p.is_absolute()) return p.lexically_normal().string();
    if (folder.empty()) return {};  // never against the working folder
    fs::path base = NormalFolder(folder);
    fs::path resolved = (base / p).lexically_normal();
    // The comparison with the parent covers a base of "/", where base plus slash would be "//" and
    // match nothing; the prefix covers subfolders. The test needs the normalized path, as ".."
    // parts would otherwise slip past the prefix.
    const bool inside = resolved.parent_path() == base || resolved.string().rfind(base.string() + "/", 0) == 0;
    if (!inside || !NoLinkBelow(base, resolved)) {
        if (refused) *refused = true;
        return {};
    }
    return resolved.string();
}

// ---- TSizeDef ---------------------------------------------------------------

void TSizeDef::ReadXML(const XMLNode& node, int64_t& version) {
    Wrapped("ProductDef.TSizeDef.ReadXML", [&] {
        ClientHCenter = GetXMLAttrFloat(node, "client_h_center", 0);
        ClientVCenter = GetXMLAttrFloat(node, "client_v_center", 0);
        ClientHSize = GetXMLAttrFloat(node, "client_h_size", 0);
        ClientVSize = GetXMLAttrFloat(node, "client_v_size", 0);
        Tag = GetXMLAttrInt(node, "tag", 0);
        TagString = GetXMLAttrStr(node, "tag_string", "");
        FixedPos = GetXMLAttrBool(node, "fixed_pos", false);
        // The version is kept as a whole number: 1.1 in the file becomes 11000. Without the
        // attribute the incoming version stays, which is how nested elements inherit it. As
        // version is a reference, overriding ReadXML methods see the new value once this base call
        // returns.
        version = Round(GetXMLAttrFloat(node, "version", static_cast<double>(version) / 10000) * 10000);
    });
}

void TSizeDef::WriteXML(XMLNode node, bool writeVersion) const {
    Wrapped("ProductDef.TSizeDef.WriteXML", [&] {
        SetXMLAttrFloat(node, "client_h_center", ClientHCenter);
        SetXMLAttrFloat(node, "client_v_center", ClientVCenter);
        SetXMLAttrFloat(node, "client_h_size", ClientHSize);
        SetXMLAttrFloat(node, "client_v_size", ClientVSize);
        SetXMLAttrInt(node, "tag", Tag);
        SetXMLAttrStr(node, "tag_string", TagString);
        SetXMLAttrBool(node, "fixed_pos", FixedPos);
        // Read back as 11000 by ReadXML.
        if (writeVersion) SetXMLAttrFloat(node, "version", 1.1);
    });
}

// The plain form has no picture, so folder, total and the copy settings go unused; overrides that
// own a photo pass them on.
void TSizeDef::InternalSaveTo(XMLNode node, const std::string& folder, int64_t& total, bool writeVersion,
                              bool onlyTemp, uint8_t flags) {
    WriteXML(node, writeVersion);
}

// The version arrives by value, so one read from this node does not carry over to its siblings.
void TSizeDef::LoadFrom(const XMLNode& node, const std::string& folder, int64_t version) { ReadXML(node, version); }

// Entry point for saving a single definition as the top element, hence the fixed true for the
// version; parents save their children through InternalSaveTo with false.
void TSizeDef::SaveTo(XMLNode node, const std::string& folder, int64_t& total, bool onlyTemp, uint8_t flags) {
    Wrapped("ProductDef.TSizeDef.SaveTo", [&] { InternalSaveTo(node, folder, total, true, onlyTemp, flags); });
}

// ---- TAreaDef, TGraphicDef, TLabelDef ------------------------------------------

void TAreaDef::ReadXML(const XMLNode& node, int64_t& version) {
    Wrapped("ProductDef.TAreaDef.ReadXML", [&] {
        TSizeDef::ReadXML(node, version);
        Fixed = GetXMLAttrBool(node, "fixed", false);
    });
}

void TAreaDef::WriteXML(XMLNode node, bool writeVersion) const {
    Wrapped("ProductDef.TAreaDef.WriteXML", [&] {
        TSizeDef::WriteXML(node, writeVersion);
        SetXMLAttrBool(node, "fixed", Fixed);
    });
}

void TGraphicDef::ReadXML(const XMLNode& node, int64_t& version) {
    Wrapped("ProductDef.TGraphicDef.ReadXML", [&] {
        TAreaDef::ReadXML(node, version);
        // Angle is held in radians: 90 in the file becomes about 1.5708 here, and WriteXML turns
        // it back.
        SetAngle(GetXMLAttrFloat(node, "angle", 0) * kPi / 180);
    });
}

void TGraphicDef::WriteXML(XMLNode node, bool writeVersion) const {
    Wrapped("ProductDef.TGraphicDef.WriteXML", [&] {
        TAreaDef::WriteXML(node, writeVersion);
        SetXMLAttrFloat(node, "angle", Angle * 180 / kPi);
    });
}

// Writes the attributes first, then the photo, then whatever a derived class adds through
// WriteXMLContent; a label puts its font and text there. Saving can change the photo too, because
// copying its picture gives it a new file name.
void TGraphicDef::InternalSaveTo(XMLNode node, const std::string& folder, int64_t& total, bool writeVersion,
                                 bool onlyTemp, uint8_t flags) {
    Wrapped("ProductDef.TGRaphicDef.InternalSaveTo", [&] {
        WriteXML(node, writeVersion);
        Photo->InternalSaveTo(node.AppendElement("photo_def"), folder, total, false, onlyTemp, flags);
        WriteXMLContent(node);
    });
}

void TGraphicDef::LoadFrom(const XMLNode& node, const std::string& folder, int64_t version) {
    Wrapped("ProductDef.TGraphicDef.LoadFrom", [&] {
        ReadXML(node, version);
        // ReadXML may have replaced version with the one on this node, so the photo has to be
        // loaded after it.
        Photo->LoadFrom(node.ChildElement("photo_def"), folder, version);
    });
}

void TLabelDef::ReadXML(const XMLNode& node, int64_t& version) {
    // Updating stays set while font and paragraphs are filled in one by one. Both ways out clear
    // it, but TextChanged runs only after a complete read.
    Updating = true;
    try {
        Wrapped("ProductDef.TLabelDef.ReadXML", [&] {
            TGraphicDef::ReadXML(node, version);
            WordWrap = GetXMLAttrBool(node, "wordwrap", true);
            XMLNode font = node.ChildElement("font");
            Font.SetColor(GetXMLAttrInt(font, "color", 0));
            Font.SetName(GetXMLAttrStr(font, "name", "Arial"));
            Font.SetSize(GetXMLAttrInt(font, "size", 12));
            int32_t alignment = GetXMLAttrInt(font, "alignment", 0);
            // The file counts alignments from 1, the enum from 0: a stored 2 becomes enum value 1.
            // A missing value (0) or one out of range, such as 7, gives taCenter.
            Alignment = alignment >= 1 && alignment <= 3 ? static_cast<TAlignment>(alignment - 1) : taCenter;
            // Only the low four bits are kept: 19 (0x13) becomes 3.
            Font.SetStyle(static_cast<uint8_t>(GetXMLAttrInt(font, "style", 0) & 0x0F));
            std::vector<std::string> paragraphs;
            // Tested only after the base ReadXML, which may have taken a different version from
            // this node.
            if (version == kDefVersion10) {
                // The old form: "text" children of the field itself, ending in a literal "\n".
                for (const XMLNode& text : node.ChildElements()) {
                    if (text.Name() != "text") continue;
                    std::string value = GetXMLAttrStr(text, "value", "");
                    // Compares two characters, a backslash and an n, not a line break. At most one
                    // such ending is removed, and a value that holds nothing else becomes an empty
                    // paragraph.
                    if (value.size() >= 2 && value.compare(value.size() - 2, 2, "\\n") == 0)
                        value.resize(value.size() - 2);
                    paragraphs.push_back(value);
                }
            } else {
                for (const XMLNode& p : node.ChildElement("text").ChildElements())
                    if (p.Name() == "paragraph") paragraphs.push_back(GetXMLAttrStr(p, "value", ""));
            }
            Paragraphs.SetItems(std::move(paragraphs));
        });
    } catch (...) {
        Updating = false;
        throw;
    }
    Updating = false;
    // Has to follow the reset of Updating and the new paragraphs, so that it works on the finished
    // state.
    TextChanged();
}

void TLabelDef::WriteXML(XMLNode node, bool writeVersion) const {
    Wrapped("ProductDef.TLabelDef.WriteXML", [&] {
        TGraphicDef::WriteXML(node, writeVersion);
        // Only False is written, because a missing "wordwrap" reads as true. SetXMLAttrBool would
        // not do: it drops false values.
        if (!WordWrap) node.SetAttribute("wordwrap", "False");
    });
}

void TLabelDef::WriteXMLContent(XMLNode node) const {
    Wrapped("ProductDef.TLabelDef.WriteXML", [&] {
        XMLNode font = node.AppendElement("font");
        font.SetAttribute("color", "$" + LabelColorToText(Font.GetColor()));
        SetXMLAttrStr(font, "name", Font.GetName());
        SetXMLAttrInt(font, "size", Font.GetSize());
        // Set directly and counted from 1, so the first alignment also appears in the file and
        // stays distinct from a missing one.
        font.SetAttribute("alignment", std::to_string(static_cast<int>(Alignment) + 1));
        SetXMLAttrInt(font, "style", Font.GetStyle());
        XMLNode text = node.AppendElement("text");
        // An empty paragraph still gets its element, so blank paragraphs survive saving and
        // loading.
        for (const std::string& p : Paragraphs.Items()) SetXMLAttrStr(text.AppendElement("paragraph"), "value", p);
        // Output only: ReadXML takes the text from the paragraphs and does not look at "lines".
        XMLNode lines = node.AppendElement("lines");
        for (const std::string& l : Lines) SetXMLAttrStr(lines.AppendElement("line"), "value", l);
    });
}

// ---- TPhotoDef -------------------------------------------------------------------

void TPhotoDef::ReadXML(const XMLNode& node, int64_t& version) {
    Wrapped("ProductDef.TPhotoDef.ReadXML", [&] { TSizeDef::ReadXML(node, version); });
}

void TPhotoDef::WriteXMLTo(XMLNode node, const std::string& folder, bool writeVersion) const {
    Wrapped("ProductDef.TPhotoDef.WriteXML", [&] {
        // In a save with a picture folder, a photo without a picture leaves its element empty.
        // Without a folder the attributes are written all the same.
        if (!folder.empty() && !HasPicture()) return;
        TSizeDef::WriteXML(node, writeVersion);
        SetXMLAttrInt(node, "pos_align", GetPosAlign());
        XMLNode file = node.AppendElement("file");
        // A picture directly in the folder is stored by its bare name, "/x/pics/a.jpg" as "a.jpg",
        // so the folder can move and the name still resolves on loading. Others, including those
        // in subfolders, keep the full path with the placeholder put in.
        std::string name = LiesInFolder(FileName, folder) ? fs::path(FileName).filename().string()
                                                          : CollapsePathPlaceholder(FileName);
        SetXMLAttrStr(file, "filename", FileNameToText(name));
        SetXMLAttrStr(file, "original_filename", FileNameToText(CollapsePathPlaceholder(OriginalFileName)));
        SetXMLAttrInt(file, "width", PixelWidth);
        SetXMLAttrInt(file, "height", PixelHeight);
    });
}

// Takes geometry and version first, then the picture, and the alignment last. A bad picture name
// is reported through SetError rather than thrown, so the rest of the document still loads.
void TPhotoDef::LoadFrom(const XMLNode& node, const std::string& folder, int64_t version) {
    Wrapped("ProductDef.TPhotoDef.LoadFrom", [&] {
        ReadXML(node, version);
        XMLNode file = node.ChildElement("file");
        std::string stored = GetXMLAttrStr(file, "filename", "");
        bool refused = false;
        std::string resolved = ResolveDefPictureName(stored, folder, &refused);
        // A name that cannot be resolved keeps its text but names no picture.
        FileName = resolved.empty() ? stored : resolved;
        OriginalFileName = ExpandPathPlaceholder(FileNameFromText(GetXMLAttrStr(file, "original_filename", "")));
        // A loaded picture does not belong to the temporary files, so a save with onlyTemp leaves
        // it where it is.
        IsTemp = false;
        UneditedFileName.clear();
        if (resolved.empty()) {
            HasFile = false;
        } else if (!ReadPictureInfo(FileName) && HasFile && !UnderFolder(FileName, folder)) {
            // A name outside the picture folder counts only as a picture this
            // program can read: a file from elsewhere must not make a save copy
            // (and an order send) some other file of the user's.
            HasFile = false;
            // Shares the report below with names that leave the folder. An unreadable file under
            // the picture folder is not refused and keeps its HasFile.
            refused = true;
        }
        if (refused) {
            TUVOError error;
            SetError(208, "ProductDef.TPhotoDef.LoadFrom",
                     "Der Bildname \"" + stored + "\" nennt kein Bild im Bilderordner.", "", error);
        }
        int32_t mode = GetXMLAttrInt(node, "pos_align", 0);
        // Values up to paInsideFit leave the geometry as read. Larger ones are capped at
        // paDefault, which keeps the cast within the known modes.
        if (mode > paInsideFit) ApplyPosAlign(static_cast<TPosAlign>(std::min<int32_t>(mode, paDefault)));
    });
}

// Combines the stem of the original name with the extension of the current file: original
// "IMG_7.png" and file "t3.jpg" give "IMG_7.jpg", then "IMG_7_1.jpg", "IMG_7_2.jpg" if taken. The
// name is only chosen, not reserved, so the file must be created before the next name is asked
// for.
std::string TPhotoDef::MakeUniqueName(const std::string& folder) const {
    std::string dir = WithDelimiter(folder);
    const std::string& from = OriginalFileName.empty() ? FileName : OriginalFileName;
    // A copy is named in UTF-8, so that its name is stored as it stands.
    std::string base = FileNameAsUtf8(fs::path(platform::files::FromDataPath(from)).stem().string());
    std::string ext = FileNameAsUtf8(fs::path(FileName).extension().string());
    // The system ends a name at a zero byte: past it, every candidate would name the same file.
    base.resize(std::min(base.size(), base.find('\0')));
    // find returns the largest size_t when there is no zero byte, so the minimum then leaves the
    // text whole.
    ext.resize(std::min(ext.size(), ext.find('\0')));
    std::error_code ec;
    std::string candidate = dir + base + ext;
    // symlink_status makes a link count as taken even when its target is missing, so no copy is
    // written through it.
    for (int i = 1; fs::exists(fs::symlink_status(candidate, ec)); ++i)
        candidate = dir + base + "_" + std::to_string(i) + ext;
    return candidate;
}

// Brings the picture into the folder by rendering or copying and adds the space needed to total.
// Without sfWriteFiles it only counts and leaves FileName alone. False means that the file copy
// failed; having nothing to do, or a source that is gone, returns true.
bool TPhotoDef::CopyPicture(const std::string& folderIn, int64_t& total, bool onlyTemp, uint8_t flags,
                            platform::FileFailure* failure) {
    // Preset so that a caller reads a defined value even when no copy is attempted.
    if (failure) *failure = platform::FileFailure::Other;
    std::string folder = WithDelimiter(folderIn);
    // With onlyTemp, a picture that is not temporary stays where it is and adds nothing to total.
    if (!HasPicture() || (onlyTemp && !IsTemp)) return true;
    bool writeFiles = flags & sfWriteFiles;
    int64_t size = std::max<int64_t>(FileSize, 0);
    auto* area = GetArea();
    // Only photos owned by a TPictureDef are rendered; those of pages, prints and labels take the
    // copying branch even with sfRender.
    if ((flags & sfRender) && dynamic_cast<TPictureDef*>(area)) {
        std::string name = MakeUniqueName(folder);
        double cx, cy, width, estimate = 0;
        float fraction = 1;
        if (writeFiles && PBNoteNewFile) PBNoteNewFile(name);
        bool extracted = area->ExtractPictureTo(name, false, 10, cx, cy, width, estimate, fraction, writeFiles, -2);
        if (extracted && writeFiles) SetPhoto({name, "", false, "", paExact});
        // Estimates twice the used fraction of the file, but no more than the whole: of 4,000,000
        // bytes, a fraction of 0.25 counts 2,000,000, while 0.8 would give 6,400,000 and is capped
        // at 4,000,000.
        total += GetSpaceOnDisk("", std::min(size, static_cast<int64_t>(std::trunc(size * fraction * 2.0))));
    } else if (!LiesInFolder(FileName, folder)) {
        // Copies the file; in the rendered form this serves the backgrounds,
        // which are not rendered but must not be left behind in a temporary file.
        TSaveCopies* copies = TSaveCopies::Current();
        // Without a TSaveCopies on this thread, each use of a picture is counted and copied
        // separately.
        const std::string* made = copies ? copies->Find(FileName, folder) : nullptr;
        // Only a copy serves a writing save; counting, a count serves as well.
        if (made && writeFiles && made->empty()) made = nullptr;
        if (made) {
            // Another use of a picture this save has copied (or counted) already.
            if (writeFiles) {
                ReleaseTemp();
                IsTemp = false;
                FileName = *made;
                HasFile = true;
            }
            if (writeFiles && LiesInFolder(FileName, folder)) RemoveWriteBits(FileName);
            // Leaves before total grows, so a picture used on three pages takes its space once.
            return true;
        }
        total += GetSpaceOnDisk("", size);
        // A picture deleted since it was placed keeps its name: the document still names it
        // where it was, and everything else is saved.
        if (writeFiles && FileIsGone(FileName)) return true;
        if (!writeFiles) {
            // The empty text marks the picture as counted, so that its next use in this pass adds
            // nothing.
            if (copies) copies->Note(FileName, folder, "");
            return true;
        }
        std::string name = MakeUniqueName(folder);
        if (PBNoteNewFile) PBNoteNewFile(name);
        // On failure the photo still has its old name and its temporary file, as both change only
        // after a good copy.
        if (!CopyFileVerified(FileName, name, failure)) return false;
        // Has to precede the change of FileName, since the source path is the key under which
        // later uses look.
        if (copies) copies->Note(FileName, folder, name);
        ReleaseTemp();
        IsTemp = false;
        FileName = name;
        HasFile = true;
    }
    // Also reached by a picture that was in the folder before this save, so it gets the mark as
    // well.
    if (writeFiles && LiesInFolder(FileName, folder)) RemoveWriteBits(FileName);
    return true;
}

void TPhotoDef::InternalSaveTo(XMLNode node, const std::string& folder, int64_t& total, bool writeVersion,
                               bool onlyTemp, uint8_t flags) {
    Wrapped("ProductDef.TPhotoDef.InternalSaveTo", [&] {
        // An empty folder means XML only: nothing is copied and total stays as it is.
        if (!folder.empty()) {
            // Taken beforehand because CopyPicture may change FileName; the message should name
            // the source.
            std::string source = FileName;
            platform::FileFailure failure = platform::FileFailure::Other;
            if (!CopyPicture(folder, total, onlyTemp, flags, &failure))
                throw EUVOException(2, "ProductDef.TPhotoDef.CopyPicture",
                                    "Das Bild \"" + source + "\" konnte nicht nach \"" + folder +
                                        "\" kopiert werden.",
                                    failure == platform::FileFailure::Other ? std::string()
                                                                            : platform::FileFailureClassName(failure));
        }
        // Must follow the copying: only then does FileName point into the folder, and the XML gets
        // the bare name of the copy.
        WriteXMLTo(node, folder, writeVersion);
    });
}

// ---- TPrintDef, TPageDef ---------------------------------------------------------

void TPrintDef::ReadXML(const XMLNode& node, int64_t& version) {
    Wrapped("ProductDef.TPrintDef.ReadXML", [&] {
        TAreaDef::ReadXML(node, version);
        LayoutVariant = LayoutVariantFromText(GetXMLAttrStr(node, "layout_variant", ""));
        WizardExclusive = GetXMLAttrBool(node, "wizard_exclusive", false);
    });
}

void TPrintDef::WriteXML(XMLNode node, bool writeVersion) const {
    Wrapped("ProductDef.TPrintDef.WriteXML", [&] {
        TAreaDef::WriteXML(node, writeVersion);
        // The range test also guards the table access. Variant 0 is left out, and 4 is written as
        // "relaxed".
        if (LayoutVariant > 0 && LayoutVariant < 5) SetXMLAttrStr(node, "layout_variant", kLayoutVariants[LayoutVariant]);
        SetXMLAttrBool(node, "wizard_exclusive", WizardExclusive);
    });
}

void TPrintDef::InternalSaveTo(XMLNode node, const std::string& folder, int64_t& total, bool writeVersion,
                               bool onlyTemp, uint8_t flags) {
    Wrapped("ProductDef.TPrintDef.InternalSaveTo", [&] {
        WriteXML(node, writeVersion);
        // A background is copied only when it is a temporary file.
        Photo->InternalSaveTo(node.AppendElement("photo_def"), folder, total, false, true, flags);
        for (const auto& picture : Pictures) {
            // Generated pictures are not stored. With sfRender, those that do not touch the print
            // are dropped too; labels have no such test.
            if (picture->Generated || ((flags & sfRender) && !picture->IntersectsPrint())) continue;
            picture->InternalSaveTo(node.AppendElement("picture_def"), folder, total, false, onlyTemp, flags);
        }
        for (const auto& label : Labels) {
            if (label->Generated) continue;
            label->InternalSaveTo(node.AppendElement("label_def"), folder, total, false, onlyTemp, flags);
        }
    });
}

void TPrintDef::LoadFrom(const XMLNode& node, const std::string& folder, int64_t version) {
    Wrapped("ProductDef.TPrintDef.LoadFrom", [&] {
        ReadXML(node, version);
        Photo->LoadFrom(node.ChildElement("photo_def"), folder, version);
        // Loading replaces the content: without clearing, a second load would append to the old
        // pictures.
        ClearPictures();
        for (const XMLNode& child : node.ChildElements()) {
            if (child.Name() != "picture_def") continue;
            auto picture = std::make_unique<TPictureDef>(this);
            // Loaded before it joins the list, so a picture whose loading throws is not left there
            // half filled.
            picture->LoadFrom(child, folder, version);
            Pictures.Add(std::move(picture));
        }
        ClearLabels();
        // A second pass, so the order of pictures and labels relative to each other in the file
        // does not matter.
        for (const XMLNode& child : node.ChildElements()) {
            if (child.Name() != "label_def") continue;
            auto label = std::make_unique<TLabelDef>(this);
            label->LoadFrom(child, folder, version);
            Labels.Add(std::move(label));
        }
    });
}

void TPageDef::ReadXML(const XMLNode& node, int64_t& version) {
    Wrapped("ProductDef.TPageDef.ReadXML", [&] {
        TAreaDef::ReadXML(node, version);
        Collage = GetXMLAttrBool(node, "collage", false);
    });
}

void TPageDef::WriteXML(XMLNode node, bool writeVersion) const {
    Wrapped("ProductDef.TPageDef.WriteXML", [&] {
        TAreaDef::WriteXML(node, writeVersion);
        SetXMLAttrBool(node, "collage", Collage);
    });
}

void TPageDef::InternalSaveTo(XMLNode node, const std::string& folder, int64_t& total, bool writeVersion,
                              bool onlyTemp, uint8_t flags) {
    Wrapped("ProductDef.TPageDef.InternalSaveTo", [&] {
        WriteXML(node, writeVersion);
        // The fixed true is onlyTemp: like a print's background, a page's is copied only when it
        // is temporary.
        Photo->InternalSaveTo(node.AppendElement("photo_def"), folder, total, false, true, flags);
        for (const auto& print : Prints)
            print->InternalSaveTo(node.AppendElement("print_def"), folder, total, false, onlyTemp, flags);
    });
}

void TPageDef::LoadFrom(const XMLNode& node, const std::string& folder, int64_t version) {
    Wrapped("ProductDef.TPageDef.LoadFrom", [&] {
        ReadXML(node, version);
        Photo->LoadFrom(node.ChildElement("photo_def"), folder, version);
        // Old prints go first, so the page ends up with just those in the file.
        ClearPrints();
        for (const XMLNode& child : node.ChildElements()) {
            if (child.Name() != "print_def") continue;
            auto print = std::make_unique<TPrintDef>(this);
            print->LoadFrom(child, folder, version);
            AddPrint(std::move(print), -1);
        }
    });
}

// ---- TPhotoBookDef -----------------------------------------------------------------

void TPhotoBookDef::ReadXML(const XMLNode& node, int64_t& version) {
    try {
        HasPageNumbers = GetXMLAttrBool(node, "has_page_numbers", false);
        ProductId = GetXMLAttrStr(node, "product_id", "");
        MinPageCount = GetXMLAttrInt(node, "min_page_count", 16);
        // Missing values take the default, and a stored zero or negative count does too: -3
        // becomes 16 here and 100 for the maximum below.
        if (MinPageCount < 1) MinPageCount = 16;
        MaxPageCount = GetXMLAttrInt(node, "max_page_count", 100);
        if (MaxPageCount < 1) MaxPageCount = 100;
        version = Round(GetXMLAttrFloat(node, "version", static_cast<double>(version) / 10000) * 10000);
    } catch (const std::exception& e) {
        TUVOError error;
        // Unlike the other readers, this one records error 208 itself and throws an Exception with
        // that text in front; Wrapped in LoadFrom then adds its own place.
        SetError(208, "ProductDef.TPhotoBookDef.ReadXML", e.what(), ExceptionClassName(e), error);
        throw Exception(ErrorCodeToText(208) + e.what());
    }
}

void TPhotoBookDef::WriteXML(XMLNode node, bool writeVersion) const {
    Wrapped("ProductDef.TPhotoBookDef.WriteXML", [&] {
        SetXMLAttrBool(node, "has_page_numbers", HasPageNumbers);
        SetXMLAttrStr(node, "product_id", ProductId);
        SetXMLAttrInt(node, "min_page_count", MinPageCount);
        SetXMLAttrInt(node, "max_page_count", MaxPageCount);
        if (writeVersion) SetXMLAttrFloat(node, "version", 1.1);
    });
}

void TPhotoBookDef::LoadFrom(const XMLNode& node, const std::string& folder, double from, double to,
                             int64_t version) {
    Wrapped("ProductDef.TPhotoBookDef.LoadFrom", [&] {
        Notify(from, to, from);
        ReadXML(node, version);
        // Dropped first, so a book without the element does not keep the previous one's.
        DocumentElements.reset();
        if (XMLNode elements = node.ChildElement("document_elements")) {
            // These elements belong to no page, hence the null parent.
            DocumentElements = std::make_unique<TPrintDef>(nullptr);
            DocumentElements->LoadFrom(elements, folder, version);
        }
        Pages.Clear();
        std::vector<XMLNode> children = node.Children();
        size_t n = children.size();
        for (size_t k = 0; k < n; ++k) {
            if (!children[k].IsElement() || children[k].Name() != "page_def") continue;
            // Counts all child nodes, not just pages: with 0 to 1 and four children, the first
            // page reports 0.25. Skipped nodes report nothing, so steps can be uneven.
            Notify(from, to, from + static_cast<double>(k + 1) * (to - from) / static_cast<double>(n));
            auto page = std::make_unique<TPageDef>(this);
            TPageDef* added = page.get();
            // Must be set before AddPage, while the count is still zero for the first page.
            page->FirstPage = Pages.Count() == 0;
            AddPage(std::move(page), -1);
            // The page now belongs to the book; the raw pointer was taken before the move, which
            // left the unique_ptr empty.
            added->LoadFrom(children[k], folder, version);
        }
        Notify(from, to, to);
    });
}

void TPhotoBookDef::InternalSaveTo(XMLNode node, const std::string& folder, int64_t& total, double from, double to,
                                   bool onlyTemp, uint8_t flags) {
    Wrapped("ProductDef.TPhotoBookDef.InternalSaveTo", [&] {
        Notify(from, to, from);
        WriteXML(node, true);
        // The empty folder keeps these pictures from being copied or counted; they are stored by
        // their full names.
        if (DocumentElements)
            DocumentElements->InternalSaveTo(node.AppendElement("document_elements"), "", total, false, true, flags);
        int count = Pages.Count();
        for (int k = 0; k < count; ++k) {
            // Reported before the page is saved: from 0.5 to 1 with four pages, the first gives
            // 0.625. An empty book does not enter the loop, so there is no division by zero.
            Notify(from, to, from + (k + 1) * (to - from) / count);
            Pages[k]->InternalSaveTo(node.AppendElement("page_def"), folder, total, false, onlyTemp, flags);
        }
        Notify(from, to, to);
    });
}

// Entry point for a whole book. It does not set up a TSaveCopies; the caller must keep one alive
// on this thread during the call if pages are to share copies. A counting pass is the same call
// without sfWriteFiles.
void TPhotoBookDef::SaveTo(XMLNode node, const std::string& folder, int64_t& total, double from, double to,
                           bool onlyTemp, uint8_t flags) {
    Wrapped("ProductDef.TPhotoBookDef.SaveTo",
            [&] { InternalSaveTo(node, folder, total, from, to, onlyTemp, flags); });
}
