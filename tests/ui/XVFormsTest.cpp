/*
 * Builds widgets in memory, gives them form configurations or styles as XML text, and checks the
 * geometry, captions and colours that result. The form tests share one path: text is read into the
 * registry behind FormConfigs, a widget gets a form class name, and ApplyFormConfig matches its
 * controls by object name and changes them. The registry outlives a single test, so it has to be
 * emptied after use. Other tests drive labels, HTML views and tables through their styles, and the
 * last one checks plain rectangle arithmetic for placing a window.
 */
#include "ui/XVForms.h"
#include "ui/XVButton.h"
#include "ui/XVImage.h"
#include "ui/XVSlider.h"
#include "ui/XVStyledControl.h"
#include "ui/XVTable.h"

#include "tests/ui/UiWidgetSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTextCursor>

namespace {

class FormConfigTest : public SkinnedWidgetTest {
protected:
    // Empties the form registry before the base fixture is torn down; otherwise the entries of one
    // test, such as TFrmTest, would still be there for the next.
    void TearDown() override {
        ClearFormConfigs();
        SkinnedWidgetTest::TearDown();
    }
};

// Each control is one case for ApplyFormConfig. "Missing" matches no widget and must be passed
// over yet still be saved, "Note" is created because it names a class, and the second TFrmTest
// entry must lose to the first.
const char* FormsFixture = R"(<FormConfig>
  <form name="TFrmTest" width="500" height="300">
    <control name="RightOnly" left="120" anchors="R"/>
    <control name="Relative" left="10" width="20" anchors="LR" LRTB="1"/>
    <control name="OldForm" left="10" width="20" anchors="LR"/>
    <control name="Both" anchors="RB" top="30" visible="false"/>
    <control name="Bad" left="12px" top="7"/>
    <control name="Ok" style="ok" IndivImageID="Cart"/>
    <control name="Locked" left="99"/>
    <control name="Note" CreateControlClass="TXVLabel" ParentName="Box" Text="two\nwords" left="5" top="6"/>
    <control name="Missing" left="1"/>
  </form>
  <form name="TFrmTest" width="1"/>
</FormConfig>)";

