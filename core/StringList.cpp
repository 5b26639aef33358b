/*
 * Keeps lines in a vector and reads them in three ways: as plain lines, as name=value pairs and as
 * one delimited line. The name functions rest on IndexOfName, which scans from the front, so a
 * later line with the same name stays hidden. SetText and SetDelimitedText clear the list before
 * they read, so their argument must not view one of the list's own lines.
 */
#include "core/StringList.h"

#include "core/StringUtils.h"

#include <algorithm>

// The index must lie in 0 to Count(); Count() itself appends.
void TStringList::Insert(int index, std::string line) {
    lines_.insert(lines_.begin() + index, std::move(line));
}

// The index must lie in 0 to Count() - 1, and later lines move down by one.
void TStringList::Delete(int index) {
    lines_.erase(lines_.begin() + index);
}

int TStringList::IndexOf(std::string_view line) const {
    for (size_t i = 0; i < lines_.size(); ++i)
        if (SameText(lines_[i], line))
            return static_cast<int>(i);
    return -1;
}

// A line "a=b=c" has the name "a" and the value "b=c". An index out of range throws
// std::out_of_range, from at().
std::string TStringList::Names(int index) const {
    const auto& line = (*this)[index];
    auto p = line.find('=');
    return p == std::string::npos ? std::string() : line.substr(0, p);
}

std::string TStringList::ValueFromIndex(int index) const {
    const auto& line = (*this)[index];
    auto p = line.find('=');
    return p == std::string::npos ? std::string() : line.substr(p + 1);
}

int TStringList::IndexOfName(std::string_view name) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        std::string_view line = lines_[i];
        auto p = line.find('=');
        // A line without "=" has no name and is passed over, even if its whole text equals the
        // name.
        if (p != std::string_view::npos && SameText(line.substr(0, p), name))
            return static_cast<int>(i);
    }
    return -1;
}

// An absent name and an empty value both give ""; HasName tells them apart.
std::string TStringList::Values(std::string_view name) const {
    int i = IndexOfName(name);
    return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStringList::SetValue(std::string_view name, std::string_view value) {
    int i = IndexOfName(name);
    if (value.empty()) {
        // Removes the first match alone; a later line of the same name then becomes the one found.
        if (i >= 0)
            Delete(i);
        return;
    }
    std::string line = std::string(name) + "=" + std::string(value);
    if (i >= 0)
        lines_[static_cast<size_t>(i)] = std::move(line);
    else
        lines_.push_back(std::move(line));
}

std::string TStringList::Text() const {
    std::string out;
    for (const auto& line : lines_) {
        out += line;
        // The last line gets its line end too, so a single empty line gives "\n" and differs from
        // an empty list.
        out += '\n';
    }
    return out;
}

void TStringList::SetText(std::string_view text) {
    lines_.clear();
    size_t p = 0;
    // Text after the last "\n" counts as a line only if there is some: "a\n" gives one line,
    // "a\n\nb" three.
    while (p < text.size()) {
        auto e = text.find('\n', p);
        auto line = text.substr(p, e == std::string_view::npos ? text.npos : e - p);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines_.emplace_back(line);
        if (e == std::string_view::npos)
            break;
        p = e + 1;
    }
}

namespace {
bool IsBlank(unsigned char c) { return c >= 1 && c <= ' '; }
}  // namespace

std::string TStringList::DelimitedText() const {
    // Without the quotes a lone empty line would read back as an empty list.
    if (lines_.size() == 1 && lines_[0].empty())
        return std::string(2, QuoteChar);
    std::string result;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const std::string& line = lines_[i];
        bool quote = false;
        for (unsigned char c : line)
            if (c <= ' ' || c == static_cast<unsigned char>(QuoteChar) ||
                c == static_cast<unsigned char>(Delimiter)) {
                quote = true;
                break;
            }
        if (i > 0)
            result += Delimiter;
        if (!quote) {
            result += line;
            continue;
        }
        result += QuoteChar;
        for (char c : line) {
            if (c == QuoteChar)
                result += QuoteChar;
            result += c;
        }
        result += QuoteChar;
    }
    return result;
}

void TStringList::SetDelimitedText(std::string_view text) {
    lines_.clear();
    size_t p = 0;
    // A NUL ends the text, as it ends the class library's character scan.
    const size_t n = std::min(text.size(), text.find('\0'));
    // Gives 0 past the end, which counts neither as blank nor as part of an entry.
    auto at = [&](size_t i) { return i < n ? static_cast<unsigned char>(text[i]) : 0u; };
    while (p < n && IsBlank(at(p)))
        ++p;
    while (p < n) {
        std::string entry;
        if (text[p] == QuoteChar) {
            ++p;
            // A quoted entry without a closing quote runs to the end of the text.
            while (p < n) {
                if (text[p] == QuoteChar) {
                    if (p + 1 < n && text[p + 1] == QuoteChar) {
                        entry += QuoteChar;
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                entry += text[p++];
            }
        } else {
            size_t start = p;
            while (p < n && at(p) > ' ' && text[p] != Delimiter)
                ++p;
            entry.assign(text.substr(start, p - start));
        }
        lines_.push_back(std::move(entry));
        while (p < n && IsBlank(at(p)))
            ++p;
        if (p < n && text[p] == Delimiter) {
            // "a," gives "a" and "", whereas "a, " gives just "a", because a blank still follows
            // the delimiter.
            if (p + 1 >= n)
                lines_.emplace_back();
            do
                ++p;
            while (p < n && IsBlank(at(p)));
        }
    }
}
