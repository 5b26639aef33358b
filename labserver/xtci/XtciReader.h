#pragma once
// The lab server's reader of the XTCI request documents, on pugixml directly:
// it shares no code with the client, so a fault of one side's XML handling
// shows as a refused request instead of hiding on both sides.
//
// Every request must read:
//   <?xml version="1.0" encoding="UTF-8"?>
//   <!DOCTYPE root SYSTEM "<DTD base>root.dtd">
//   <root attributes of its kind>
//     <ocsid>...</ocsid>     first, for every kind but xtci2_request and session_request
//     elements of its kind, text only, in the kind's order
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace labserver {

struct XtciChild {
    std::string Name;
    std::string Text;          // the element's text ("" for an element with children)
    bool HasElements = false;  // only the order declarations carry nested elements
    bool operator==(const XtciChild&) const = default;
};

struct XtciRequestRecord {
    std::string Root;
    std::string Version;   // of the declaration
    std::string Encoding;
    std::string DoctypeName;
    std::string SystemId;
    std::vector<std::pair<std::string, std::string>> Attributes;  // of the root, in document order
    std::vector<XtciChild> Children;                              // of the root, in document order
    std::string Body;
    std::string Error;  // empty: the request reads as its kind wants

    bool Accepted() const { return Error.empty(); }
    bool Has(std::string_view child) const;
    std::string Value(std::string_view child) const;  // first child of that name; "" when missing
    std::string Attribute(std::string_view name) const;
    std::vector<std::string> ChildNames() const;
};

// Whether the server knows the root as a request kind.
bool IsKnownXtciRoot(std::string_view root);
std::vector<std::string> KnownXtciRoots();

// Reads a request body. With a DTD base the system id must be exactly the base
// followed by the root and ".dtd"; without one any base ending in "/" passes.
// Never throws: what is wrong goes to Error.
XtciRequestRecord ReadXtciRequest(std::string_view body, const std::string& dtdBase = {});

}  // namespace labserver
