#pragma once
// The fonts a customer may use in a photo book's text fields, with the styles
// and sizes allowed for each ("PBFonts.dat").
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TFontAttr {
public:
    std::string Name;
    bool CanBold = true;
    bool CanItalic = true;
    bool CanUnderline = true;

    int Count() const { return static_cast<int>(sizes_.size()); }
    int GetSize(int index) const { return sizes_.at(static_cast<size_t>(index)); }
    void AddSize(int size) { sizes_.push_back(size); }

private:
    std::vector<int> sizes_;  // in file order
};

class TFontAttrList {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    TFontAttr* GetItem(int index) const { return items_.at(static_cast<size_t>(index)).get(); }
    TFontAttr* Add(std::unique_ptr<TFontAttr> font);
    void Clear() { items_.clear(); }
    // The first font of that name, ignoring letter case; null when none.
    TFontAttr* FindByName(std::string_view name) const;
    // Appends the "font" children of the document's root (any data-file
    // container); other elements are skipped. A document that cannot be read raises.
    void LoadFromStream(std::string_view data);

private:
    std::vector<std::unique_ptr<TFontAttr>> items_;
};
