/*
 * Fills style objects from their XML elements and converts font heights for Qt. Most readers first
 * copy the master named by the element and then lay the element's own attributes over it; the
 * field's present value serves as the default, so an absent attribute keeps what was inherited.
 * The order of copy, resets and reads therefore decides what a style inherits. Masters and fonts
 * are looked up at the moment of reading. Tables take no master and rebuild their cells on each
 * read.
 */
#include "ui/XVStyles.h"

#include <algorithm>
#include <cmath>

// Turns a height at 96 pixels per inch into points with the sign reversed: Height -16 gives 12. A
// positive Height gives a negative size.
int32_t TXVFont::Size() const { return -int32_t(std::nearbyint(Height * 72.0 / 96.0)); }

// The inverse of Size, rounded to whole pixels: 10 points are 13.33 pixels and are stored as -13,
// which Size turns back into 10. The limit is applied before the multiplication, so it bounds the
// stored height too.
void TXVFont::SetSize(int32_t points) {
    points = std::clamp(points, -MaxPoints, MaxPoints);
    Height = -int32_t(std::nearbyint(points * 96.0 / 72.0));
}

QFont TXVFont::ToQFont() const {
    QFont font(QString::fromStdString(Name));
    const int32_t maxPixels = int32_t(MaxPoints * 96 / 72);
    // Qt takes only pixel sizes above zero, so the sign is dropped and a height of 0 becomes 1.
    // The widening to 64 bits comes before abs because the lowest 32-bit value has no positive
    // counterpart in 32 bits.
    font.setPixelSize(int(std::clamp<int64_t>(std::abs(int64_t(Height)), 1, maxPixels)));
    font.setBold(Bold);
    font.setItalic(Italic);
    font.setUnderline(Underline);
    font.setStrikeOut(StrikeOut);
    if (Pitch == 2)
        font.setFixedPitch(true);
    return font;
}

namespace {

// Readers of one attribute into a field; the field's value is the default, and
// a value that does not convert goes through the prompt (see ReadGuarded).
// A length, count or timing: kept within the design's range.
void ReadInt(const TStyleData& s, const TXVNode& n, const char* name, int32_t& field) {
    // The field is assigned only after reading and clamping are done, so an exception from either
    // leaves it unchanged. An inherited value passes through the clamp as well.
    ReadGuarded(s, name, [&] { field = ClampDesignNumber(ReadIntAttr(n, name, field)); });
}

// A colour (0x00BBGGRR, or one of the marks above it): read as it stands.
void ReadColor(const TStyleData& s, const TXVNode& n, const char* name, int32_t& field) {
    ReadGuarded(s, name, [&] { field = ReadIntAttr(n, name, field); });
}

// A table span: 0 takes no column, as before; beyond that at most the table's size.
void ReadSpan(const TStyleData& s, const TXVNode& n, const char* name, int32_t& field) {
    // A negative span becomes 0 and one above MaxCells becomes MaxCells, which keeps the column
    // arithmetic in TTableStyle::ReadFromXML within bounds.
    ReadGuarded(s, name, [&] { field = std::clamp(ReadIntAttr(n, name, field), 0, TTableStyle::MaxCells); });
}

void ReadBool(const TStyleData& s, const TXVNode& n, const char* name, bool& field) {
    ReadGuarded(s, name, [&] { field = ReadBoolAttr(n, name, field); });
}

void ReadStr(const TStyleData& s, const TXVNode& n, const char* name, std::string& field) {
    ReadGuarded(s, name, [&] { field = ReadStrAttr(n, name, field); });
}

void ReadFloat(const TStyleData& s, const TXVNode& n, const char* name, double& field) {
    ReadGuarded(s, name, [&] { field = ReadFloatAttr(n, name, field); });
}

template <class T, class P>
void ReadEnum(const TStyleData& s, const TXVNode& n, const char* name, T& field, P parse) {
    ReadGuarded(s, name, [&] {
        // The parsers take no default, so an absent attribute must skip the call for the field to
        // keep its inherited value.
        if (HasAttr(n, name))
            field = parse(ReadRawAttr(n, name));
    });
}

// A font reference keeps its name and the font style defined so far.
void ReadFont(const TStyleData& s, const TXVNode& n, const char* name, TFontRef& ref) {
    // An absent attribute keeps the inherited reference, name and style together.
    if (!HasAttr(n, name))
        return;
    ref.Name = ReadRawAttr(n, name);
    // A name that finds no font style leaves Style null; the master's font is not kept as a
    // substitute.
    ref.Style = std::dynamic_pointer_cast<TFontStyle>(FindStyleData(TFontStyle::ClassName, ref.Name, false));
}

// The master named by the element, when it exists; the style keeps its own name.
template <class T>
bool CopyMaster(T& style, const TXVNode& n) {
    // Having no master is not a failure. False is given only when a master is named and no style
    // of the same class is found; the style is then untouched, and a caller may go on reading its
    // attributes.
    if (!HasAttr(n, "master"))
        return true;
    auto master = std::dynamic_pointer_cast<T>(FindStyleData(T::ClassName, ReadRawAttr(n, "master"), false));
    if (!master)
        return false;
    // An element can name its own style as master, for instance when a style is defined again; the
    // object then already holds the values to start from.
    if (master.get() != &style) {
        const std::string name = style.StyleName;
        // The assignment copies all the fields at once, StyleName among them, hence the saved
        // name. It is a copy of the moment: later changes to the master's fields do not reach this
        // style.
        style = *master;
        style.StyleName = name;
    }
    return true;
}

template <class T>
std::shared_ptr<TStyleData> Make() {
    return std::make_shared<T>();
}

}  // namespace