TEST_F(FormConfigTest, FormFromFixtureSurvivesSaveAndReload) {
    Design(R"(<button style="ok" minimum_width="90" minimum_height="30"/>)");
    ReadFormsConfigText(FormsFixture);
    QWidget form;
    SetFormClassName(&form, "TFrmTest");
    form.resize(800, 600);
    // Every control starts at 0,0 with 50 x 40, so a different number in the checks below comes
    // from the configuration.
    auto make = [&](const char* name) {
        auto* w = new QWidget(&form);
        w->setObjectName(name);
        SetControlBounds(w, QRect(0, 0, 50, 40));
        return w;
    };
    QWidget* rightOnly = make("RightOnly");
    QWidget* relative = make("Relative");
    QWidget* oldForm = make("OldForm");
    QWidget* both = make("Both");
    QWidget* bad = make("Bad");
    auto* box = new TXVPanel(&form);
    box->setObjectName("Box");
    auto* ok = new TXVButton(box);  // inside a panel: reached through it
    ok->setObjectName("Ok");
    auto* locked = new TXVButton(&form);
    locked->setObjectName("Locked");
    // Must be set before the configuration is applied: it keeps the control at x 3 although the
    // file says 99.
    locked->AvailableInDesignMode = false;
    locked->move(3, 3);

    TFormConfig::ApplyFormConfig(&form, 1);
    EXPECT_EQ(form.size(), QSize(500, 300));  // the first entry of the name
    // With the right anchor alone, left is the distance from the form's right edge. The form must
    // get its new width of 500 before its controls are placed; with the old 800 this would give
    // 680.
    EXPECT_EQ(rightOnly->x(), 500 - 120);
    // With LRTB="1" and both anchors, left counts from the left edge and width is what is taken
    // off the form's width: 500 - 20 = 480.
    EXPECT_EQ(relative->geometry(), QRect(10, 0, 480, 40));
    // Without LRTB the same numbers mean something else: left counts from the right edge, 500 - 10
    // = 490, and width is the plain width of 20.
    EXPECT_EQ(oldForm->geometry(), QRect(490, 0, 20, 40));
    EXPECT_EQ(GetAnchors(both), (TAnchors{false, false, true, true}));
    EXPECT_EQ(both->y(), 300 - 30);
    EXPECT_TRUE(both->isHidden());
    EXPECT_EQ(bad->geometry(), QRect(0, 7, 50, 40));  // the bad number is skipped, the rest applies
    EXPECT_EQ(ok->StyleName(), "ok");
    EXPECT_EQ(ok->IndivImageID(), "Cart");
    // The width is the minimum_width of style "ok", as the entry itself gives none.
    EXPECT_EQ(ok->width(), 90);
    EXPECT_EQ(locked->x(), 3);
    auto* note = form.findChild<TXVLabel*>("Note");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->parentWidget(), box);
    // The file holds a backslash and an n as two characters; the caption gets a carriage return
    // and a line feed for them.
    EXPECT_EQ(note->Caption(), "two\r\nwords");
    EXPECT_EQ(note->pos(), QPoint(5, 6));
    // Applying the configuration again must find the label made the first time, not create a
    // second one.
    TFormConfig::ApplyFormConfig(&form, 1);
    EXPECT_EQ(form.findChildren<TXVLabel*>("Note").size(), 1u);

    // Saved and read back, the same form comes out the same.
    const std::string saved = FormsConfigText();
    EXPECT_NE(saved.find("anchors=\"RB\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("name=\"Missing\""), std::string::npos);
    // Reads the saved text back. The widgets of the second form get no starting bounds, since only
    // values that the configuration sets are compared.
    ReadFormsConfigText(saved);
    QWidget again;
    SetFormClassName(&again, "TFrmTest");
    again.resize(800, 600);
    auto* relative2 = new QWidget(&again);
    relative2->setObjectName("Relative");
    auto* both2 = new QWidget(&again);
    both2->setObjectName("Both");
    auto* box2 = new TXVPanel(&again);
    box2->setObjectName("Box");
    TFormConfig::ApplyFormConfig(&again, 1);
    EXPECT_EQ(relative2->geometry().left(), 10);
    EXPECT_EQ(relative2->width(), 480);
    EXPECT_EQ(GetAnchors(both2), (TAnchors{false, false, true, true}));
    EXPECT_NE(again.findChild<TXVLabel*>("Note"), nullptr);

    // Both-sided anchors survive whole (not two letters).
    TPropertyList list("x");
    // The list goes straight into the registry without passing through the reader, so this checks
    // the writing of four anchors alone. They are written in the order left, top, right, bottom.
    list.SetAnchors({true, true, true, true});
    auto config = std::make_unique<TFormConfig>();
    config->FormName = "TFrmAll";
    config->Controls.push_back(std::make_unique<TPropertyList>(list));
    FormConfigs().emplace("TFrmAll", std::move(config));
    EXPECT_NE(FormsConfigText().find("anchors=\"LTRB\""), std::string::npos);
}

// A control of another subsystem that takes a style of the skinned set.
class TStyledWidget : public QWidget, public IXVStyledControl {
public:
    using QWidget::QWidget;
    // Stores the name as it comes in, so the test sees exactly what was handed over. The class has
    // no skinned base, so it is reached through this interface.
    void SetXVStyleName(const std::string& style) override { style_ = style; }
    std::string XVStyleName() const override { return style_; }
    const char* XVStyleClass() const override { return "imageview"; }

private:
    std::string style_;
};

