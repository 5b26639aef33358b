#pragma once
// Fills the placeholders of a (translatable) text in order: every "%d", "%s" and
// "%.2n" takes the next value, "%%" stands for "%". Placeholders beyond the
// values are left out, values beyond the placeholders are dropped.
#include <initializer_list>
#include <string>

inline std::string FillText(const std::string& pattern, std::initializer_list<std::string> values) {
    std::string text;
    auto next = values.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            text += pattern[i];
            continue;
        }
        size_t length = 0;
        if (pattern[i + 1] == '%') {
            text += '%';
            ++i;
            continue;
        }
        if (pattern[i + 1] == 'd' || pattern[i + 1] == 's')
            length = 2;
        else if (pattern.compare(i + 1, 3, ".2n") == 0)
            length = 4;
        if (length == 0) {
            text += pattern[i];
            continue;
        }
        if (next != values.end())
            text += *next++;
        i += length - 1;
    }
    return text;
}
