/*
 * Converts the text of design-file attributes to typed values and holds small helpers for
 * captions, button geometry and message texts. The typed readers share one path: HasAttr decides
 * between the default and the attribute, ReadRawAttr fetches the text, and a conversion turns it
 * into the value or throws. The enumeration parsers all hand a table of words to ParseWord, so
 * matching and error text are the same for each. Nothing here keeps state between calls.
 */
#include "ui/XVUtils.h"

#include <algorithm>

#include "core/SysUtils.h"

#include <QString>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

std::string NodeName(const TXVNode& node) { return node.Name(); }

std::vector<TXVNode> ChildElements(const TXVNode& node) { return node.ChildElements(); }

// An empty attribute counts as absent, so width="" makes the typed readers return their default
// instead of failing in the conversion.
bool HasAttr(const TXVNode& node, std::string_view name) {
    const auto value = node.Attribute(name);
    return value && !value->empty();
}

std::string ReadRawAttr(const TXVNode& node, std::string_view name) { return node.Attribute(name).value_or(""); }

std::string ReadStrAttr(const TXVNode& node, std::string_view name, const std::string& def) {
    return HasAttr(node, name) ? ReadRawAttr(node, name) : def;
}

// The default stands in for an absent attribute only. Text that is no integer raises the
// conversion error, and "0" is a value like any other: it gives 0 even when def is 5.
int32_t ReadIntAttr(const TXVNode& node, std::string_view name, int32_t def) {
    return HasAttr(node, name) ? StrToInt(ReadRawAttr(node, name)) : def;
}

// The 64-bit parameter lets a caller pass a sum or product that would not fit an int. 3000000000
// becomes 1000000 and -5 stays -5, and after the clamp the narrowing cast cannot lose anything.
int32_t ClampDesignNumber(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, -MaxDesignNumber, MaxDesignNumber));
}

namespace {

[[noreturn]] void WrongContent(std::string_view word, std::string_view text) {
    throw Exception("Wrong attribute content:  " + std::string(word) + " " + std::string(text));
}

// Compares the text with each word in table order and returns the value paired with the first
// match. When none matches, WrongContent throws; it is marked noreturn, which is why no return
// follows it. errorWord is used for the error text only.
template <class T>
T ParseWord(std::string_view text, std::string_view errorWord,
            std::initializer_list<std::pair<std::string_view, T>> words) {
    for (const auto& [word, value] : words)
        if (SameText(text, word))
            return value;
    WrongContent(errorWord, text);
}

}  // namespace

bool ParseBoolean(std::string_view text) {
    return ParseWord<bool>(text, "Boolean", {{"true", true}, {"false", false}});
}

bool ReadBoolAttr(const TXVNode& node, std::string_view name, bool def) {
    return HasAttr(node, name) ? ParseBoolean(ReadRawAttr(node, name)) : def;
}

double ReadFloatAttr(const TXVNode& node, std::string_view name, double def) {
    if (!HasAttr(node, name))
        return def;
    // Either decimal separator; a text that is no number raises the conversion error.
    const std::string text = ReadRawAttr(node, name);
    double value = 0;
    // The point is tried first and the comma second: "1.5" is accepted by the first call, while
    // "1,5" fails there and is accepted by the second.
    if (TryStrToFloat(text, value, '.') || TryStrToFloat(text, value, ','))
        return value;
    throw EConvertError("'" + text + "' ist kein gültiger Gleitkommawert");
}

TBackPainting ParseBackPainting(std::string_view text) {
    return ParseWord<TBackPainting>(text, "BackPainting",
                                    {{"none", TBackPainting::None},
                                     {"fillcolor", TBackPainting::FillColor},
                                     {"alphaparent", TBackPainting::AlphaParent},
                                     {"parentcolor", TBackPainting::ParentColor}});
}

TBufferMethod ParseBufferMethod(std::string_view text) {
    return ParseWord<TBufferMethod>(
        text, "BufferMethod",
        {{"none", TBufferMethod::None}, {"vcl", TBufferMethod::Vcl}, {"buffer", TBufferMethod::Buffer}});
}

TCenterDrawing ParseCenterDrawing(std::string_view text) {
    return ParseWord<TCenterDrawing>(
        text, "CenterDrawing",
        {{"none", TCenterDrawing::None}, {"color", TCenterDrawing::Color}, {"image", TCenterDrawing::Image}});
}

bool ParseFillStyle(std::string_view text) {
    return ParseWord<bool>(text, "FillStyle", {{"color", false}, {"image", true}});
}

bool ParseResizeDirection(std::string_view text) {
    return ParseWord<bool>(text, "FillStyle", {{"left", false}, {"right", true}});
}

bool ParseValueLabelMode(std::string_view text) {
    return ParseWord<bool>(text, "ValueLabelMode",
                           {{"according_to_price_marks", false}, {"fixed_interval", true}});
}

