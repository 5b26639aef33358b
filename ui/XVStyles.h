#pragma once
// The sixteen style classes of the design file. Each reads its attributes
// from one design-file element; a "master" of the same class, defined earlier,
// is copied first.
#include "ui/XVTypes.h"

#include <QFont>

#include <array>
#include <memory>
#include <string>
#include <vector>

// Registers the sixteen classes; the registry does this on first use.
void RegisterBuiltInStyleClasses();

// A font as the controls use it: the height is in pixels, negative for the
// character height (the class library's convention); 96 dots per inch fixed.
struct TXVFont {
    std::string Name = "Arial";
    int32_t Charset = 1;     // default character set
    TColor Color = clBlack;
    int32_t Pitch = 0;       // 0 default, 1 variable, 2 fixed
    int32_t Height = -11;    // 8 points
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;

    // Points from the height, and the height from points (rounded to nearest);
    // sizes beyond +-MaxPoints points are taken as that.
    static constexpr int32_t MaxPoints = 1000;
    int32_t Size() const;
    void SetSize(int32_t points);
    QFont ToQFont() const;
    bool operator==(const TXVFont&) const = default;
};

class TFontStyle;
// A font style named by another style: the name and, when it was defined
// before, the style itself.
struct TFontRef {
    std::string Name;
    std::shared_ptr<TFontStyle> Style;
};

class TFontStyle : public TStyleData {
public:
    static constexpr const char* ClassName = "font";
    const char* StyleClassName() const override { return ClassName; }
    void ReadFromXML(const TXVNode& node) override;

    TXVFont Font;
    TColor ShadowColor = clNone;
};

class TButtonStyle : public TStyleData {
public:
    static constexpr const char* ClassName = "button";
    const char* StyleClassName() const override { return ClassName; }
    void ReadFromXML(const TXVNode& node) override;

    // Sides: 0 top, 1 right, 2 bottom, 3 left.
    int32_t Border(int side) const { return Borders.at(side); }
    int32_t BgBorder(int side) const { return BgBorders.at(side); }
    // 0 disabled, 1 down, 2 focused, 3 hot, 4 pressed, 5 normal.
    const TFontRef& FontRef(int index) const { return Fonts.at(index); }
    std::shared_ptr<TFontStyle> FontStyle(int index) const { return Fonts.at(index).Style; }

    TBackPainting BackPainting = TBackPainting::FillColor;
    std::array<int32_t, 4> Borders{};
    std::array<int32_t, 4> BgBorders{};
    TBufferMethod BufferMethod = TBufferMethod::Vcl;
    TCenterDrawing CenterDrawing = TCenterDrawing::None;
    TColor Color = 0;
    bool Exclusive = false;
    std::array<TFontRef, 6> Fonts;
    std::string ImageIDMask;
    bool ShowHint = false;
    bool TabStop = true;
    bool Transparent = true;
    TColor TransparentColor = clNone;
    std::string IndivPath;
    TIndivImageUsage IndivImageUsage = TIndivImageUsage::Ignore;
    TFillSpace FillSpace = TFillSpace::Center;
    int32_t InnerSpacing = 0;
    int32_t PressOffsetX = 1;
    int32_t PressOffsetY = 1;
    TUseCaption UseCaption = TUseCaption::AsCaption;
    bool AllowSetMaxConstraints = false;
    bool HasBackgroundBorders = false;  // any background border not 0
    bool MessageAfterPaint = false;
    int32_t MinimumWidth = 0;
    int32_t MinimumHeight = 0;
    int32_t AutoUpDown = 0;             // milliseconds; 0 off
    bool DynResizeDirection = true;     // true: grows to the right
};

// The font-only styles and the label keep a normal and a disabled font.
class TTwoFontStyle : public TStyleData {
public:
    // 0 normal, 1 disabled.
    const std::string& FontName(int index) const { return index == 0 ? Font.Name : FontDis.Name; }
    std::shared_ptr<TFontStyle> FontStyle(int index) const { return index == 0 ? Font.Style : FontDis.Style; }