void RegisterBuiltInStyleClasses() {
    // CopyMaster and ReadFont search by the ClassName constant of a type, so the names registered
    // here must stay in step with those constants.
    RegisterStyleClass("font", Make<TFontStyle>);
    RegisterStyleClass("button", Make<TButtonStyle>);
    RegisterStyleClass("label", Make<TLabelData>);
    RegisterStyleClass("panel", Make<TPanelStyle>);
    RegisterStyleClass("table", Make<TTableStyle>);
    RegisterStyleClass("splitter", Make<TSplitterStyle>);
    RegisterStyleClass("list_box", Make<TXVListBoxStyle>);
    RegisterStyleClass("progress", Make<TProgressStyle>);
    RegisterStyleClass("combo_box", Make<TXVComboBoxStyle>);
    RegisterStyleClass("check_box", Make<TXVCheckBoxStyle>);
    RegisterStyleClass("radio_button", Make<TXVRadioButtonStyle>);
    RegisterStyleClass("edit", Make<TXVEditStyle>);
    RegisterStyleClass("html_viewer", Make<TXVHTMLViewerStyle>);
    RegisterStyleClass("memo", Make<TXVMemoStyle>);
    RegisterStyleClass("photobook_gauge", Make<TXVPhotobookGaugeStyle>);
    RegisterStyleClass("imageview", Make<TXVImageViewStyle>);
}

void TFontStyle::ReadFromXML(const TXVNode& n) {
    CopyMaster(*this, n);
    ReadInt(*this, n, "charset", Font.Charset);
    ReadColor(*this, n, "color", Font.Color);
    ReadStr(*this, n, "name", Font.Name);
    ReadInt(*this, n, "pitch", Font.Pitch);
    ReadGuarded(*this, "size", [&] {
        // The check matters because going through points can change a height: an inherited Height
        // of -14 is 10.5 points, rounds to 10, and would come back as -13. Without the attribute
        // the height is left alone.
        if (HasAttr(n, "size"))
            Font.SetSize(ClampDesignNumber(ReadIntAttr(n, "size", Font.Size())));
    });
    // "true" adds the style; "false" takes away nothing the master gave.
    const std::pair<const char*, bool*> styles[] = {
        {"underline", &Font.Underline}, {"bold", &Font.Bold}, {"italic", &Font.Italic}, {"strikeout", &Font.StrikeOut}};
    for (auto [name, flag] : styles) {
        // Read into a local that starts as false for each flag, so only an explicit "true" reaches
        // the font.
        bool set = false;
        ReadBool(*this, n, name, set);
        if (set)
            *flag = true;
    }
    ReadColor(*this, n, "shadow_color", ShadowColor);
}

