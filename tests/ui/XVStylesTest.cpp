/*
 * Loads small design texts and checks the style objects they leave in the registry, together with
 * the prompts raised on the way. A test writes its elements inline, passes them to Load and then
 * fetches the results by class and name through Style. The registry, the recorded prompts and the
 * answer given to them are shared state: a second load in the same test works on the styles of the
 * first unless they are cleared, and the prompts have to be emptied before they are counted again.
 */
#include "ui/XVDesign.h"
#include "ui/XVStyles.h"

#include "core/SysUtils.h"
#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

namespace {

class DesignFileTest : public StyleRegistryTest {
protected:
    // Wraps the body in a single root element, so a test can list several styles side by side. The
    // last two arguments are the file name and the origin that a parse error quotes.
    bool Load(const std::string& body) { return LoadDesignText("<design>" + body + "</design>", "Design.dat", "test"); }

    // T::ClassName selects the registry class and the cast checks the type of the object found.
    // The expectation does not stop the test, so a null pointer still reaches the caller.
    template <class T>
    std::shared_ptr<T> Style(const std::string& name) {
        // The false keeps the lookup from creating the style; with true, a style the load had
        // missed would be made here and go unnoticed.
        auto style = std::dynamic_pointer_cast<T>(FindStyleData(T::ClassName, name, false));
        EXPECT_NE(style, nullptr) << T::ClassName << " " << name;
        return style;
    }
};

// The elements carry nothing but a style name, so the values checked are the defaults of their
// classes.
TEST_F(DesignFileTest, ClassDefaults) {
    ASSERT_TRUE(Load(R"(<button style="b"/><panel style="p"/><splitter style="s"/><label style="l"/>
                        <imageview style="i"/><photobook_gauge style="g"/><progress style="pr"/>
                        <list_box style="lb"/><html_viewer style="h"/><font style="f"/>)"));
    auto b = Style<TButtonStyle>("b");
    EXPECT_EQ(b->BackPainting, TBackPainting::FillColor);
    EXPECT_EQ(b->BufferMethod, TBufferMethod::Vcl);
    EXPECT_EQ(b->FillSpace, TFillSpace::Center);
    EXPECT_EQ(b->PressOffsetX, 1);
    EXPECT_TRUE(b->TabStop);
    EXPECT_TRUE(b->DynResizeDirection);
    EXPECT_EQ(b->TransparentColor, clNone);
    EXPECT_FALSE(b->HasBackgroundBorders);
    auto p = Style<TPanelStyle>("p");
    EXPECT_EQ(p->Color, clDefault);
    EXPECT_EQ(p->BufferMethod, TBufferMethod::Buffer);
    auto s = Style<TSplitterStyle>("s");
    EXPECT_EQ(s->BackPainting, TBackPainting::ParentColor);
    EXPECT_EQ(s->Size, 5);
    EXPECT_FALSE(s->Position);
    EXPECT_EQ(Style<TLabelData>("l")->Color, 0xFFFFFF);
    auto i = Style<TXVImageViewStyle>("i");
    EXPECT_EQ(i->ShadowColor, 0x606060);
    EXPECT_EQ(i->FocusFramePenStyle, TPenStyle::Dot);
    EXPECT_DOUBLE_EQ(i->ShadowBlur, 3.0);
    EXPECT_EQ(i->ImageSize, 128);
    auto g = Style<TXVPhotobookGaugeStyle>("g");
    EXPECT_EQ(g->GaugeImageID, "Misc\\PhotobookGauge.bmp");
    EXPECT_EQ(g->BorderColor, 0x754410);
    EXPECT_EQ(Style<TProgressStyle>("pr")->CenterWidth, 1);
    EXPECT_EQ(Style<TXVListBoxStyle>("lb")->BgColor, 0x808080);
    EXPECT_EQ(Style<TXVHTMLViewerStyle>("h")->HotSpotColor, 0xFF0000);
    EXPECT_EQ(Style<TFontStyle>("f")->Font.Height, -11);
    EXPECT_TRUE(prompts.empty());
}

// A master hands its values to the styles naming it, but not all of them: auto_updown,
// dyn_resize_direction, the panel's color and the splitter's position stay behind. The checks
// below pin both groups, so a plain copy of the master would fail here.
TEST_F(DesignFileTest, MasterInheritance) {
    ASSERT_TRUE(Load(R"(
        <font style="boldfont" name="DejaVu Sans" size="12" bold="true" shadow_color="$00FF00"/>
        <font style="child" master="boldfont" bold="false" italic="TRUE" size="8"/>
        <button style="base" auto_updown="100" dyn_resize_direction="left" color="255"
                bg_border_left="3" font="boldfont" image_id_mask="Buttons\Base%s.png"/>
        <button style="derived" master="base" font_dis="child"/>
        <splitter style="hsplit" position="horizontal" size="9"/>
        <splitter style="vsplit" master="hsplit"/>
        <panel style="green" color="$00FF00" border_left="4" border_top="2"/>
        <panel style="onGreen" master="green"/>
        <imageview style="iv" shadow_color="$112233" shadow_blur="2,5"/>
        <imageview style="iv2" master="iv"/>
        <label style="early" master="later" align="Center"/>
        <label style="later" color="0" transparent="false"/>
    )"));
    auto child = Style<TFontStyle>("child");
    EXPECT_TRUE(child->Font.Bold);  // "false" takes nothing from the master
    EXPECT_TRUE(child->Font.Italic);
    EXPECT_EQ(child->Font.Name, "DejaVu Sans");
    EXPECT_EQ(child->Font.Height, -11);  // 8 points at 96 dots per inch
    EXPECT_EQ(child->ShadowColor, 0x00FF00);
    // 12 points at 96 dots per inch are 12 * 96 / 72 = 16 pixels, stored as a negative height.
    EXPECT_EQ(Style<TFontStyle>("boldfont")->Font.Height, -16);

    auto derived = Style<TButtonStyle>("derived");
    EXPECT_EQ(derived->AutoUpDown, 0);
    // The base says "left", which reads as false; the derived button is back at the class default,
    // true.
    EXPECT_TRUE(derived->DynResizeDirection);
    EXPECT_EQ(derived->Color, 255);
    // Comes from bg_border_left on the base alone; the derived button sets no background border
    // itself.
    EXPECT_TRUE(derived->HasBackgroundBorders);
    EXPECT_EQ(derived->ImageIDMask, "Buttons\\Base%s.png");
    // Index 5 yields the base's font attribute, index 0 the font_dis given on the derived button
    // itself.
    EXPECT_EQ(derived->FontStyle(5), Style<TFontStyle>("boldfont"));
    EXPECT_EQ(derived->FontStyle(0), child);
    // The style's own name has to survive taking over the master's values.
    EXPECT_EQ(derived->StyleName, "derived");
    auto base = Style<TButtonStyle>("base");
    EXPECT_EQ(base->AutoUpDown, 100);
    EXPECT_FALSE(base->DynResizeDirection);

    auto vsplit = Style<TSplitterStyle>("vsplit");
    // The position is not taken from hsplit, while its size of 9 is.
    EXPECT_FALSE(vsplit->Position);
    EXPECT_EQ(vsplit->Size, 9);

    auto onGreen = Style<TPanelStyle>("onGreen");
    EXPECT_EQ(onGreen->Color, clDefault);
    EXPECT_EQ(Style<TPanelStyle>("green")->Color, 0x00FF00);
    // Index 0 is the top and index 3 the left border, so border_top 2 and border_left 4 land at
    // the two ends. Unlike the color, the borders do come from the master.
    const std::array<int32_t, 4> clientBorders{2, 0, 0, 4};
    EXPECT_EQ(onGreen->ClientBorders, clientBorders);

    EXPECT_EQ(Style<TXVImageViewStyle>("iv2")->ShadowColor, 0x112233);
    // The text has "2,5": a decimal comma is accepted.
    EXPECT_DOUBLE_EQ(Style<TXVImageViewStyle>("iv2")->ShadowBlur, 2.5);

    // A master defined only further down is not there yet.
    auto early = Style<TLabelData>("early");
    // Had the later label been used, Color would be 0 and Transparent false. The label's own align
    // is still read, and the unresolved master raises no prompt.
    EXPECT_EQ(early->Color, 0xFFFFFF);
    EXPECT_TRUE(early->Transparent);
    EXPECT_EQ(early->Align, taCenter);
    EXPECT_TRUE(prompts.empty());
}

TEST_F(DesignFileTest, InvalidMastersOfTheReportingClasses) {
    ASSERT_TRUE(Load(R"(<button style="b" master="ghost" color="7"/>
                        <photobook_gauge style="g" master="ghost"/>
                        <imageview style="i" master="ghost"/>
                        <panel style="p" master="ghost"/>)"));
    // Four elements name a missing master but only three prompts come: the panel says nothing
    // about it.
    ASSERT_EQ(prompts.size(), 3u);
    EXPECT_EQ(PromptMessage(prompts[0]), "ButtonsData (ghost)-> Master invalid ");
    EXPECT_EQ(PromptMessage(prompts[1]), "PhotobookGaugeStyle (ghost)-> Master invalid ");
    EXPECT_EQ(PromptMessage(prompts[2]), "ImageViewStyle (ghost)-> Master invalid ");
    // The style's own attributes are still read after the master was reported.
    EXPECT_EQ(Style<TButtonStyle>("b")->Color, 7);
}

TEST_F(DesignFileTest, BadValueKeepsTheDefaultAndTheLoadGoesOn) {
    ASSERT_TRUE(Load(R"(<button style="b" color="red" back_painting="gradient" exclusive="yes" border_top="3"/>
                        <panel style="after" color="12"/>)"));
    ASSERT_EQ(prompts.size(), 3u);
    // Prompts come in the order the attributes are read, not in the order they are written: color
    // stands first in the text, yet back_painting is reported first.
    EXPECT_NE(prompts[0].find("Wrong attribute content:  BackPainting gradient"), std::string::npos);
    EXPECT_NE(prompts[0].find("\"b\""), std::string::npos);
    EXPECT_NE(prompts[1].find("'red' ist kein gültiger Integerwert"), std::string::npos) << prompts[1];
    EXPECT_NE(prompts[2].find("Wrong attribute content:  Boolean yes"), std::string::npos);
    auto b = Style<TButtonStyle>("b");
    EXPECT_EQ(b->Color, 0);
    EXPECT_EQ(b->BackPainting, TBackPainting::FillColor);
    // A good attribute on the same element is still taken although three others failed.
    EXPECT_EQ(b->Borders[0], 3);
    EXPECT_EQ(Style<TPanelStyle>("after")->Color, 12);
}

TEST_F(DesignFileTest, NoEndsTheLoadAndYesToAllGoesOnSilently) {
    answer = TPromptAnswer::No;
    // Answering No turns the prompt into an exception that leaves the load, so the panel behind
    // the bad one is never created.
    EXPECT_THROW(Load(R"(<panel style="p" color="x"/><panel style="after"/>)"), Exception);
    EXPECT_EQ(FindStyleData("panel", "after", false), nullptr);

    ClearAllStyles();
    prompts.clear();
    // This answer silences later prompts, so it belongs in the last part of the test. Three errors
    // follow, two bad colors and an element without a style, but only the first one prompts.
    answer = TPromptAnswer::YesToAll;
    EXPECT_TRUE(Load(R"(<panel style="p" color="x"/><panel style="q" color="y"/><gizmo/>)"));
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_NE(FindStyleData("panel", "q", false), nullptr);
}

TEST_F(DesignFileTest, TableCellsRowsAndColumns) {
    ASSERT_TRUE(Load(R"(
        <table style="t" spacingx="4" align="left" valign="top">
          <tr align="right"><td control="a"/><td control="b" colspan="2" valign="bottom"/><td control="c" rowspan="3"/></tr>
          <caption/>
          <tr><td control="d" style="big" min_x="10" max_y="20"/><span/><td/></tr>
        </table>)"));
    auto t = Style<TTableStyle>("t");
    // Cells a, b, c and d; the td without a control is reported and not added.
    ASSERT_EQ(t->CellCount(), 4);
    EXPECT_EQ(t->Cell(4), nullptr);
    EXPECT_EQ(t->Cell(0)->Col, 0);
    EXPECT_EQ(t->Cell(1)->Col, 1);
    // Cell b starts at column 1 and spans two, so c moves on to column 3 and the table has four
    // columns.
    EXPECT_EQ(t->Cell(2)->Col, 3);
    EXPECT_EQ(t->ColCount, 4);
    // Alignment is looked for from the inside out: the row's "right" beats the table's "left", the
    // table's "top" applies where the row is silent, and cell b's own "bottom" beats the table.
    EXPECT_EQ(t->Cell(0)->Align, taRightJustify);
    EXPECT_EQ(t->Cell(0)->VAlign, TVAlign::Top);
    EXPECT_EQ(t->Cell(1)->VAlign, TVAlign::Bottom);
    // The skipped "caption" still takes row index 1.
    const TTableCellStyle* d = t->Cell(3);
    EXPECT_EQ(d->Row, 2);
    EXPECT_EQ(d->Col, 0);
    // The first row's "right" does not carry over; this row falls back to the table.
    EXPECT_EQ(d->Align, taLeftJustify);
    EXPECT_EQ(d->StyleName, "big");
    EXPECT_EQ(d->MinWidth, 10);
    EXPECT_EQ(d->MaxHeight, 20);
    // Cell d in row 2 needs three rows, and so does c, which spans three from row 0.
    EXPECT_EQ(t->RowCount, 3);
    EXPECT_EQ(t->MaxColSpan, 2);
    EXPECT_EQ(t->MaxRowSpan, 3);
    EXPECT_EQ(t->SpacingX, 4);
    ASSERT_EQ(prompts.size(), 3u);
    EXPECT_EQ(PromptMessage(prompts[0]), "Invalid table node: \"caption\" in table \"t\".");
    EXPECT_EQ(PromptMessage(prompts[1]), "Invalid table node: \"span\" in table \"t\".");
    EXPECT_NE(prompts[2].find("control"), std::string::npos);

    // Read again in the same load: the cells are replaced, not doubled.
    prompts.clear();
    ASSERT_TRUE(Load(R"(<table style="t"><tr><td control="x"/></tr></table>)"));
    // The pointer t dates from before this load, so the style object is refilled in place and its
    // holders see the new cells.
    EXPECT_EQ(t->CellCount(), 1);
    EXPECT_EQ(t->ColCount, 1);
}

// Sizes, borders and spans beyond their limits are cut to the limit without a prompt, at both ends
// of the 32-bit range, so later sums with them stay small.
TEST_F(DesignFileTest, NumbersFromTheFileAreKeptInRange) {
    ASSERT_TRUE(Load(R"(<font style="tiny" size="-2147483648"/><font style="huge" size="2147483647"/>
        <button style="b" border_left="2147483647" minimum_width="-2147483648" color="-1" auto_updown="99999999"/>
        <panel style="p" color="$1FFFFFFF" center_width="-2147483648"/>
        <table style="t" spacingx="2147483647">
          <tr><td control="a" colspan="2147483647"/><td control="b" colspan="-5" rowspan="2147483647"/><td control="c"/></tr>
        </table>)"));
    EXPECT_EQ(Style<TFontStyle>("tiny")->Font.Size(), -TXVFont::MaxPoints);
    EXPECT_EQ(Style<TFontStyle>("huge")->Font.Size(), TXVFont::MaxPoints);
    // 1333 pixels are 1000 points at 96 dots per inch: 1000 * 96 / 72 = 1333.3.
    EXPECT_EQ(Style<TFontStyle>("huge")->Font.ToQFont().pixelSize(), 1333);
    auto b = Style<TButtonStyle>("b");
    EXPECT_EQ(b->Borders[3], MaxDesignNumber);
    EXPECT_EQ(b->MinimumWidth, -MaxDesignNumber);
    EXPECT_EQ(b->AutoUpDown, MaxDesignNumber);
    EXPECT_EQ(b->Color, -1);  // colours stand as they are
    auto p = Style<TPanelStyle>("p");
    // $1FFFFFFF is clNone, far above the limit for other numbers; cutting it would lose its
    // meaning.
    EXPECT_EQ(p->Color, int32_t(clNone));
    EXPECT_EQ(p->CenterWidth, -MaxDesignNumber);
    auto t = Style<TTableStyle>("t");
    ASSERT_EQ(t->CellCount(), 3);
    EXPECT_EQ(t->Cell(0)->ColSpan, TTableStyle::MaxCells);
    // The first cell's span is cut to MaxCells, so b already starts there. Its span of -5 becomes
    // 0, which leaves c at the same column instead of moving it back.
    EXPECT_EQ(t->Cell(1)->Col, TTableStyle::MaxCells);
    EXPECT_EQ(t->Cell(1)->ColSpan, 0);
    EXPECT_EQ(t->Cell(2)->Col, TTableStyle::MaxCells);
    EXPECT_EQ(t->ColCount, TTableStyle::MaxCells);
    EXPECT_EQ(t->RowCount, TTableStyle::MaxCells);
    EXPECT_EQ(t->MaxColSpan, TTableStyle::MaxCells);
    EXPECT_EQ(t->SpacingX, MaxDesignNumber);
    EXPECT_TRUE(prompts.empty());
}

TEST_F(DesignFileTest, DocumentStructure) {
    ASSERT_TRUE(Load(R"(<resource_manager_config><button_state_ids up="N" disabled="Off" down=""/>
                        <other up="x"/></resource_manager_config>
                        <gizmo size="1"/><Button style="">x</Button>)"));
    EXPECT_EQ(ButtonStateIDs()[0], "N");
    // An empty attribute counts as absent here, so the state keeps "Down". The up attribute of the
    // unknown sibling element is ignored too, or index 0 would read "x".
    EXPECT_EQ(ButtonStateIDs()[4], "Down");
    EXPECT_EQ(ButtonStateIDs()[8], "Off");
    // Only gizmo is reported: it lacks the style attribute, whereas Button has an empty one. The
    // capital B and the text inside the element do no harm.
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(PromptMessage(prompts[0]), "Node gizmo has no style.");
    // An empty style name defines the class's default style.
    EXPECT_NE(FindStyleData("button", "", false), nullptr);

    prompts.clear();
    EXPECT_FALSE(LoadDesignText("<design><panel style=", "Design.dat", "Resources"));
    ASSERT_EQ(prompts.size(), 1u);
    // rfind from position 0 tests the beginning only, which leaves the parser's own message open.
    EXPECT_EQ(PromptMessage(prompts[0]).rfind("Parse error in design config file Design.dat from Resources. Message: ", 0),
              0u);
    // A well-formed design without any element also returns false.
    EXPECT_FALSE(Load(""));
}

}  // namespace
