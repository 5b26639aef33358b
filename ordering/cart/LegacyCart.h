#pragma once
// The import of legacy cart files (extension "qmv"): INI files of an earlier
// generation of the program that kept copies of their pictures beside them.
#include "ordering/cart/Cart.h"
#include "ordering/cart/CartFile.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// A small reader of Windows INI text in Windows-1252: "[section]" lines and
// "name=value" lines; section and value names compare ignoring case and the
// first of equal names wins; blanks around names and values and one pair of
// enclosing quotes are dropped; lines starting with ";" are comments.
class TLegacyIniFile {
public:
    explicit TLegacyIniFile(std::string_view bytes);
    // Reads the file; a file that cannot be read raises EFOpenError.
    static TLegacyIniFile FromFile(const std::string& fileName);

    bool ValueExists(const std::string& section, const std::string& name) const;
    std::string ReadString(const std::string& section, const std::string& name, const std::string& def) const;
    // The value as an integer; def when absent or no integer.
    int32_t ReadInteger(const std::string& section, const std::string& name, int32_t def) const;
    // The numbers below limit that name a section ("0", "1", ... as written by
    // the old program), in ascending order.
    std::vector<int32_t> NumberedSections(int32_t limit) const;

private:
    struct TSection {
        std::string Name;
        std::vector<std::pair<std::string, std::string>> Values;
    };
    const TSection* FindSection(const std::string& section) const;
    const std::string* Find(const std::string& section, const std::string& name) const;
    std::vector<TSection> sections_;
    std::map<std::string, size_t> index_;  // lower-case name -> section
};

// The catalogue node whose lab article has the format id, among the trial
// (teaser) key accounts only when teaserOnly; null when none.
using TFormatIdLookup = std::function<TProductItem*(const std::string& formatId, bool teaserOnly)>;

// Imports the legacy file into cart: its items are read into a cart of their
// own and saved as "<name>.psc" beside the file (the pictures copied into its
// files folder; "<name> (2).psc" and on where a cart of that name or its files
// folder is there already, which stay untouched); only then do they join cart,
// and the legacy file and the picture copies it kept in its own folder are
// deleted. Nothing happens when the file does not exist (false). An unknown
// format id or a quantity that is no integer raises, leaving cart and files as
// they were; a failed save is reported by the save and gives false with nothing
// deleted.
bool LoadOldCart(const std::string& fileName, TCart& cart, const TFormatIdLookup& lookup, TCartFileUI& ui);
