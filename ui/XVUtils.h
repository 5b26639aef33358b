#pragma once
// Typed readers for the attributes of a design-file element, the parsers of the
// design file's enumeration words, and two small routines of the button.
#include "core/Alignment.h"
#include "core/StringUtils.h"
#include "platform/xml/Xml.h"

#include <QRect>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// An element of a design file.
using TXVNode = platform::xml::Node;

// The element's name, and its child elements in document order.
std::string NodeName(const TXVNode& node);
std::vector<TXVNode> ChildElements(const TXVNode& node);

// An attribute is present only when the element has it and it is not empty.
bool HasAttr(const TXVNode& node, std::string_view name);
std::string ReadRawAttr(const TXVNode& node, std::string_view name);
std::string ReadStrAttr(const TXVNode& node, std::string_view name, const std::string& def);
// Integers (colours too: 0x00BBGGRR) as the class library converts them: decimal
// or "$"/"0x" hexadecimal; anything else raises EConvertError.
int32_t ReadIntAttr(const TXVNode& node, std::string_view name, int32_t def);

// Numbers of the design and form files that are lengths, positions, counts or
// timings are kept within +-MaxDesignNumber, far enough from int's limits that
// the layouts can add and subtract them. Colours are read as they stand.
constexpr int32_t MaxDesignNumber = 1000000;
int32_t ClampDesignNumber(int64_t value);
// "true" or "false" in any case; other text raises "Wrong attribute content:  Boolean <text>".
bool ReadBoolAttr(const TXVNode& node, std::string_view name, bool def);
// A decimal number with "." or "," as separator.
double ReadFloatAttr(const TXVNode& node, std::string_view name, double def);

// StrToInt (the class library's string-to-integer conversion) and SameText come from core.

// Colour values of the class library.
using TColor = int32_t;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;
constexpr TColor clBlack = 0;
constexpr TColor clWhite = 0xFFFFFF;

enum class TBackPainting : uint8_t { None = 0, FillColor = 1, AlphaParent = 2, ParentColor = 3 };
enum class TBufferMethod : uint8_t { None = 0, Vcl = 1, Buffer = 2 };
enum class TCenterDrawing : uint8_t { None = 0, Color = 1, Image = 2 };
enum class TPenStyle : uint8_t { Solid = 0, Dash = 1, Dot = 2, Clear = 5 };
enum class TIndivImageUsage : uint8_t { Ignore = 0, Background = 1, IconLeft = 2, IconRight = 3, IconTop = 4, IconBottom = 5 };
enum class TFillMode : uint8_t { Stretch = 0, TileLeftTop = 1, TileRightBottom = 2 };
enum class TFillSpace : uint8_t { LeftTop = 0, RightBottom = 1, Stretch = 2, Center = 3 };
enum class TVAlign : uint8_t { Top = 0, Center = 1, Bottom = 2 };
enum class TUseCaption : uint8_t { AsCaption = 0, AsHint = 1, Ignore = 2 };

// Each raises "Wrong attribute content:  <enumeration> <text>" for an unknown word.
TBackPainting ParseBackPainting(std::string_view text);
bool ParseBoolean(std::string_view text);
TBufferMethod ParseBufferMethod(std::string_view text);
TCenterDrawing ParseCenterDrawing(std::string_view text);
bool ParseFillStyle(std::string_view text);            // "image" true
bool ParseResizeDirection(std::string_view text);      // "right" true
bool ParseValueLabelMode(std::string_view text);       // "fixed_interval" true
TPenStyle ParsePenStyle(std::string_view text);
TIndivImageUsage ParseIndivImageUsage(std::string_view text);
TFillMode ParseFillMode(std::string_view text);
TFillSpace ParseFillSpace(std::string_view text);
TAlignment ParseAlign(std::string_view text);
TVAlign ParseVAlign(std::string_view text);
TUseCaption ParseUseCaption(std::string_view text);
bool ParseSplitterPosition(std::string_view text);     // "horizontal" true

// The accelerator character of a caption: the one after a single "&" (the last
// such, as the class library takes it); "&&" stands for a literal "&". "" when
// the caption has none.
std::string GetHotkey(const std::string& caption);
// Whether the character (UTF-8) is the caption's accelerator, letter case ignored.
bool IsAccel(const std::string& character, const std::string& caption);

// Strictly inside the rectangle, and both coordinates positive.
bool PointInRect(int x, int y, const QRect& rect);
// The style's font slot for a button state: 0 disabled, 1 down, 2 focused, 3 hot, 4 pressed, 5 normal.
int StateFontIndex(int state);

// Puts args in place of each "%s" of the text in turn; nothing else of the text
// has a meaning, so texts from data files are safe here. A missing argument is "".
std::string FormatText(std::string_view format, std::initializer_list<std::string_view> args);
std::string FormatText(std::string_view format, const std::vector<std::string>& args);

