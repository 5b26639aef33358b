/*
 * Turns the exchange document into a list of typed entries. A resource reader supplies the bytes,
 * ReadXChgDocument parses them, and LoadXchgList makes each entry through the class registered for
 * its type. The classes must be registered before a list is loaded, or the reading stops at the
 * first entry.
 */
#include "ordering/ExchangeData.h"

#include "core/NameLists.h"
#include "core/StringUtils.h"
#include "core/SysUtils.h"
#include "core/DataFiles.h"
#include "platform/files/Files.h"
#include "ui/XVResource.h"
#include "platform/xml/Xml.h"

#include <mutex>

// Without a dot, find gives npos and substr keeps the whole id: "12.34.5" gives "12", "12" stays
// "12".
std::string GroupOfId(const std::string& id) { return id.substr(0, id.find('.')); }

void TXchg::LoadFromXML(const platform::xml::Node& element) {
    Id = element.Attribute("id").value_or("");
    auto type = element.Attribute("type");
    if (!type)
        throw EAppException(3, 3, "\"type\" not defined for xchg");
    Type = *type;
    Group = GroupOfId(Id);
}

namespace {

// The exchange classes by kind name (ignoring case); created on first registration.
struct TXchgRegistry {
    std::mutex lock;
    std::unique_ptr<TClassList<TXchgClass>> classes;
};

// A local static is built on first use, so registering works even from another file's static
// initialisers.
TXchgRegistry& XchgClasses() {
    static TXchgRegistry registry;
    return registry;
}

}  // namespace

void RegisterXchgClass(const std::string& kindName, TXchgClass cls) {
    auto& registry = XchgClasses();
    std::lock_guard guard(registry.lock);
    if (!registry.classes)
        registry.classes = std::make_unique<TClassList<TXchgClass>>();
    registry.classes->Add(kindName, std::move(cls));
}

TXchgClass FindXchgClass(const std::string& kindName) {
    auto& registry = XchgClasses();
    std::lock_guard guard(registry.lock);
    // The empty class returned here makes LoadXchgList raise its error for an unknown type.
    if (!registry.classes)
        return {};
    return registry.classes->Find(kindName);
}

std::exception_ptr LoadXchgList(const platform::xml::Document& document, TXchgList& list) {
    list.clear();
    const auto root = document.DocumentElement();
    if (!root)
        return nullptr;
    for (const auto& element : root.ChildElements()) {
        if (!SameText(element.Name(), "xchg"))
            continue;
        // Covers lookup, creation and the entry's own reading. An entry joins the list only once
        // loaded, so if the third of five fails, the list holds exactly two.
        try {
            auto type = element.Attribute("type");
            if (!type)
                throw EAppException(3, 3, "\"type\" not defined for xchg");
            TXchgClass cls = FindXchgClass(*type);
            if (!cls)
                throw EAppException(1, 2, *type);
            auto entry = cls();
            entry->LoadFromXML(element);
            list.push_back(std::move(entry));
        } catch (...) {
            return std::current_exception();
        }
    }
    return nullptr;
}

TResourceReader ResourceManagerReader(TXVResourceManager& manager) {
    // Holds the manager by reference, so it must outlive the reader.
    return [&manager](const std::string& name) -> std::optional<std::string> {
        if (!manager.ResourceExists(name))
            return std::nullopt;
        return manager.GetResourceStream(name);
    };
}

TResourceReader ResourceFolderReader(std::vector<std::filesystem::path> folders) {
    return [folders = std::move(folders)](const std::string& name) -> std::optional<std::string> {
        const std::filesystem::path relative(platform::files::FromDataPath(name));
        // Joining an absolute path to a folder would discard the folder, so such names find
        // nothing.
        if (relative.empty() || relative.is_absolute())
            return std::nullopt;
        // Refuses ".." in any position, even in "a/../b", which would stay inside the folder.
        for (const auto& part : relative)
            if (part == "..")
                return std::nullopt;
        for (const auto& folder : folders) {
            const auto file = platform::files::ResolveCaseInsensitive(folder / relative);
            // With an error code, a path that cannot be examined counts as absent and the next
            // folder is tried.
            std::error_code ec;
            if (std::filesystem::is_regular_file(file, ec))
                return platform::files::ReadWholeFile(file);
        }
        return std::nullopt;
    };
}

std::optional<platform::xml::Document> ReadXChgDocument(const TResourceReader& resources) {
    auto bytes = resources ? resources(XChgFileName) : std::nullopt;
    if (!bytes)
        return std::nullopt;
    platform::xml::Document doc;
    ReadXMLDocumentFromStream(*bytes, doc);
    return doc;
}