TEST_F(FormConfigTest, StylesReachSlidersAndControlsOfOtherSubsystems) {
    ReadFormsConfigText(R"(<FormConfig><form name="TFrmStyled">
        <control name="View" style="small"/><control name="Zoom" style="slider" left="40"/>
      </form></FormConfig>)");
    QWidget form;
    SetFormClassName(&form, "TFrmStyled");
    auto* view = new TStyledWidget(&form);
    view->setObjectName("View");
    auto* slider = new TXVSlider(&form);
    slider->setObjectName("Zoom");
    TFormConfig::ApplyFormConfig(&form, 0);
    EXPECT_EQ(view->XVStyleName(), "small");
    EXPECT_EQ(GetControlStyle(view), "small");
    EXPECT_TRUE(IsConfigurable(view));
    EXPECT_EQ(slider->StyleName(), "slider");
    EXPECT_EQ(slider->x(), 40);
    // The knob keeps its own name and place.
    EXPECT_EQ(slider->Knob()->objectName().left(3), "Btn");
}

TEST_F(FormConfigTest, FormsWithoutEntryStayAsBuilt) {
    ReadFormsConfigText(FormsFixture);
    QWidget form;
    SetFormClassName(&form, "TFrmOther");
    form.resize(321, 123);
    TFormConfig::ApplyFormConfig(&form, 1);
    EXPECT_EQ(form.size(), QSize(321, 123));
    // Applying a configuration must not leave an entry behind for a form that had none.
    EXPECT_FALSE(HasFormConfig(&form));
}

TEST_F(FormConfigTest, DesignerBoundsAndNewControlsRoundTrip) {
    QWidget form;
    SetFormClassName(&form, "TFrmDesigned");
    form.setGeometry(10, 20, 300, 200);
    auto* panel = new TXVPanel(&form);
    panel->setObjectName("Panel1");
    SetControlBounds(panel, QRect(0, 0, 300, 200));
    auto config = std::make_unique<TFormConfig>();
    config->FormName = "TFrmDesigned";
    // The registry owns the configuration, and this reference points at the object behind the
    // unique_ptr. It holds until ClearFormConfigs below; neither designed nor added may be used
    // after that.
    TFormConfig& designed = *FormConfigs().emplace("TFrmDesigned", std::move(config)).first->second;

    // Without the initial bounds the changes cannot be recorded.
    StoreFormBounds(designed, &form);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], ": RuntimeFormDesigner Error: Form initial bounds are not set, changes will not be saved.");
    // With no starting bounds to compare with, StoreFormBounds reports the message and creates no
    // form properties.
    EXPECT_EQ(designed.FormProps, nullptr);

    // Only what changed after the initial bounds is recorded.
    SetFormInitialBounds(designed, &form);
    ASSERT_NE(designed.FormProps, nullptr);
    // The starting bounds are kept as values with no property marked as assigned, so saving at
    // this point would write no bounds for the form.
    EXPECT_EQ(designed.FormProps->Assigned, 0);
    form.resize(350, 200);
    StoreFormBounds(designed, &form);
    // The width went from 300 to 350 while the height stayed 200, so the width flag is the only
    // one set.
    EXPECT_EQ(designed.FormProps->Assigned, TPropertyList::pWidth);
    EXPECT_EQ(designed.FormProps->Width, 350);

    // A label made with the designer, then moved.
    auto list = std::make_unique<TPropertyList>("NewLabel");
    list->SetWidth(100);
    list->SetHeight(20);
    list->SetVisible(true);
    list->DynCreate = std::make_unique<TDynCreateControlData>();
    list->DynCreate->ControlClass = "TXVLabel";
    // In C++ source this is a backslash followed by n, the form in which the file keeps a line
    // break. It turns into a real one when the label is created.
    list->DynCreate->Text = "Hello\\nWorld";
    list->DynCreate->ParentName = "Panel1";
    // The list is moved into the configuration, so list is empty from here on and the returned
    // reference is the way to reach it. The lookup that follows ignores case.
    TPropertyList& added = AddPropertyList(designed, std::move(list));
    EXPECT_EQ(designed.FindControl("newlabel"), &added);
    CreateDynamicControl(added, &form);
    auto* label = form.findChild<TXVLabel*>("NewLabel");
    ASSERT_NE(label, nullptr);
    label->setGeometry(5, 7, 100, 20);
    // Copies the label's place into its property list. The list had only a size until now, so
    // without this call the saved file could not bring back 5,7.
    RecordBounds(added, label);

    const std::string saved = FormsConfigText();
    // The search text is the form's height. The label's height="20" does not match it because of
    // the closing quote.
    EXPECT_EQ(saved.find("height=\"200\""), std::string::npos) << saved;  // unchanged: not written
    ClearFormConfigs();
    ReadFormsConfigText(saved);
    QWidget again;
    SetFormClassName(&again, "TFrmDesigned");
    again.setGeometry(10, 20, 300, 200);
    auto* panel2 = new TXVPanel(&again);
    panel2->setObjectName("Panel1");
    TFormConfig::ApplyFormConfig(&again, 1);
    // The saved width replaces the 300 set above, while place and height stay as the form had
    // them.
    EXPECT_EQ(again.geometry(), QRect(10, 20, 350, 200));
    auto* label2 = again.findChild<TXVLabel*>("NewLabel");
    ASSERT_NE(label2, nullptr);
    EXPECT_EQ(label2->parentWidget(), panel2);
    EXPECT_EQ(label2->geometry(), QRect(5, 7, 100, 20));
    EXPECT_EQ(label2->Caption(), "Hello\r\nWorld");
}