void TButtonStyle::ReadFromXML(const TXVNode& n) {
    // A master that is not found is reported here, as in the gauge and image view styles; the
    // other readers that call CopyMaster ignore its result. If the prompt returns, the attributes
    // are still read over the style's present values.
    if (!CopyMaster(*this, n))
        StyleErrorPrompt("ButtonsData (%s)-> Master invalid ", {ReadRawAttr(n, "master")});
    HasBackgroundBorders = BgBorders != std::array<int32_t, 4>{};
    // These two are not inherited: a style that does not set them gets the fixed defaults.
    AutoUpDown = 0;
    // The reset has to stand between CopyMaster and the reads: earlier, the master's value would
    // overwrite it; later, it would wipe out the element's own value.
    DynResizeDirection = true;
    ReadInt(*this, n, "auto_updown", AutoUpDown);
    ReadEnum(*this, n, "back_painting", BackPainting, ParseBackPainting);
    // The order of the names fixes the meaning of the indices in Borders and BgBorders: 0 top, 1
    // right, 2 bottom, 3 left. The panel style uses the same order.
    const char* borders[] = {"border_top", "border_right", "border_bottom", "border_left"};
    const char* bgBorders[] = {"bg_border_top", "bg_border_right", "bg_border_bottom", "bg_border_left"};
    for (int i = 0; i < 4; ++i)
        ReadInt(*this, n, borders[i], Borders[i]);
    for (int i = 0; i < 4; ++i)
        ReadInt(*this, n, bgBorders[i], BgBorders[i]);
    ReadEnum(*this, n, "buffer_method", BufferMethod, ParseBufferMethod);
    ReadEnum(*this, n, "center_drawing", CenterDrawing, ParseCenterDrawing);
    ReadColor(*this, n, "color", Color);
    ReadBool(*this, n, "exclusive", Exclusive);
    ReadStr(*this, n, "image_id_mask", ImageIDMask);
    ReadStr(*this, n, "indiv_path", IndivPath);
    ReadInt(*this, n, "inner_spacing", InnerSpacing);
    ReadBool(*this, n, "show_hint", ShowHint);
    ReadBool(*this, n, "tab_stop", TabStop);
    ReadBool(*this, n, "transparent", Transparent);
    ReadColor(*this, n, "transparent_color", TransparentColor);
    ReadBool(*this, n, "allow_set_max_constraints", AllowSetMaxConstraints);
    ReadBool(*this, n, "message_after_paint", MessageAfterPaint);
    ReadInt(*this, n, "minimum_width", MinimumWidth);
    ReadInt(*this, n, "minimum_height", MinimumHeight);
    ReadEnum(*this, n, "dyn_resize_direction", DynResizeDirection, ParseResizeDirection);
    ReadEnum(*this, n, "indiv_image_usage", IndivImageUsage, ParseIndivImageUsage);
    ReadInt(*this, n, "press_offset_x", PressOffsetX);
    ReadInt(*this, n, "press_offset_y", PressOffsetY);
    ReadEnum(*this, n, "use_caption", UseCaption, ParseUseCaption);
    ReadEnum(*this, n, "fill_space", FillSpace, ParseFillSpace);
    // Slots: 0 disabled, 1 down, 2 focused, 3 hot, 4 pressed, 5 normal.
    ReadFont(*this, n, "font", Fonts[5]);
    // A slot without its attribute keeps the master's reference; it is not filled from the normal
    // font here.
    ReadFont(*this, n, "font_dis", Fonts[0]);
    ReadFont(*this, n, "font_down", Fonts[1]);
    ReadFont(*this, n, "font_focused", Fonts[2]);
    ReadFont(*this, n, "font_high", Fonts[3]);
    ReadFont(*this, n, "font_press", Fonts[4]);
    // Worked out after the bg_border reads, so inherited and own values both count. One side other
    // than zero is enough: 0, 0, 3, 0 gives true.
    HasBackgroundBorders = BgBorders != std::array<int32_t, 4>{};
}

// Shared by the label and the font-only styles; the wrapped controls choose between these two
// fonts by their enabled state.
void TTwoFontStyle::ReadFonts(const TXVNode& n) {
    ReadFont(*this, n, "font", Font);
    ReadFont(*this, n, "font_dis", FontDis);
}

void TLabelData::ReadFromXML(const TXVNode& n) {
    CopyMaster(*this, n);
    ReadColor(*this, n, "color", Color);
    ReadBool(*this, n, "transparent", Transparent);
    ReadEnum(*this, n, "align", Align, ParseAlign);
    ReadFonts(n);
}