    TFontRef Font;
    TFontRef FontDis;

protected:
    void ReadFonts(const TXVNode& node);
};

class TLabelData : public TTwoFontStyle {
public:
    static constexpr const char* ClassName = "label";
    const char* StyleClassName() const override { return ClassName; }
    void ReadFromXML(const TXVNode& node) override;

    bool Transparent = true;
    TColor Color = clWhite;
    TAlignment Align = taLeftJustify;
};

class TPanelStyle : public TStyleData {
public:
    static constexpr const char* ClassName = "panel";
    const char* StyleClassName() const override { return ClassName; }
    void ReadFromXML(const TXVNode& node) override;

    std::string BackImageID;
    TBackPainting BackPainting = TBackPainting::FillColor;
    TBufferMethod BufferMethod = TBufferMethod::Buffer;
    TColor Color = clDefault;  // clDefault: the parent's colour
    bool FillStyle = false;    // true: filled with the picture
    bool ShowHint = false;
    bool TabStop = true;
    bool Transparent = true;
    TColor TransparentColor = clNone;
    std::array<int32_t, 4> Borders{};        // top, right, bottom, left
    std::array<int32_t, 4> ClientBorders{};  // top, right, bottom, left
    TFillMode FillModeX = TFillMode::Stretch;
    TFillMode FillModeY = TFillMode::Stretch;
    int32_t CenterWidth = 0;
};

// One cell of a table style: the control placed in it with its size limits (0: none).
struct TTableCellStyle {
    int32_t MinWidth = 0;
    int32_t MaxWidth = 0;
    int32_t MinHeight = 0;
    int32_t MaxHeight = 0;
    int32_t Col = 0;
    int32_t Row = 0;
    int32_t ColSpan = 1;
    int32_t RowSpan = 1;
    std::string ControlName;
    std::string StyleName;
    TAlignment Align = taCenter;
    TVAlign VAlign = TVAlign::Center;
};

class TTableStyle : public TStyleData {
public:
    static constexpr const char* ClassName = "table";
    // No layout has more columns or rows: spans, the column counter and the
    // row count stay within it.
    static constexpr int32_t MaxCells = 1000;
    const char* StyleClassName() const override { return ClassName; }
    void ReadFromXML(const TXVNode& node) override;

    // Nothing for an index at or beyond the number of cells.
    const TTableCellStyle* Cell(int index) const;
    int CellCount() const { return int(Cells.size()); }

    std::vector<TTableCellStyle> Cells;
    int32_t BorderTop = 0;
    int32_t BorderRight = 0;
    int32_t BorderBottom = 0;
    int32_t BorderLeft = 0;
    int32_t SpacingX = 0;
    int32_t SpacingY = 0;
    TAlignment Align = taCenter;
    TVAlign VAlign = TVAlign::Center;
    int32_t RowCount = 0;
    int32_t ColCount = 0;
    int32_t MaxColSpan = 0;
    int32_t MaxRowSpan = 0;
};

class TSplitterStyle : public TStyleData {
public:
    static constexpr const char* ClassName = "splitter";
    const char* StyleClassName() const override { return ClassName; }
    void ReadFromXML(const TXVNode& node) override;

    std::string BackImageID;
    TBackPainting BackPainting = TBackPainting::ParentColor;
    TBufferMethod BufferMethod = TBufferMethod::None;
    TColor Color = 0;
    int32_t CenterSize = 0;
    int32_t Size = 5;
    bool FillStyle = false;
    bool Position = false;  // true: horizontal
};

class TXVListBoxStyle : public TStyleData {
public:
    static constexpr const char* ClassName = "list_box";
    const char* StyleClassName() const override { return ClassName; }
    void ReadFromXML(const TXVNode& node) override;

    TColor BgColor = 0x808080;
    TColor BgColorChange = 0xFFFFFF;
    TColor BgColorActive = 0xFF0000;
    TColor FontColor = 0;
    TColor FontColorActive = 0xFFFFFF;
};