TEST_F(FormConfigTest, ResLinkGivesTheStandardFontAndFoldsTheConfigAtDesignTime) {
    Design(R"(<font style="Standard" name="DejaVu Serif" size="14"/>)");
    QWidget form;
    SetFormClassName(&form, "TFrmLinked");
    form.resize(300, 200);
    auto* plain = new QWidget(&form);
    auto* own = new QWidget(&form);
    // The font has to be set before the link is created, because creating the link is what brings
    // the Standard font to the form's widgets.
    own->setFont(QFont("DejaVu Sans", 7));
    auto* link = new TXVResLink(&form);
    const auto standard = std::dynamic_pointer_cast<TFontStyle>(FindStyleData("font", "Standard", false));
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(plain->font(), standard->Font.ToQFont());
    EXPECT_EQ(plain->font().family(), "DejaVu Serif");
    EXPECT_EQ(own->font().pointSize(), 7);  // a font of its own stays
    auto wrapper = std::make_shared<TXVResManWrapper>();
    link->SetResourceWrapper(wrapper);
    // The link does not keep the wrapper alive: once the last shared pointer is gone, it returns
    // null.
    wrapper.reset();
    EXPECT_EQ(link->ResourceWrapper(), nullptr);

    const auto formsFile = program / "Resources" / "Forms.dat";
    testsupport::WriteFile(formsFile, R"(<FormConfig><form name="TFrmLinked" width="640"/>
                                          <form name="TFrmOther" height="77"/></FormConfig>)");
    // The reader has to be in place before UpdateFolders, as no other call here loads the
    // Forms.dat just written.
    InstallFormsConfigReader();
    ResourceManager().UpdateFolders();
    // Outside design time the trigger changes nothing.
    link->SetTriggerApplyFormConfig(true);
    EXPECT_EQ(form.width(), 300);

    // At design time the trigger applies the entry to the form, drops it from the registry and
    // rewrites Forms.dat without it. The entry of TFrmOther must survive the rewriting.
    ResourceManager().SetDesignTime(true);
    link->SetTriggerApplyFormConfig(true);
    // A plain widget with no form class name; its link reports the wrong owner type, which is the
    // one message expected at the end.
    QWidget loose;
    (new TXVResLink(&loose))->SetTriggerApplyFormConfig(true);
    // Both settings belong to the shared resource manager and would carry over into later code, so
    // they are put back before the checks.
    ResourceManager().SetDesignTime(false);
    ResourceManager().SetFormsConfigReader(nullptr);
    EXPECT_EQ(form.width(), 640);
    EXPECT_FALSE(HasFormConfig(&form));
    const std::string saved = testsupport::ReadFile(formsFile);
    EXPECT_EQ(saved.find("TFrmLinked"), std::string::npos) << saved;
    EXPECT_NE(saved.find("TFrmOther"), std::string::npos) << saved;
    EXPECT_EQ(messages, (std::vector<std::string>{": Owner has wrong type."}));
}

