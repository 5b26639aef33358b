/*
 * Turns command texts and command-line switches into names, arguments and page ids.
 * ParseCommandLineSwitches builds a command text in the same syntax that ParseCommand takes apart
 * into a name, which TCommandTable::Find can look up, and a raw argument text for
 * SplitCommandArguments. Quoted and SplitCommandArguments must agree on the "|" rules, since one
 * writes what the other reads. Add and Find likewise share one ordering, the upper-case name, on
 * which their binary searches depend.
 */
#include "app/Commands.h"

#include <algorithm>
#include <cctype>

namespace {
std::string Upper(std::string s) {
    // The cast matters because toupper is undefined for negative values, which a signed char gives
    // for bytes above 127.
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Control characters count as blanks too. Without the unsigned cast, bytes above 127 could compare
// as negative and be taken for blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// An argument between "|" quotes, so that blanks and ";" stay in it.
std::string Quoted(const std::string& s) {
    std::string out = "|";
    for (char c : s) {
        out += c;
        // Doubling keeps an inner "|" from closing the item: a|b becomes |a||b|.
        if (c == '|')
            out += '|';
    }
    return out + "|";
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    // Stopping at b keeps an all-blank text from running below the start; it gives an empty
    // string.
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}
}  // namespace

void TCommandTable::Add(const std::string& name, int32_t pageId) {
    const std::string key = Upper(name);
    auto at = std::lower_bound(rows_.begin(), rows_.end(), key,
                               [](const TRow& row, const std::string& k) { return Upper(row.Name) < k; });
    // lower_bound gives the first row not less than the key, so this is either the same name or
    // the place to insert that keeps the rows sorted. A replaced row keeps its first spelling and
    // changes only its id.
    if (at != rows_.end() && Upper(at->Name) == key)
        at->PageId = pageId;
    else
        rows_.insert(at, TRow{name, pageId});
}

std::optional<int32_t> TCommandTable::Find(const std::string& name) const {
    const std::string key = Upper(name);
    auto at = std::lower_bound(rows_.begin(), rows_.end(), key,
                               [](const TRow& row, const std::string& k) { return Upper(row.Name) < k; });
    if (at != rows_.end() && Upper(at->Name) == key)
        return at->PageId;
    return std::nullopt;
}

TCommandTable InitCommands() {
    TCommandTable table;
    const TCommandTable::TRow rows[] = {
        {"Back", pages::Back},
        {"Nothing", pages::Nothing},
        {"Browse", pages::Browse},
        {"AddProduct", pages::AddProduct},
        {"ViewGroup", pages::ViewGroup},
        {"NewPhotobook", pages::NewPhotobook},
        {"OpenPhotobook", pages::OpenPhotobook},
        {"EditPhotobook", pages::EditPhotobook},
        {"IncludePhotobook", pages::IncludePhotobook},
        {"Help", pages::Help},
        {"Settings", pages::Settings},
        {"Prices", pages::Prices},
        {"OrderMain", pages::OrderMain},
        {"Login", pages::Login},
        {"Register", pages::Register},
        {"CDOrder", pages::CDOrder},
        {"ProductInfo", pages::ProductInfo},
        {"ImportXNF", pages::Browse},
        {"Organizing", pages::Organizing},
        // The terms of sale from the start page, until the order overview links them.
        {"Terms", pages::Terms},
    };
    // The list above needs no order, because Add puts each row in its sorted place.
    for (const auto& row : rows)
        table.Add(row.Name, row.PageId);
    return table;
}

TParsedCommand ParseCommand(const std::string& text) {
    TParsedCommand parsed;
    const size_t open = text.find('(');
    // The last character must be ")" itself; with even a blank after it, the whole text becomes
    // the name.
    if (!text.empty() && text.back() == ')' && open != std::string::npos) {
        parsed.Name = Trim(text.substr(0, open));
        // The 2 stands for both parentheses: "Help()" has size 6 and open 4, so the length is 0.
        // Inner parentheses stay, as the cut runs from the first "(" to the final ")".
        parsed.Arguments = text.substr(open + 1, text.size() - open - 2);
    } else {
        parsed.Name = Trim(text);
    }
    return parsed;
}

std::string QuoteCommandArgument(const std::string& argument) { return Quoted(argument); }

std::vector<std::string> SplitCommandArguments(const std::string& text) {
    std::vector<std::string> items;
    if (text.empty())
        return items;
    size_t i = 0;
    const size_t n = text.size();
    for (;;) {
        while (i < n && IsBlank(text[i]))
            ++i;
        std::string item;
        // A "|" opens a quoted item only at its start; further on in an unquoted item it is an
        // ordinary character.
        if (i < n && text[i] == '|') {
            ++i;
            // A quoted item without a closing "|" runs to the end of the text.
            while (i < n) {
                if (text[i] == '|') {
                    if (i + 1 < n && text[i + 1] == '|') {
                        item += '|';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            while (i < n && text[i] != ';' && !IsBlank(text[i]))
                item += text[i++];
        }
        // Empty items are kept so that positions hold: "a;;b" gives "a", "" and "b".
        items.push_back(item);
        // Whatever follows up to the separator ends the item; a blank is skipped.
        while (i < n && IsBlank(text[i]))
            ++i;
        if (i >= n)
            break;
        // Without a ";" here the next item starts at once, so "a b" gives two items just as "a;b"
        // does.
        if (text[i] == ';') {
            ++i;
            if (i >= n) {
                items.emplace_back();  // a ";" at the very end adds an empty item
                break;
            }
        }
    }
    return items;
}

TCommandLineAction ParseCommandLineSwitches(const std::vector<std::string>& arguments,
                                            const std::string& dataFolder) {
    TCommandLineAction action;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string arg = Upper(arguments[i]);
        // A later view switch must drop the folder of an earlier "-D". "-F" is not among these, so
        // the list file lasts alongside any view.
        if (arg == "-PRINTS" || arg == "-PRODUCTTEASER" || arg == "-PRODUCTS" || arg == "-TEASER" || arg == "-D") {
            action.ForFolder = false;
            action.Folder.clear();
        }
        if (arg == "-PRINTS") {
            action.Command = "ViewGroup(Prints)";
            action.Mode = 0;
        } else if (arg == "-PRODUCTTEASER") {
            // Quoted, since a blank or ";" in the data path would otherwise split it into several
            // arguments.
            action.Command = "Browse(" + Quoted(dataFolder + "Lumbrio.html") + ")";
            action.Mode = 1;
        } else if (arg == "-PRODUCTS") {
            action.Command = "ViewGroup(Lumbrio)";
            action.Mode = 2;
        } else if (arg == "-TEASER") {
            action.Command = "ViewGroup(Teaser)";
            action.Mode = 3;
        } else if (arg == "-F") {
            // Taking the file name advances i, so it is not read as a switch; a trailing "-F"
            // changes nothing.
            if (i + 1 < arguments.size())
                action.ListFile = arguments[++i];
        } else if (arg == "-D") {
            // The folder is examined again as a switch of its own.
            const std::string folder = i + 1 < arguments.size() ? arguments[i + 1] : std::string();
            // With no argument after "-D" the folder is empty and the command reads
            // "ViewGroup(Prints;||)", which still splits into two items, the second empty.
            action.Command = "ViewGroup(Prints;" + Quoted(folder) + ")";
            action.ForFolder = true;
            action.Folder = folder;
        }
    }
    return action;
}
