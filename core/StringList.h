#pragma once
// An ordered list of text lines, with the name=value reading the settings and
// text tables use: a line "name=value" names its value; names are looked up
// without regard to letter case and the first matching line wins.
#include <string>
#include <string_view>
#include <vector>

class TStringList {
public:
    TStringList() = default;

    int Count() const { return static_cast<int>(lines_.size()); }
    bool Empty() const { return lines_.empty(); }
    const std::string& operator[](int index) const { return lines_.at(static_cast<size_t>(index)); }
    const std::vector<std::string>& Lines() const { return lines_; }

    void Add(std::string line) { lines_.push_back(std::move(line)); }
    void Insert(int index, std::string line);
    void Delete(int index);
    void Clear() { lines_.clear(); }
    int IndexOf(std::string_view line) const;  // ignoring case

    // The part before the first "="; "" when the line has none.
    std::string Names(int index) const;
    // The part after the first "="; "" when the line has none.
    std::string ValueFromIndex(int index) const;
    int IndexOfName(std::string_view name) const;  // -1 when absent
    bool HasName(std::string_view name) const { return IndexOfName(name) >= 0; }
    // The value of the first line named `name`; "" when absent.
    std::string Values(std::string_view name) const;
    // Replaces the first matching line's value, or appends "name=value";
    // an empty value removes the line.
    void SetValue(std::string_view name, std::string_view value);

    // Lines joined with "\n", and split again ("\r\n" and "\n" both end a line).
    std::string Text() const;
    void SetText(std::string_view text);

    // The lines as one delimited line, by the class library's rules: an entry holding
    // the delimiter, the quote, a blank or a control character is quoted (inner quotes
    // doubled); a lone empty line gives two quotes.
    std::string DelimitedText() const;
    // Reads such a line back: quoted entries end at their closing quote, unquoted ones
    // at the delimiter or any blank; blanks around entries are skipped; a delimiter at
    // the very end adds an empty line.
    void SetDelimitedText(std::string_view text);

    char QuoteChar = '"';
    char Delimiter = ',';

private:
    std::vector<std::string> lines_;
};