TEST_F(FormConfigTest, LabelEnabledAndDisabledLooks) {
    Design(R"(<font style="on" name="DejaVu Sans" size="10" color="$00000080"/>
              <font style="off" name="DejaVu Sans" size="10" color="$00808080" shadow_color="$00FFFFFF"/>
              <label style="l" font="on" font_dis="off" color="$00FF0000" transparent="false" align="right"/>)");
    TXVLabel label;
    label.SetStyle("l");
    label.SetCaption("Label");
    EXPECT_EQ(label.LabelFont().Color, 0x000080);
    // The font style "on" gives no shadow colour, so the enabled label draws none.
    EXPECT_EQ(label.ShadowColor(), clNone);
    EXPECT_EQ(label.Alignment(), taRightJustify);
    const QImage enabled = label.grab().toImage();
    // Design colours hold blue in the high byte and red in the low one, so $00FF0000 is red 0,
    // green 0, blue 255.
    EXPECT_EQ(enabled.pixelColor(0, 0), QColor(0, 0, 255));  // its colour, not transparent
    // Disabling switches from the style's font to its font_dis, including the shadow colour;
    // enabling again must switch back.
    label.setEnabled(false);
    EXPECT_EQ(label.LabelFont().Color, 0x808080);
    EXPECT_EQ(label.ShadowColor(), 0xFFFFFF);
    const QImage disabled = label.grab().toImage();
    // Where the glyphs fall depends on the font, so one pixel of each exact colour anywhere is
    // enough. The background is blue and cannot be taken for either.
    bool white = false, grey = false;
    for (int y = 0; y < disabled.height(); ++y)
        for (int x = 0; x < disabled.width(); ++x) {
            const QColor c = disabled.pixelColor(x, y);
            white = white || c == QColor(255, 255, 255);
            grey = grey || c == QColor(128, 128, 128);
        }
    EXPECT_TRUE(white);  // the shadow colour in place
    EXPECT_TRUE(grey);   // the font colour offset by one pixel
    label.setEnabled(true);
    EXPECT_EQ(label.LabelFont().Color, 0x000080);
    label.SetActive(false);
    EXPECT_TRUE(label.testAttribute(Qt::WA_TransparentForMouseEvents));
    // The copy has no parent, so the caller has to delete it; the unique_ptr does that.
    std::unique_ptr<QWidget> copy(label.Clone(nullptr));
    auto* labelCopy = dynamic_cast<TXVLabel*>(copy.get());
    ASSERT_NE(labelCopy, nullptr);
    EXPECT_EQ(labelCopy->Caption(), "Label");
    EXPECT_EQ(labelCopy->Style(), "l");
    EXPECT_FALSE(labelCopy->Active());
}

TEST_F(FormConfigTest, HtmlViewLoadsPicturesThroughTheResourceManager) {
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(Qt::red);
    PutPicture("Help/Pic.png", image);
    Design(R"(<font style="f" name="DejaVu Sans" size="12"/>
              <html_viewer style="h" font="f" bg_color="$00EEEEEE"/>)");
    TXVHtmlViewer view;
    view.SetStyle("h");
    std::string clicked;
    view.OnLinkClicked = [&](const std::string& url) { clicked = url; };
    view.LoadFromString(R"(<p>Look: <img src="Help/Pic.png"><a href="cmd:Browse">go</a></p>)");
    // Uses the same address as the img tag. The document asks its view for the picture, and the
    // size of 7 x 5 shows that it is the one stored above.
    const QVariant loaded = view.document()->resource(QTextDocument::ImageResource, QUrl("Help/Pic.png"));
    ASSERT_TRUE(loaded.canConvert<QImage>());
    EXPECT_EQ(loaded.value<QImage>().size(), QSize(7, 5));
    // The font size is set in pixels: 12 points at 96 dots per inch are 12 * 96 / 72 = 16.
    EXPECT_EQ(view.document()->defaultFont().pixelSize(), 16);
    // Sends the browser's signal by hand instead of clicking, which tests just the link from the
    // signal to OnLinkClicked.
    emit view.anchorClicked(QUrl("cmd:Browse"));
    EXPECT_EQ(clicked, "cmd:Browse");
}