template <const char* Name>
void TFontOnlyStyle<Name>::ReadFromXML(const TXVNode& n) {
    CopyMaster(*this, n);
    this->ReadFonts(n);
}

// The template's body is in this source file, so a further control class needs its own
// instantiation here, or its ReadFromXML will not link.
template class TFontOnlyStyle<ComboBoxClassName>;
template class TFontOnlyStyle<CheckBoxClassName>;
template class TFontOnlyStyle<RadioButtonClassName>;
template class TFontOnlyStyle<EditClassName>;
template class TFontOnlyStyle<MemoClassName>;

void TPanelStyle::ReadFromXML(const TXVNode& n) {
    CopyMaster(*this, n);
    ReadStr(*this, n, "back_image_id", BackImageID);
    ReadEnum(*this, n, "back_painting", BackPainting, ParseBackPainting);
    ReadEnum(*this, n, "fill_style", FillStyle, ParseFillStyle);
    ReadEnum(*this, n, "buffer_method", BufferMethod, ParseBufferMethod);
    // "parent" (lower case) and an absent colour both take the parent's colour.
    Color = clDefault;
    // The reset above also drops the colour copied from the master, so a panel takes a colour of
    // its own only from its own element. The comparison is case sensitive: "Parent" would go to
    // ReadColor as if it were a number.
    if (HasAttr(n, "color") && ReadRawAttr(n, "color") != "parent")
        ReadColor(*this, n, "color", Color);
    ReadBool(*this, n, "show_hint", ShowHint);
    ReadBool(*this, n, "tab_stop", TabStop);
    ReadBool(*this, n, "transparent", Transparent);
    ReadColor(*this, n, "transparent_color", TransparentColor);
    const char* borders[] = {"border_top", "border_right", "border_bottom", "border_left"};
    const char* clientBorders[] = {"client_border_top", "client_border_right", "client_border_bottom",
                                   "client_border_left"};
    for (int i = 0; i < 4; ++i)
        ReadInt(*this, n, borders[i], Borders[i]);
    // Must follow the loop that fills Borders. With border_top 4 and no client_border_top the
    // client margin is 4; with client_border_top 10 it is 10. A client margin copied from the
    // master is overwritten either way.
    for (int i = 0; i < 4; ++i) {
        // A client margin that is not given follows the border of its side.
        ClientBorders[i] = Borders[i];
        ReadInt(*this, n, clientBorders[i], ClientBorders[i]);
    }
    ReadEnum(*this, n, "fill_mode_x", FillModeX, ParseFillMode);
    ReadEnum(*this, n, "fill_mode_y", FillModeY, ParseFillMode);
    ReadInt(*this, n, "center_width", CenterWidth);
}

// Gives null for an index outside the list. The pointer goes into Cells, so it is no longer valid
// once the table is read again.
const TTableCellStyle* TTableStyle::Cell(int index) const {
    return index >= 0 && index < int(Cells.size()) ? &Cells[size_t(index)] : nullptr;
}

