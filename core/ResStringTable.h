#pragma once
// The program's built-in German texts: one table, keyed by stable ids. A
// language pack (core/Language.h) carries the same ids with its own texts.
//
// Id ranges: 61000 + code the error texts (61000 - 1: unknown code), 61500 the
// string utilities, 61600 the network failures and the lab's refusals, 62000 the
// start-up texts, the currency and the main window,
// 62400 the message box, 62440 the progress window, 62460 the small shell
// windows, 310100/311400 the picture texts, 312000 the progress dialog and the
// file operations, 316100 the photo-products screen, 410700 the photo-book files,
// 412500 the book preview, 414300 the text dialog, 415900 the photo-book screen.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TResStringEntry {
    int Id;
    std::string_view Text;
};

// Sorted by id.
const std::vector<TResStringEntry>& GermanResStrings();
std::optional<std::string_view> GermanResString(int id);

// The conversions a text takes when it is filled in, in order, one letter each
// ("%s" s, "%d" and "%i" d, "%.2f" f, "%*d" *d); "%%" takes none, and a "%" that
// starts no conversion counts as "?". Texts are filled in as formats: ResString
// takes a language pack's text only when its conversions are those of the built-in
// text; else the built-in text serves and the report log says so, once per id.
std::string FormatConversions(std::string_view text);
