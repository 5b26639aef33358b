#pragma once
// Exchange entries of "XChg.dat": each ties a product of the catalogue (by its
// full id) to what the lab's order protocol knows of it. The kind of an entry
// ("type") selects its class through the exchange class registry.
#include "photobook/ProductArticle.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

class TXVResourceManager;

namespace platform::xml {
class Node;
class Document;
}

// The format and page range (TProductArticle) are filled for articles by the article list.
class TXchg : public TProductArticle {
public:
    TXchg() = default;
    ~TXchg() override = default;

    // Reads "id" and "type"; the group is the id's text before its first ".".
    // A missing "type" raises EAppException code 3.
    virtual void LoadFromXML(const platform::xml::Node& element);

    std::string Type;
    std::string Id;
    std::string Group;
};

// The entries of an exchange document; the list owns them.
using TXchgList = std::vector<std::unique_ptr<TXchg>>;

// The group of a full product id: the text before the first ".", or the whole id.
std::string GroupOfId(const std::string& id);

// A class of exchange entries, reached by kind name: it makes an empty entry.
using TXchgClass = std::function<std::unique_ptr<TXchg>()>;

// Kind names compare without regard to case; registering a name twice raises EStringListError.
void RegisterXchgClass(const std::string& kindName, TXchgClass cls);
// Nothing when no class was ever registered; an unknown name raises EAppException.
TXchgClass FindXchgClass(const std::string& kindName);

// Reads the exchange entries of a document: each "xchg" child of the document
// element (name in any case) becomes an entry of its kind's class. The first entry
// without a "type" (EAppException code 3) or of an unknown kind ends the reading
// quietly: the entries before it stay. The list is replaced. Returns the error
// that ended the reading early (nothing when every entry was read), for a caller
// that wants to record it.
std::exception_ptr LoadXchgList(const platform::xml::Document& document, TXchgList& list);

// Where resource files come from: the bytes of the named file from the first
// resource folder that has it, or nothing. The program's reader is the resource
// manager's; ResourceFolderReader reads plain folders in the order given.
using TResourceReader = std::function<std::optional<std::string>(const std::string& name)>;
TResourceReader ResourceManagerReader(TXVResourceManager& manager);
TResourceReader ResourceFolderReader(std::vector<std::filesystem::path> folders);

constexpr const char* XChgFileName = "XChg.dat";
// "XChg.dat" from the resources, in any container form; nothing when no folder
// has it (the caller keeps the document it has). A broken file raises EUVOException.
std::optional<platform::xml::Document> ReadXChgDocument(const TResourceReader& resources);