void TTableStyle::ReadFromXML(const TXVNode& n) {
    // A table defined again starts over, so its cells are not doubled.
    Cells.clear();
    // These totals only grow while cells are read, so they must be cleared together with the
    // cells.
    RowCount = ColCount = MaxColSpan = MaxRowSpan = 0;
    ReadInt(*this, n, "bordertop", BorderTop);
    ReadInt(*this, n, "borderright", BorderRight);
    ReadInt(*this, n, "borderbottom", BorderBottom);
    ReadInt(*this, n, "borderleft", BorderLeft);
    ReadInt(*this, n, "spacingx", SpacingX);
    ReadInt(*this, n, "spacingy", SpacingY);
    // Alignment starts from the centre on each read, whereas the borders and spacings above keep
    // their present values when their attributes are absent.
    Align = taCenter;
    VAlign = TVAlign::Center;
    ReadEnum(*this, n, "align", Align, ParseAlign);
    ReadEnum(*this, n, "valign", VAlign, ParseVAlign);
    const auto invalid = [&](const TXVNode& child) {
        StyleErrorPrompt("Invalid table node: \"" + NodeName(child) + "\" in table \"" + StyleName + "\".", {});
    };
    int row = -1;
    for (const TXVNode& tr : ChildElements(n)) {
        ++row;  // a skipped child still takes its row index
        if (!SameText(NodeName(tr), "tr")) {
            invalid(tr);
            continue;
        }
        // Alignment passes down from table to row to cell; each level begins with the value above
        // it and replaces it only if it has the attribute.
        TAlignment rowAlign = Align;
        TVAlign rowVAlign = VAlign;
        ReadEnum(*this, tr, "align", rowAlign, ParseAlign);
        ReadEnum(*this, tr, "valign", rowVAlign, ParseVAlign);
        // Unlike a skipped row, a skipped cell takes no index: the column moves on only after a
        // cell is accepted, so the next valid cell closes the gap.
        int col = 0;
        for (const TXVNode& td : ChildElements(tr)) {
            if (!SameText(NodeName(td), "td")) {
                invalid(td);
                continue;
            }
            if (!HasAttr(td, "control")) {
                ReportAttributeError(*this, "control", "a table cell names no control");
                continue;
            }
            TTableCellStyle cell;
            cell.ControlName = ReadRawAttr(td, "control");
            ReadStr(*this, td, "style", cell.StyleName);
            cell.Align = rowAlign;
            cell.VAlign = rowVAlign;
            ReadEnum(*this, td, "align", cell.Align, ParseAlign);
            ReadEnum(*this, td, "valign", cell.VAlign, ParseVAlign);
            ReadSpan(*this, td, "colspan", cell.ColSpan);
            ReadSpan(*this, td, "rowspan", cell.RowSpan);
            ReadInt(*this, td, "min_x", cell.MinWidth);
            ReadInt(*this, td, "max_x", cell.MaxWidth);
            ReadInt(*this, td, "min_y", cell.MinHeight);
            ReadInt(*this, td, "max_y", cell.MaxHeight);
            cell.Col = col;
            cell.Row = row;
            // A cell starts where the previous one ended: spans of 2 and 1 give columns 0 and 2,
            // and a ColCount of 3. Once MaxCells is reached, further cells all get that column.
            col = std::min(col + cell.ColSpan, MaxCells);
            ColCount = std::max(ColCount, col);
            // A cell in row 1 with a rowspan of 2 gives at least 3 rows. The sum is made in 64
            // bits and capped before it is narrowed. Rows without an accepted cell do not raise
            // the count by themselves.
            RowCount = std::max(RowCount, int32_t(std::min<int64_t>(int64_t(row) + cell.RowSpan, MaxCells)));
            MaxColSpan = std::max(MaxColSpan, cell.ColSpan);
            MaxRowSpan = std::max(MaxRowSpan, cell.RowSpan);
            Cells.push_back(std::move(cell));
        }
    }
}

void TSplitterStyle::ReadFromXML(const TXVNode& n) {
    const bool position = Position;  // the master gives everything but the position
    CopyMaster(*this, n);
    // Put back before the position attribute is read, so that without the attribute the splitter
    // falls back to its own earlier value, not the master's.
    Position = position;
    ReadStr(*this, n, "back_image_id", BackImageID);
    ReadEnum(*this, n, "back_painting", BackPainting, ParseBackPainting);
    ReadEnum(*this, n, "fill_style", FillStyle, ParseFillStyle);
    ReadEnum(*this, n, "buffer_method", BufferMethod, ParseBufferMethod);
    ReadEnum(*this, n, "position", Position, ParseSplitterPosition);
    ReadColor(*this, n, "color", Color);
    ReadInt(*this, n, "center_size", CenterSize);
    ReadInt(*this, n, "size", Size);
}

void TXVListBoxStyle::ReadFromXML(const TXVNode& n) {
    // The result is ignored: with an unknown master the colours not given here simply keep their
    // present values.
    CopyMaster(*this, n);
    ReadColor(*this, n, "bg_color", BgColor);
    ReadColor(*this, n, "bg_color_change", BgColorChange);
    ReadColor(*this, n, "bg_color_active", BgColorActive);
    ReadColor(*this, n, "font_color", FontColor);
    ReadColor(*this, n, "font_color_active", FontColorActive);
}

void TProgressStyle::ReadFromXML(const TXVNode& n) {
    CopyMaster(*this, n);
    // One fill mode serves the whole bar, read with the same parser as the panel's separate x and
    // y modes.
    ReadEnum(*this, n, "fill_mode", FillMode, ParseFillMode);
    ReadInt(*this, n, "center_width", CenterWidth);
    ReadStr(*this, n, "back_image_id", BackImageID);
    ReadStr(*this, n, "fore_image_id", ForeImageID);
}

