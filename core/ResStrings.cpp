/*
 * Looks up a text by id in an installed source and falls back to the caller's built-in text when
 * the source has none or its text would take other values. FormatConversions reduces both texts to
 * a string of letters, and ResString compares the two. The source and the set of reported ids
 * share one mutex, which is let go before the source or the report is called.
 */
#include "core/ResStrings.h"

#include "core/DebugUtils.h"
#include "core/ResStringTable.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

namespace {
std::mutex sourceMutex;
std::shared_ptr<const TResStringSource> source;
std::set<int> refusedIds;  // under sourceMutex

char ConversionClass(char c) {
    switch (c) {
    case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 'c': return 'd';
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A': return 'f';
    case 's': return 's';
    case 'p': return 'p';
    case 'n': return 'n';
    default: return '?';
    }
}

// A refused text is told once per id; the report itself may show no text.
void TellRefused(int id) {
    // Stops a second report on the same thread should WriteReport lead back into ResString.
    thread_local bool telling = false;
    if (telling)
        return;
    {
        std::lock_guard lock(sourceMutex);
        if (!refusedIds.insert(id).second)
            return;
    }
    telling = true;
    // A failed report must neither keep ResString from returning the built-in text nor leave the
    // flag set.
    try {
        WriteReport("Language pack: the text " + std::to_string(id) +
                    " fills in other values than the built-in text; the built-in text is shown");
    } catch (...) {
    }
    telling = false;
}
}  // namespace

std::string FormatConversions(std::string_view text) {
    std::string conversions;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        if (i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        // An argument position ("%2$s") reorders what is filled in: never the same as the built-in order.
        while (j < text.size() && std::strchr("-+ #0'", text[j]))
            ++j;
        auto widthOrPrecision = [&] {
            if (j < text.size() && text[j] == '*') {
                conversions += '*';
                ++j;
            }
            while (j < text.size() && (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == '$'))
                ++j;
        };
        widthOrPrecision();
        if (j < text.size() && text[j] == '.') {
            ++j;
            widthOrPrecision();
        }
        while (j < text.size() && std::strchr("hlLqjzt", text[j]))
            ++j;
        // The marker goes before the class letter: "%2$s" gives "$s", which differs from the "s"
        // of a plain "%s".
        if (text.substr(i + 1, j - i - 1).find('$') != std::string_view::npos)
            conversions += '$';
        // "100%" ends here as "?"; in "50 % der" the blank counts as a flag, so the result is "d".
        conversions += j < text.size() ? ConversionClass(text[j]) : '?';
        i = j < text.size() ? j : text.size();
    }
    return conversions;
}

std::string ResString(int id, std::string_view builtIn) {
    std::shared_ptr<const TResStringSource> current;
    {
        // The copied pointer keeps the source alive during the call below, even if
        // SetResStringSource swaps it meanwhile.
        std::lock_guard lock(sourceMutex);
        current = source;
    }
    if (current && *current)
        if (auto text = (*current)(id)) {
            if (FormatConversions(*text) == FormatConversions(builtIn))
                return *text;
            TellRefused(id);
        }
    return std::string(builtIn);
}

void SetResStringSource(TResStringSource newSource) {
    auto next = newSource ? std::make_shared<const TResStringSource>(std::move(newSource)) : nullptr;
    std::lock_guard lock(sourceMutex);
    source = std::move(next);
    // A new source gets its own reports, even for ids already told.
    refusedIds.clear();
}
