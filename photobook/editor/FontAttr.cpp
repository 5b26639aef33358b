/*
 * Reads the permitted fonts from XML and looks them up by name; the list owns the fonts, and
 * pointers from Add and FindByName hold until Clear or the end of the list, also when more fonts
 * are added.
 */
#include "photobook/editor/FontAttr.h"

#include "core/DataFiles.h"

#include <QString>

TFontAttr* TFontAttrList::Add(std::unique_ptr<TFontAttr> font) {
    items_.push_back(std::move(font));
    return items_.back().get();
}

TFontAttr* TFontAttrList::FindByName(std::string_view name) const {
    QString wanted = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    for (const auto& font : items_)
        if (QString::fromStdString(font->Name).compare(wanted, Qt::CaseInsensitive) == 0) return font.get();
    return nullptr;
}

void TFontAttrList::LoadFromStream(std::string_view data) {
    XMLDocument doc;
    ReadXMLDocumentFromStream(data, doc);
    XMLNode root = doc.DocumentElement();
    for (const XMLNode& node : root.ChildElements()) {
        if (node.Name() != "font") continue;
        auto font = std::make_unique<TFontAttr>();
        font->Name = GetXMLAttrStr(node, "name", "");
        // A style the file does not mention is allowed.
        font->CanBold = GetXMLAttrBool(node, "can_bold", true);
        font->CanItalic = GetXMLAttrBool(node, "can_italic", true);
        font->CanUnderline = GetXMLAttrBool(node, "can_underline", true);
        // Sizes are taken in file order without sorting or removing duplicates; one without a
        // value counts as 0.
        for (const XMLNode& size : node.ChildElements())
            if (size.Name() == "size") font->AddSize(GetXMLAttrInt(size, "value", 0));
        Add(std::move(font));
    }
}
