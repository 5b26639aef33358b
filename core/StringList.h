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

private:
    std::vector<std::string> lines_;
};
