#include "photobook/PhotoBookFiles.h"

#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/ResStrings.h"
#include "core/UVOErrors.h"
#include "platform/files/Files.h"

#include <filesystem>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* kLoadPlace = "UVOProdCls_2_0.LoadPhotoBookDef";
constexpr const char* kSavePlace = "UVOProdCls_2_0.SavePhotoBookDef";

// Every picture file of the book that lies in folder (canonical paths).
void CollectBookFiles(const TPhotoBookDef& book, const fs::path& folder, std::set<fs::path>& files) {
    auto add = [&](const TPhotoDef& photo) {
        if (photo.FileName.empty()) return;
        std::error_code ec;
        fs::path p = fs::absolute(photo.FileName, ec).lexically_normal();
        if (p.parent_path() == folder) files.insert(p);
    };
    for (const auto& page : book.Pages) {
        add(*page->Photo);
        for (const auto& print : page->Prints) {
            add(*print->Photo);
            for (const auto& picture : print->Pictures) add(*picture->Photo);
            for (const auto& label : print->Labels) add(*label->Photo);
        }
    }
}

// The pictures in folder that the book file on disk names: what its last save wrote.
void CollectSavedFiles(const std::string& fileName, const std::string& folderText, const fs::path& folder,
                       std::set<fs::path>& files) {
    std::error_code ec;
    if (!fs::is_regular_file(fileName, ec)) return;
    XMLDocument doc;
    try {
        ReadXMLDocument(fileName, doc);
    } catch (...) {
        return;  // an unreadable old file proves nothing stale
    }
    std::vector<XMLNode> stack{doc.DocumentElement()};
    while (!stack.empty()) {
        XMLNode node = stack.back();
        stack.pop_back();
        if (!node) continue;
        if (node.Name() == "file") {
            std::string name = ResolveDefPictureName(GetXMLAttrStr(node, "filename", ""), folderText);
            if (!name.empty()) {
                fs::path p = fs::path(name).lexically_normal();
                if (p.parent_path() == folder) files.insert(p);
            }
        }
        for (const XMLNode& child : node.ChildElements()) stack.push_back(child);
    }
}

}  // namespace

std::string GetDocFilesFolder(const std::string& fileName) {
    // The translation is data: only its "%s" is replaced, nothing is formatted.
    static constexpr const char* kBuiltIn = "%s-Dateien";
    std::string pattern = ResString(kResDocFilesFolder, kBuiltIn);
    size_t pos = pattern.find("%s");
    if (pos == std::string::npos) {
        pattern = kBuiltIn;
        pos = 0;
    }
    fs::path file(platform::files::FromDataPath(fileName));
    std::string name = file.stem().string();
    std::string folder = file.parent_path().string();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + pattern.replace(pos, 2, name);
}

std::unique_ptr<TPhotoBookDef> LoadPhotoBookDef(const std::string& fileName, XMLNode node, double from, double to) {
    std::string folder = GetDocFilesFolder(fileName);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) folder.clear();
    XMLDocument doc;
    XMLNode element;
    if (node) {
        element = node.ChildElement("photobook_def");
    } else {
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
                      bool renderPictures, bool encrypted) {
    if (!book) throw EUVOException(2, kSavePlace, "no book");
    std::error_code ec;
    std::string absoluteFile = fs::absolute(platform::files::FromDataPath(fileName), ec).string();
    std::string folder = GetDocFilesFolder(absoluteFile);
    if (fs::is_directory(folder, ec)) {
        SetFilesAttributes(folder, faReadOnly, 0);
    } else {
        try {
            platform::files::MakeFolderNoFollow(folder);
        } catch (const std::exception& e) {
            throw EUVOException::CreateFromException(e, kSavePlace);
        }
    }
    fs::path folderPath = fs::path(folder).lexically_normal();
    std::set<fs::path> previous;
    if (!node) CollectSavedFiles(absoluteFile, folder, folderPath, previous);

    uint8_t flags = sfWriteFiles | (renderPictures ? sfRender : 0);
    int64_t total = 0;
    try {
        if (node) {
            XMLNode child = node.AppendElement("photobook_def");
            book->SaveTo(child, folder, total, -1, -1, false, flags);
            RemoveEmptyXMLElements(child);
        } else {
            XMLDocument doc;
            XMLNode root = doc.CreateDocumentElement("photobook_def");
            book->SaveTo(root, folder, total, from, to, false, flags);
            RemoveEmptyXMLElements(root);
            SaveXMLDocument(doc, absoluteFile, !IsEncryptingDisabled(), true, encrypted ? 1 : 0);
        }
    } catch (const std::exception& e) {
        SetFilesAttributes(folder, faReadOnly, 0);
        throw EUVOException::CreateFromException(e, kSavePlace);
    }
    if (node) return;  // the document that holds the node owns the folder's other files

    // Stale copies: written by the previous save of this file, no longer used now.
    std::set<fs::path> used;
    CollectBookFiles(*book, folderPath, used);
    for (const fs::path& file : previous) {
        if (used.count(file)) continue;
        if (fs::is_regular_file(fs::symlink_status(file, ec))) fs::remove(file, ec);
    }
}

int64_t GetPhotoBookDefSaveSize(TPhotoBookDef& book, const std::string& folder, bool renderPictures) {
    XMLDocument doc;
    XMLNode root = doc.CreateDocumentElement("photobook_def");
    int64_t total = 0;
    book.SaveTo(root, folder, total, -1, -1, false, static_cast<uint8_t>(2 | (renderPictures ? sfRender : 0)));
    std::string text = doc.Xml(true);
    return total + GetSpaceOnDisk("", static_cast<int64_t>(text.size()));
}