TEST_F(FormConfigTest, HtmlCheckBoxShowsABoxBesideItsCaption) {
    QWidget window;
    window.resize(320, 60);
    auto* box = new TXVHtmlCheckBox(&window);
    box->setGeometry(0, 0, 320, 60);
    // The window must be on screen, since isVisible is false for any child of a hidden window.
    window.show();
    // The caption it starts with builds no page: nothing to check yet.
    box->SetCaption("HtmlCheckBox");
    box->SetChecked(true);
    // Without a page SetChecked has no effect, and the box itself stays hidden.
    EXPECT_FALSE(box->Checked());
    auto* check = box->findChild<QCheckBox*>();
    ASSERT_NE(check, nullptr);
    EXPECT_FALSE(check->isVisible());

    int changes = 0;
    box->OnChange = [&](TXVHtmlCheckBox*) { ++changes; };
    box->SetCaption(R"(Send me <b>news</b> and <a href="cmd:Terms">terms</a>)");
    EXPECT_EQ(box->toPlainText(), "Send me news and terms");
    EXPECT_TRUE(check->isVisible());
    EXPECT_FALSE(box->Checked());
    // The caption starts right of the box, and the box is centred on the caption's line.
    const QRect firstCharacter = box->cursorRect(QTextCursor(box->document()));
    EXPECT_LE(check->geometry().right(), firstCharacter.left());
    EXPECT_LE(std::abs(check->geometry().center().y() - firstCharacter.center().y()), 3);

    // It toggles like any check box: by the mouse and by Space.
    const QPoint centre = check->rect().center();
    // A check box toggles on release, so both events are needed, and the point must lie inside the
    // box.
    SendMouse(check, QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
    SendMouse(check, QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(box->Checked());
    Key(check, QEvent::KeyPress, Qt::Key_Space);
    Key(check, QEvent::KeyRelease, Qt::Key_Space);
    EXPECT_FALSE(box->Checked());
    box->SetChecked(true);
    EXPECT_TRUE(box->Checked());
    // One change each from the mouse, Space and SetChecked. The call that had no effect came
    // before OnChange was set.
    EXPECT_EQ(changes, 3);
    // Another caption is another page: the box starts unchecked.
    box->SetCaption("Other");
    EXPECT_FALSE(box->Checked());
    // The reset that comes with a new caption does not call OnChange, so the count stays at 3.
    EXPECT_EQ(changes, 3);
}

TEST_F(FormConfigTest, TableLayoutOfTheCells) {
    Design(R"(<table style="t" spacingx="4" spacingy="6">
                <tr><td control="a" align="left"/><td control="b" align="left"/></tr>
                <tr><td control="c" colspan="2" align="left"/><td control="ghost"/></tr>
                <tr><td control="r" align="right"/><td control="z" colspan="2"/></tr>
              </table>)");
    QWidget form;
    // The cells are children of the form and not of the table, which finds them by name and places
    // them in the form's coordinates. This is why the table's own place, 10,20, is part of the
    // expected positions.
    auto make = [&](const char* name, int w, int h) {
        auto* widget = new QWidget(&form);
        widget->setObjectName(name);
        widget->resize(w, h);
        return widget;
    };
    QWidget* a = make("a", 100, 20);
    QWidget* b = make("b", 50, 30);
    QWidget* c = make("c", 200, 10);
    QWidget* r = make("r", 300, 5);
    auto* table = new TXVTable(&form);
    table->move(10, 20);
    // Setting the style lays the cells out, so the widgets must exist with their sizes by now.
    table->SetStyle("t");
    // The 50 excess of c is split 100:50; r makes column 0 at least 300.
    ASSERT_EQ(table->ColWidths().size(), 3u);
    EXPECT_EQ(table->RowHeights(), (std::vector<int>{30, 10, 5}));
    EXPECT_EQ(a->pos(), QPoint(10 + 4, 20 + 6));
    // Spacing also stands before the first row: 20 + 6, then row 0 with 30, then another 6, gives
    // 62.
    EXPECT_EQ(c->pos(), QPoint(14, 20 + 6 + 30 + 6));
    EXPECT_EQ(b->x(), 14 + table->ColWidths()[0] + 4);
    EXPECT_EQ(r->x(), 14);  // wider than its column: stays at the left edge

    // Spanning columns that are all 0 wide share the excess without dividing by zero.
    std::vector<int> sizes{0, 0, 0};
    TXVTable::Distribute(sizes, 0, 3, 10);
    // Each column gets 10 / 3 = 3 and the last takes what is left, 4, so the sum stays exact.
    EXPECT_EQ(sizes, (std::vector<int>{3, 3, 4}));
    std::vector<int> proportional{100, 50};
    TXVTable::Distribute(proportional, 0, 2, 50);
    // The excess follows the widths: 50 * 100 / 150 = 33 for the first column, and the last takes
    // the other 17. Together they make the full 200.
    EXPECT_EQ(proportional, (std::vector<int>{133, 67}));
}

TEST_F(FormConfigTest, ExtremeNumbersInTheFormAndTableFilesLayOutCleanly) {
    Design(R"(<table style="t" spacingx="2147483647" spacingy="-2147483648">
                <tr><td control="a" colspan="2147483647" align="center"/><td control="b" align="right"/></tr>
                <tr><td control="c" rowspan="2147483647"/><td control="d" colspan="2147483647" align="right"/></tr>
              </table>)");
    QWidget form;
    std::vector<QWidget*> cells;
    for (const char* name : {"a", "b", "c", "d"}) {
        auto* widget = new QWidget(&form);
        widget->setObjectName(name);
        widget->resize(100, 20);
        cells.push_back(widget);
    }
    auto* table = new TXVTable(&form);
    table->SetStyle("t");
    // A huge colspan is cut at MaxCells; otherwise the file could ask for two thousand million
    // columns.
    EXPECT_EQ(table->ColWidths().size(), size_t(TTableStyle::MaxCells));
    // This width comes from "c", which stands in column 0 without spanning further columns. "d"
    // adds 100 over the columns after it, so "a" has 200 to be centred in and starts (200 - 100) /
    // 2 = 50 to the right.
    EXPECT_EQ(table->ColWidths()[0], 100);
    // Centred in its thousand columns: 100 of its own and 100 that "d" spread over them.
    EXPECT_EQ(cells[0]->pos(), QPoint(MaxDesignNumber + 50, -MaxDesignNumber));
    EXPECT_GT(cells[1]->x(), cells[0]->x());  // past the end of the table, not wrapped round

    ReadFormsConfigText(R"(<FormConfig><form name="TFrmExtreme" left="-2147483648" top="2147483647">
        <control name="Right" left="-2147483648" anchors="R"/>
        <control name="Wide" left="0" width="-2147483648" anchors="LR" LRTB="1"/>
        <control name="Tall" top="2147483647" height="-2147483648" anchors="TB" LRTB="1"/>
      </form></FormConfig>)");
    QWidget window;
    SetFormClassName(&window, "TFrmExtreme");
    window.resize(800, 600);
    auto make = [&](const char* name) {
        auto* w = new QWidget(&window);
        w->setObjectName(name);
        SetControlBounds(w, QRect(0, 0, 50, 40));
        return w;
    };
    QWidget* right = make("Right");
    QWidget* wide = make("Wide");
    QWidget* tall = make("Tall");
    TFormConfig::ApplyFormConfig(&window, 1);
    // Numbers are cut to the range from -MaxDesignNumber to MaxDesignNumber. This leaves room for
    // the sums below, whereas 800 - (-2147483648) would not fit in an int.
    EXPECT_EQ(window.pos(), QPoint(-MaxDesignNumber, MaxDesignNumber));
    // Left counts from the right edge here, and taking away a negative number moves the control
    // outwards: 800 - (-MaxDesignNumber).
    EXPECT_EQ(right->x(), 800 + MaxDesignNumber);
    EXPECT_EQ(wide->x(), 0);
    EXPECT_EQ(wide->width(), 800 + MaxDesignNumber);
    EXPECT_EQ(tall->y(), MaxDesignNumber);
    // The rule for relative widths holds for heights as well: 600 - (-MaxDesignNumber).
    EXPECT_EQ(tall->height(), 600 + MaxDesignNumber);
}

}  // namespace

namespace {

TEST(SampleFormsTest, SampleFormFileReads) {
    ReadFormsConfigText(testsupport::ReadFile(testsupport::SourceFolder() / "data" / "Forms.dat"));
    // The registry and FindControl both ignore case, so either spelling reaches the same entry.
    ASSERT_EQ(FormConfigs().count("tmainform"), 1u);
    TFormConfig& main = *FormConfigs().at("TMainForm");
    ASSERT_NE(main.FindControl("logo1"), nullptr);
    EXPECT_EQ(main.FindControl("logo1")->Left, 10);
    // Asks whether the file gives the property at all, not what its value is.
    EXPECT_TRUE(main.FindControl("Logo1")->Has(TPropertyList::pVisible));
    EXPECT_EQ(main.FormProps->Width, 1024);
    // This test has no fixture to empty the shared registry, so it does so itself.
    ClearFormConfigs();
}

}  // namespace

// A window is centred and kept whole on the screen's free area, its title bar included;
// one taller than the room shrinks to it, never below its minimum size.
TEST(FitWindowRect, KeepsTheWindowAndItsTitleBarOnTheFreeArea) {
    struct Case {
        const char* name;
        QSize size, minimum;
        // The title bar lies above the placed rectangle, so the top may not be less than the
        // area's top plus this height.
        int titleBar;
        QRect area;
        QPoint centre;
        QRect placed;
    };
    // The second area leaves the top 28 rows to a panel. With a title bar of 30 the window starts
    // at 28 + 30 = 58 and has 740 - 30 = 710 rows left.
    const QRect screen(0, 0, 1366, 768), underPanel(0, 28, 1366, 740);
    const Case cases[] = {
        {"fits: centred as it is", {560, 430}, {0, 0}, 24, screen, {683, 384}, {404, 170, 560, 430}},
        {"720 high, no panel: the title bar stays on the screen", {1024, 720}, {800, 600}, 30, screen, {683, 384},
         {172, 30, 1024, 720}},
        {"720 high under a panel: made as high as the room", {1024, 720}, {800, 600}, 30, underPanel, {683, 398},
         {172, 58, 1024, 710}},
        {"never below its minimum", {1000, 720}, {800, 600}, 30, QRect(0, 0, 1366, 500), {683, 250},
         {184, 30, 1000, 600}},
        {"an owner near the edge: pushed inside", {560, 430}, {0, 0}, 24, screen, {1300, 700}, {806, 338, 560, 430}},
    };
    // In the last case, centring on 1300,700 would put the corner at 1021,486. It is pulled back
    // to 1366 - 560 = 806 and 768 - 430 = 338. With the area 500 high there is room for 470 rows,
    // but the minimum of 600 wins and the window runs past the bottom.
    for (const Case& c : cases)
        EXPECT_EQ(FitWindowRect(c.size, c.minimum, c.titleBar, c.area, c.centre), c.placed) << c.name;
}
