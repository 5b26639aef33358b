/*
 * Reads a design file: parses its text, then sends each element under the root either to the style
 * it names, which reads itself from the element, or to the resource manager settings, which change
 * the shared button state suffixes. Parse errors and elements of neither kind are reported through
 * StyleErrorPrompt.
 */
#include "ui/XVDesign.h"

#include "ui/XVConsts.h"
#include "ui/XVTypes.h"

#include "core/DataFiles.h"

void ReadResourceManagerConfig(const TXVNode& node) {
    // Kept in the order of the button's visual state, as the same index is used for
    // ButtonStateIDs; an absent attribute keeps the present suffix.
    static const char* const names[ButtonStateCount] = {"up",   "up_focused",     "up_highlight",
                                                        "up_pressed", "down",     "down_focused",
                                                        "down_highlight", "down_pressed", "disabled"};
    for (const TXVNode& child : ChildElements(node)) {
        if (!SameText(NodeName(child), "button_state_ids"))
            continue;
        for (int i = 0; i < ButtonStateCount; ++i)
            if (HasAttr(child, names[i]))
                ButtonStateIDs()[size_t(i)] = ReadRawAttr(child, names[i]);
    }
}

bool ReadDesignDocument(const TXVNode& documentElement) {
    bool result = false;
    for (const TXVNode& element : ChildElements(documentElement)) {
        const std::string name = NodeName(element);
        if (element.HasAttribute("style")) {
            // The result tells that something was recognised: it stays true even when
            // FindStyleData yields no style.
            result = true;
            if (TStylePtr style = FindStyleData(name, ReadRawAttr(element, "style"), true))
                style->ReadFromXML(element);
        } else if (SameText(name, "resource_manager_config")) {
            result = true;
            ReadResourceManagerConfig(element);
        } else {
            StyleErrorPrompt("Node %s has no style.", {name});
        }
    }
    return result;
}

bool LoadDesignText(std::string_view text, const std::string& fileName, const std::string& folder) {
    XMLDocument doc;
    try {
        ReadXMLDocumentFromStream(text, doc);
    } catch (const std::exception& e) {
        StyleErrorPrompt("Parse error in design config file %s from %s. Message: %s", {fileName, folder, e.what()});
        return false;
    }
    const TXVNode root = doc.DocumentElement();
    return root ? ReadDesignDocument(root) : false;
}