void TXVHTMLViewerStyle::ReadFromXML(const TXVNode& n) {
    CopyMaster(*this, n);
    ReadFont(*this, n, "font", Font);
    ReadColor(*this, n, "bg_color", BgColor);
    ReadColor(*this, n, "hot_spot_color", HotSpotColor);
    ReadColor(*this, n, "over_link_color", OverLinkColor);
    ReadColor(*this, n, "visited_link_color", VisitedLinkColor);
}

void TXVPhotobookGaugeStyle::ReadFromXML(const TXVNode& n) {
    // As with buttons, an unknown master is reported, and the reads below then start from the
    // gauge's present values.
    if (!CopyMaster(*this, n))
        StyleErrorPrompt("PhotobookGaugeStyle (%s)-> Master invalid ", {ReadRawAttr(n, "master")});
    ReadFont(*this, n, "font", Font);
    ReadBool(*this, n, "show_min_max_labels", ShowMinMaxLabels);
    ReadBool(*this, n, "show_price_labels", ShowPriceLabels);
    ReadBool(*this, n, "show_value_labels", ShowValueLabels);
    ReadBool(*this, n, "show_legend_text", ShowLegendText);
    ReadBool(*this, n, "show_value_ticks", ShowValueTicks);
    ReadBool(*this, n, "transparent", Transparent);
    ReadInt(*this, n, "tick_interval", TickInterval);
    ReadInt(*this, n, "border_width", BorderWidth);
    ReadColor(*this, n, "border_color", BorderColor);
    ReadColor(*this, n, "min_label_color", MinLabelColor);
    ReadColor(*this, n, "label_color", LabelColor);
    ReadEnum(*this, n, "value_label_mode", ValueLabelMode, ParseValueLabelMode);
    ReadStr(*this, n, "gauge_image_id", GaugeImageID);
}

void TXVImageViewStyle::ReadFromXML(const TXVNode& n) {
    if (!CopyMaster(*this, n))
        StyleErrorPrompt("ImageViewStyle (%s)-> Master invalid ", {ReadRawAttr(n, "master")});
    ReadFont(*this, n, "font", Font);
    ReadBool(*this, n, "smooth_scrolling", SmoothScrolling);
    ReadBool(*this, n, "thumbview_emulation", ThumbviewEmulation);
    ReadBool(*this, n, "frame_enabled", FrameEnabled);
    ReadBool(*this, n, "show_hint", ShowHint);
    ReadBool(*this, n, "show_captions", ShowCaptions);
    ReadBool(*this, n, "shadow_enable", ShadowEnable);
    // The blur is a fraction and goes through ReadFloat, so the design range that ReadInt applies
    // to the widths and offsets does not limit it here.
    ReadFloat(*this, n, "shadow_blur", ShadowBlur);
    ReadInt(*this, n, "selection_frame_width", SelectionFrameWidth);
    ReadInt(*this, n, "image_columns_count", ImageColumnsCount);
    ReadInt(*this, n, "frame_width", FrameWidth);
    ReadInt(*this, n, "shadow_offset_x", ShadowOffsetX);
    ReadInt(*this, n, "shadow_offset_y", ShadowOffsetY);
    ReadInt(*this, n, "focus_frame_width", FocusFrameWidth);
    ReadInt(*this, n, "image_spacing_x", ImageSpacingX);
    ReadInt(*this, n, "image_spacing_y", ImageSpacingY);
    ReadColor(*this, n, "selection_frame_color", SelectionFrameColor);
    ReadColor(*this, n, "frame_color", FrameColor);
    ReadColor(*this, n, "focus_frame_color", FocusFrameColor);
    // Stored as a plain number within the design range; no parser checks it against a set of
    // names, as happens for the pen style below.
    ReadInt(*this, n, "image_arrangement", ImageArrangement);
    ReadInt(*this, n, "image_size", ImageSize);
    ReadColor(*this, n, "shadow_color", ShadowColor);
    ReadEnum(*this, n, "focus_frame_pen_style", FocusFramePenStyle, ParsePenStyle);
    ReadColor(*this, n, "bg_color", BgColor);
}