TPenStyle ParsePenStyle(std::string_view text) {
    return ParseWord<TPenStyle>(text, "PenStyle",
                                {{"solid", TPenStyle::Solid},
                                 {"dash", TPenStyle::Dash},
                                 {"dot", TPenStyle::Dot},
                                 {"clear", TPenStyle::Clear}});
}

TIndivImageUsage ParseIndivImageUsage(std::string_view text) {
    return ParseWord<TIndivImageUsage>(text, "IndivImageUsage",
                                       {{"ignore", TIndivImageUsage::Ignore},
                                        {"background", TIndivImageUsage::Background},
                                        {"iconleft", TIndivImageUsage::IconLeft},
                                        {"iconright", TIndivImageUsage::IconRight},
                                        {"icontop", TIndivImageUsage::IconTop},
                                        {"iconbottom", TIndivImageUsage::IconBottom}});
}

TFillMode ParseFillMode(std::string_view text) {
    return ParseWord<TFillMode>(text, "FillMode",
                                {{"Stretch", TFillMode::Stretch},
                                 {"TileLeftTop", TFillMode::TileLeftTop},
                                 {"TileRightBottom", TFillMode::TileRightBottom}});
}

TFillSpace ParseFillSpace(std::string_view text) {
    return ParseWord<TFillSpace>(text, "FillSpace",
                                 {{"lefttop", TFillSpace::LeftTop},
                                  {"rightbottom", TFillSpace::RightBottom},
                                  {"Stretch", TFillSpace::Stretch},
                                  {"center", TFillSpace::Center}});
}

TAlignment ParseAlign(std::string_view text) {
    return ParseWord<TAlignment>(
        text, "Align", {{"left", taLeftJustify}, {"right", taRightJustify}, {"center", taCenter}});
}

TVAlign ParseVAlign(std::string_view text) {
    return ParseWord<TVAlign>(text, "VAlign",
                              {{"top", TVAlign::Top}, {"center", TVAlign::Center}, {"bottom", TVAlign::Bottom}});
}

TUseCaption ParseUseCaption(std::string_view text) {
    return ParseWord<TUseCaption>(
        text, "UseCaption",
        {{"AsCaption", TUseCaption::AsCaption}, {"AsHint", TUseCaption::AsHint}, {"ignore", TUseCaption::Ignore}});
}

bool ParseSplitterPosition(std::string_view text) {
    return ParseWord<bool>(text, "SplitterPosition", {{"horizontal", true}, {"vertical", false}});
}

// Scans the caption once and overwrites the result at each single "&", so the last one wins.
// "&Open && &Save" first gives "O", then skips the pair, then gives "S".
std::string GetHotkey(const std::string& caption) {
    const QString text = QString::fromStdString(caption);
    QString hotkey;
    // Stopping one short of the end means text[i + 1] exists for each "&" examined; an "&" as the
    // last character marks nothing.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&')
            continue;
        // Moves on to the character after the "&". If that is a second "&", the loop's own step
        // then passes it, so it cannot start a new accelerator.
        ++i;
        if (text[i] == u'&')
            continue;
        // A character outside the basic plane takes two code units.
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        hotkey = text.mid(i, length);
        i += length - 1;
    }
    return hotkey.toStdString();
}

bool IsAccel(const std::string& character, const std::string& caption) {
    // Without this test an empty character would equal the empty hotkey of a caption that has no
    // accelerator.
    if (character.empty())
        return false;
    return QString::fromStdString(character).compare(QString::fromStdString(GetHotkey(caption)),
                                                      Qt::CaseInsensitive) == 0;
}

bool PointInRect(int x, int y, const QRect& rect) {
    // QRect's right() is one less than the class library's Right.
    const int right = rect.x() + rect.width();
    const int bottom = rect.y() + rect.height();
    return x > 0 && y > 0 && rect.x() < x && x < right && rect.y() < y && y < bottom;
}

int StateFontIndex(int state) {
    switch (state) {
        case 0: return 5;
        case 1: return 2;
        case 2: return 3;
        // States 3 to 7 share one slot. A state outside 0 to 8 gets slot 5, the same as state 0.
        case 3: case 4: case 5: case 6: case 7: return 1;
        case 8: return 0;
        default: return 5;
    }
}

std::string FormatText(std::string_view format, const std::vector<std::string>& args) {
    std::string result;
    result.reserve(format.size());
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        // The bounds test keeps a "%" at the very end of the text as it is, and "%d" or "100%" are
        // copied unchanged. Only the format is scanned, so a "%s" that comes in with an argument
        // is not replaced again: "%s/%s" with the single argument "%s" gives "%s/".
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
            if (next < args.size())
                result += args[next];
            // Counted even when the argument is missing, so each place belongs to its own
            // argument. Surplus arguments are ignored.
            ++next;
            ++i;
        } else {
            result += format[i];
        }
    }
    return result;
}

// Copies the views into strings and passes them as a vector, which selects the other overload, so
// this does not call itself.
std::string FormatText(std::string_view format, std::initializer_list<std::string_view> args) {
    std::vector<std::string> list;
    for (auto a : args)
        list.emplace_back(a);
    return FormatText(format, list);
}