class TProgressStyle : public TStyleData {
public:
    static constexpr const char* ClassName = "progress";
    const char* StyleClassName() const override { return ClassName; }
    void ReadFromXML(const TXVNode& node) override;

    TFillMode FillMode = TFillMode::Stretch;
    int32_t CenterWidth = 1;
    std::string BackImageID;
    std::string ForeImageID;
};

// The wrapped standard controls name a normal and a disabled font only.
template <const char* Name>
class TFontOnlyStyle : public TTwoFontStyle {
public:
    static constexpr const char* ClassName = Name;
    const char* StyleClassName() const override { return ClassName; }
    void ReadFromXML(const TXVNode& node) override;
};

inline constexpr char ComboBoxClassName[] = "combo_box";
inline constexpr char CheckBoxClassName[] = "check_box";
inline constexpr char RadioButtonClassName[] = "radio_button";
inline constexpr char EditClassName[] = "edit";
inline constexpr char MemoClassName[] = "memo";
using TXVComboBoxStyle = TFontOnlyStyle<ComboBoxClassName>;
using TXVCheckBoxStyle = TFontOnlyStyle<CheckBoxClassName>;
using TXVRadioButtonStyle = TFontOnlyStyle<RadioButtonClassName>;
using TXVEditStyle = TFontOnlyStyle<EditClassName>;
using TXVMemoStyle = TFontOnlyStyle<MemoClassName>;

class TXVHTMLViewerStyle : public TStyleData {
public:
    static constexpr const char* ClassName = "html_viewer";
    const char* StyleClassName() const override { return ClassName; }
    void ReadFromXML(const TXVNode& node) override;

    TFontRef Font;
    TColor BgColor = 0xFFFFFF;
    TColor HotSpotColor = 0xFF0000;
    TColor OverLinkColor = 0xFF0000;
    TColor VisitedLinkColor = 0xFF0000;
};

class TXVPhotobookGaugeStyle : public TStyleData {
public:
    static constexpr const char* ClassName = "photobook_gauge";
    const char* StyleClassName() const override { return ClassName; }
    void ReadFromXML(const TXVNode& node) override;

    bool ShowLegendText = false;
    bool ShowMinMaxLabels = true;
    bool ShowValueTicks = false;
    bool ShowValueLabels = true;
    bool ShowPriceLabels = true;
    int32_t TickInterval = 0;
    int32_t BorderWidth = 1;
    TColor MinLabelColor = 0x3DAA32;
    TColor LabelColor = 0x754410;
    TColor BorderColor = 0x754410;
    bool ValueLabelMode = false;  // true: fixed interval
    bool Transparent = false;
    std::string GaugeImageID = "Misc\\PhotobookGauge.bmp";
    TFontRef Font;
};

class TXVImageViewStyle : public TStyleData {
public:
    static constexpr const char* ClassName = "imageview";
    const char* StyleClassName() const override { return ClassName; }
    void ReadFromXML(const TXVNode& node) override;

    bool SmoothScrolling = true;
    bool ThumbviewEmulation = false;
    bool FrameEnabled = true;
    bool ShowHint = true;
    bool ShowCaptions = false;
    bool ShadowEnable = true;
    double ShadowBlur = 3.0;
    TColor ShadowColor = 0x606060;
    int32_t SelectionFrameWidth = 3;
    int32_t ImageColumnsCount = 3;
    int32_t FrameWidth = 1;
    int32_t ShadowOffsetX = 15;
    int32_t ShadowOffsetY = 15;
    int32_t FocusFrameWidth = 1;
    int32_t ImageSpacingX = 20;
    int32_t ImageSpacingY = 20;
    TColor SelectionFrameColor = 0xFF0000;
    TColor FrameColor = 0;
    TColor FocusFrameColor = 0x00FFFF;
    int32_t ImageArrangement = 0;  // 0 columns to the width, 1 rows to the height, 2 free grid
    TPenStyle FocusFramePenStyle = TPenStyle::Dot;
    TFontRef Font;
    TColor BgColor = 0xFFFFFF;
    int32_t ImageSize = 128;
};
