/*
 * Builds the photo-book wizard's dialog in code: a header, seven pages that all fill the same
 * content panel, and a footer row whose buttons share places. The constructor makes the controls
 * at the design height, copies the pointers the wizard logic works with into the Controls of
 * GetWizardBase(), calls its Init(), and only then shrinks the form to its final height. Which
 * page and which buttons are visible is not decided here. At run time the dialog itself only
 * forwards clicks on three labels to their buttons and forbids renaming folders in the trees.
 */
#include "photobook/wizard/PhotobookWizard.h"

#include "core/ResStrings.h"
#include "photobook/render/LayoutView.h"
#include "photobook/wizard/SmallPhotobookWizard.h"
#include "pictures/editor/EditorControls.h"
#include "pictures/foldertree/UVOShellTreeView.h"
#include "pictures/listviews/ThumbView.h"
#include "pictures/views/ImageViewTreeLink.h"
#include "pictures/views/XVImageView.h"
#include "ui/AnchorRecall.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"
#include "ui/XVTable.h"

#include <QMouseEvent>

using namespace editorforms;

namespace {

// The page panel below the header and above the footer (at the design height).
constexpr int kContentLeft = 10, kContentTop = 50;
// Equal margins of 10 at both sides: the content is 20 narrower than the form.
constexpr int kContentWidth = TPhotobookWizard::kClientWidth - 2 * kContentLeft;
// The panel ends at 50 + 366 = 416, which leaves 8 above the footer row at 424. A higher panel
// needs a lower footer.
constexpr int kContentHeight = 366;
// The footer row: buttons of one width from the right edge.
constexpr int kFooterTop = 424, kFooterButtonWidth = 110, kFooterGap = 6;
// Most pages: the wizard figure at the left, its speech bubble beside it and
// the page's own controls in the right column.
constexpr int kBubbleLeft = 112, kRightColumn = 352;
// The 6 taken off is the right margin. A bubble 230 wide ends at 112 + 230 = 342, so 10 stay free
// before the right column at 352.
constexpr int kRightWidth = kContentWidth - kRightColumn - 6;

// The flags stand in the order left, top, right, bottom. A control tied to two opposite sides
// changes its size with the parent, one tied to a single side moves with it.
const TAnchors kTopLeft{true, true, false, false};
const TAnchors kAllSides{true, true, true, true};
const TAnchors kBottomLeft{true, false, false, true};
const TAnchors kBottomRight{false, false, true, true};

// The parent given to the constructor owns the image, as with the other helpers here, so callers
// may drop the returned pointer.
TXVImage* Picture(QWidget* parent, const char* name, const char* resourceID, const QRect& bounds) {
    auto* image = new TXVImage(parent);
    image->setObjectName(name);
    image->SetResourceID(resourceID);
    SetControlBounds(image, bounds);
    return image;
}

// Filled in the centre too, because texts and viewers are placed on the bubble as its children.
TXVPanel* Bubble(QWidget* parent, const char* name, const QRect& bounds) {
    TXVPanel* bubble = Panel(parent, name, "Bubble", bounds);
    bubble->SetFillCenter(true);
    return bubble;
}

// The wizard figure with the connector of its bubble (which starts at kBubbleLeft):
// made after the bubble, so that the connector covers the bubble's edge.
void WizardFigure(QWidget* page, const char* prefix, const char* connector, int connectorTop = 40) {
    // The joined name is a temporary that lives until the end of this statement. That is enough,
    // since setObjectName keeps its own copy.
    Picture(page, (std::string(prefix) + "WizardImage").c_str(), "PBWizard\\Wizard.png", QRect(6, 10, 96, 150));
    // The connector reaches from 98 to 114 and so overlaps the bubble's left edge at 112 by 2
    // pixels, which hides the border there.
    Picture(page, (std::string(prefix) + "BubbleImage").c_str(), connector,
            QRect(kBubbleLeft - 14, connectorTop, 16, 24));
}

// Fills the whole parent and is left without text. The sideways scroll bar is off, so a text set
// later has to fit the bubble's width.
TXVHtmlViewer* HtmlViewer(QWidget* parent, const char* name) {
    auto* viewer = new TXVHtmlViewer(parent);
    viewer->setObjectName(name);
    viewer->SetStyle("Bubble");
    viewer->setFrameShape(QFrame::NoFrame);
    viewer->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SetControlBounds(viewer, parent->rect());
    SetAlign(viewer, TAlign::alClient);
    return viewer;
}

// An empty caption gives a bare box; the text then belongs to a separate label, whose clicks
// eventFilter passes on.
TXVCheckBox* CheckBox(QWidget* parent, const char* name, const std::string& caption, const QRect& bounds) {
    auto* box = new TXVCheckBox(parent);
    box->setObjectName(name);
    box->setText(QString::fromStdString(caption));
    SetControlBounds(box, bounds);
    return box;
}

// Made without a caption: the words beside it are separate labels, so that they can form one
// sentence with the buttons.
TXVRadioButton* RadioButton(QWidget* parent, const char* name, const QRect& bounds) {
    auto* button = new TXVRadioButton(parent);
    button->setObjectName(name);
    SetControlBounds(button, bounds);
    return button;
}

// Not editable, so the user can only pick one of the entries; the list is left empty here.
TXVComboBox* DropDownList(QWidget* parent, const char* name, const QRect& bounds) {
    auto* combo = new TXVComboBox(parent);
    combo->setObjectName(name);
    combo->setEditable(false);
    SetControlBounds(combo, bounds);
    return combo;
}

TUVOSHellTreeView* FolderTree(QWidget* parent, const char* name, const QRect& bounds) {
    auto* tree = new TUVOSHellTreeView(parent);
    tree->setObjectName(name);
    tree->SetObjectTypes(otFolders);
    // The handler is a static method, so the tree needs no wizard instance to call it. Both trees
    // get it, not only the one in its name.
    tree->OnEditing = TPhotobookWizard::TreeView2Editing;
    SetControlBounds(tree, bounds);
    return tree;
}

// Aligned to the client area, so the grid takes what the tree beside or above it leaves free. The
// bounds given are only the starting size.
TXVImageView* PictureGrid(QWidget* parent, const char* name, const char* style, const QRect& bounds) {
    auto* view = new TXVImageView(parent);
    view->setObjectName(name);
    view->SetStyle(style);
    SetControlBounds(view, bounds);
    SetAlign(view, TAlign::alClient);
    return view;
}

}  // namespace

// The order matters: the pages need ContentPanel, the footer needs BackgroundPanel,
// HandOverControls copies pointers that must all be set by then, and the shrinking must find every
// control in place.
TPhotobookWizard::TPhotobookWizard(QWidget* owner) : QDialog(owner) {
    setObjectName("PhotobookWizard");
    SetFormClassName(this, "TPhotobookWizard");
    setWindowTitle(QString::fromStdString(ResString(417201, "Fotobuch-Assistent")));
    // Built at the design height because the coordinates in this code are meant for it;
    // ShrinkToClientHeight sets the final height at the end.
    setFixedSize(kClientWidth, kDesignHeight);
    EnableAlignment(this);

    BackgroundPanel = Panel(this, "BackgroundPanel", "ContentBox", QRect(0, 0, kClientWidth, kDesignHeight));
    SetAlign(BackgroundPanel, TAlign::alClient);

    HeaderButton = Button(BackgroundPanel, "HeaderButton", "", "HeaderDesc", QPoint(10, 8), kContentWidth);
    HeaderButton->SetIndivImageID("PhotobookWizard_PageX");
    // The header only displays something: disabled, it takes no clicks.
    HeaderButton->setEnabled(false);

    // The box has no caption of its own. Its text is the label next to it, which needs the event
    // filter below to act like a part of the box.
    TurnWizardOffCheckbox = CheckBox(BackgroundPanel, "TurnWizardOffCheckbox", "", QRect(12, 430, 18, 18));
    SetAnchors(TurnWizardOffCheckbox, kBottomLeft);
    TurnWizardOffLabel = Label(BackgroundPanel, "TurnWizardOffLabel",
                               ResString(417202, "Fotobuch-Assistent nicht mehr anzeigen (siehe Optionen)."),
                               QRect(32, 431, 370, 16));
    SetAnchors(TurnWizardOffLabel, kBottomLeft);
    TurnWizardOffLabel->installEventFilter(this);

    ContentPanel = Panel(BackgroundPanel, "ContentPanel", "Content",
                         QRect(kContentLeft, kContentTop, kContentWidth, kContentHeight));
    // Tied to all sides, so the panel and the pages in it give up the height the form loses when
    // it shrinks.
    SetAnchors(ContentPanel, kAllSides);

    CreateIntroPage();
    CreateCoverColorPage();
    CreateCoverPicturePage();
    CreateBackgroundSelectPage();
    CreateLayoutPage();
    CreatePictureSelectPage();
    CreateFinishPage();
    CreateFooter();

    HandOverControls();
    ShrinkToClientHeight();
}

// Nothing is deleted by hand: the controls are children of the dialog or of its panels, and Qt
// deletes children with their parent.
TPhotobookWizard::~TPhotobookWizard() = default;

// Answers the tree's question before a node is edited with no, so a folder cannot be renamed from
// the wizard.
void TPhotobookWizard::TreeView2Editing(TShellTreeNode*, bool& allowEdit) { allowEdit = false; }

namespace {

// Each page gets the same bounds and fills the panel, so the pages lie on top of one another and a
// later one covers the earlier ones. Only one should be visible at a time.
TXVPage* NewPage(TXVPanel* contentPanel, const char* name) {
    auto* page = new TXVPage(contentPanel);
    page->setObjectName(name);
    page->SetStyle("Content");
    SetControlBounds(page, QRect(0, 0, kContentWidth, kContentHeight));
    SetAlign(page, TAlign::alClient);
    return page;
}

}  // namespace

void TPhotobookWizard::CreateIntroPage() {
    IntroPage = NewPage(ContentPanel, "IntroPage");
    IntroImage = Picture(IntroPage, "IntroImage", "Images\\PBWizardIntroPage.png", QRect(6, 10, 210, 330));
    IntroTitleLabel = Label(IntroPage, "IntroTitleLabel",
                            ResString(417203, "Möchten Sie den Fotobuch-Assistenten benutzen?"),
                            QRect(238, 20, 378, 22), "caption");
    // The bubble comes first and its connector after it, as in WizardFigure: the connector spans
    // 224 to 240 and covers the bubble's edge at 238.
    TXVPanel* bubble = Bubble(IntroPage, "IntroBubble", QRect(238, 56, 378, 200));
    Picture(IntroPage, "IntroBubbleImage", "PBWizard\\Bubble_intro.png", QRect(224, 96, 16, 24));
    // The text is not set here; HandOverControls passes the empty viewer on.
    IntroHtmlViewer = HtmlViewer(bubble, "IntroHtmlViewer");
}

void TPhotobookWizard::CreateCoverColorPage() {
    CoverColorPage = NewPage(ContentPanel, "CoverColorPage");
    TXVPanel* bubble = Bubble(CoverColorPage, "CoverColorBubble", QRect(kBubbleLeft, 10, 230, 110));
    WizardFigure(CoverColorPage, "CoverColor", "PBWizard\\Bubble_layout.png");
    Label(bubble, "CoverColorText",
          ResString(417231, "Markieren Sie eine der Farben für den Umschlag Ihres Fotobuches. Klicken Sie dann "
                            "bitte auf 'Weiter'."),
          QRect(12, 12, 206, 86), "standard", true);
    // Starts at 6 and is 366 - 12 = 354 high, so 6 stay free above and below.
    CoverBkgndPanel = Panel(CoverColorPage, "CoverBkgndPanel", "ContentBoxWH",
                            QRect(kRightColumn, 6, kRightWidth, kContentHeight - 12));
    SetAnchors(CoverBkgndPanel, kAllSides);
    // Behind the view: seen only where the book offers no cover of its own and the view is hidden.
    NoCoverLabel = Label(CoverBkgndPanel, "NoCoverLabel",
                         ResString(417230, "Das aktuelle Buch bietet kein selbst definierbares Cover an."),
                         QRect(12, 12, kRightWidth - 24, 48), "standard", true);
    CoverBkgndView = new TAreaThumbView(CoverBkgndPanel);
    CoverBkgndView->setObjectName("CoverBkgndView");
    SetControlBounds(CoverBkgndView, CoverBkgndPanel->rect());
    SetAlign(CoverBkgndView, TAlign::alClient);
    CoverBkgndView->SetCentered(true);
    // The cover spread at the width the layouts get.
    CoverBkgndView->SetThumbWidth(177);
    CoverBkgndView->SetThumbHeight(125);
}

void TPhotobookWizard::CreateCoverPicturePage() {
    CoverPicturePage = NewPage(ContentPanel, "CoverPicturePage");
    TXVPanel* bubble =
        Bubble(CoverPicturePage, "CoverPictureBubble", QRect(kBubbleLeft, 10, kContentWidth - kBubbleLeft - 6, 52));
    // The connector sits higher than on the other pages because this bubble is low: it ends at 10
    // + 52 = 62, while the default top of 40 would take the 24 high connector down to 64.
    WizardFigure(CoverPicturePage, "CoverPicture", "PBWizard\\Bubble_layout.png", 22);
    // Kept in a member, unlike the text of the colour page, because the wizard gets this label
    // through its Controls.
    CoverPictureText =
        Label(bubble, "CoverPictureText",
              ResString(417233, "Bitte geben Sie einen Titel für den Umschlag ein und markieren Sie ein Titelbild."),
              QRect(12, 12, bubble->width() - 24, 28), "standard", true);
    CoverTextLabel = Label(CoverPicturePage, "CoverTextLabel", ResString(417232, "Fotobuch-Titel:"),
                           QRect(kBubbleLeft, 78, 100, 18));
    auto* edit = new TXVEdit(CoverPicturePage);
    edit->setObjectName("CoverTextEdit");
    // Limits the title at the input, so no longer one can be typed.
    edit->setMaxLength(kTitleLength);
    SetControlBounds(edit, QRect(kBubbleLeft + 104, 74, 300, 24));
    CoverTextEdit = edit;

    // 106 + (366 - 112) = 360 gives the lower margin of 6 that the boxes of the other pages have
    // too.
    TXVPanel* box = Panel(CoverPicturePage, "CoverFolderPanel", "ContentBoxWH",
                          QRect(kBubbleLeft, 106, kContentWidth - kBubbleLeft - 6, kContentHeight - 112));
    SetAnchors(box, kAllSides);
    TreeView2 = FolderTree(box, "TreeView2", QRect(0, 0, 190, box->height()));
    SetAlign(TreeView2, TAlign::alLeft);
    CoverSplitter = new TXVSplitter(box);
    CoverSplitter->setObjectName("CoverSplitter");
    CoverSplitter->SetStyle("standard");
    // The starting bounds run on without gaps: tree 0 to 190, splitter 190 to 196, grid from 196.
    // A new tree width has to be carried into the other two.
    SetControlBounds(CoverSplitter, QRect(190, 0, 6, box->height()));
    SetAlign(CoverSplitter, TAlign::alLeft);
    PicImageView2 = PictureGrid(box, "PicImageView2", "Photobook", QRect(196, 0, box->width() - 196, box->height()));
    // Must follow the creation of both controls. The link ties the grid to this page's own tree;
    // the folder page has a second, separate pair.
    LinkImageViewToTree(TreeView2, PicImageView2);
}

void TPhotobookWizard::CreateBackgroundSelectPage() {
    BackgroundSelectPage = NewPage(ContentPanel, "BackgroundSelectPage");
    TXVPanel* bubble = Bubble(BackgroundSelectPage, "BackgroundBubble", QRect(kBubbleLeft, 10, 230, 150));
    WizardFigure(BackgroundSelectPage, "Background", "PBWizard\\Bubble_background.png");
    BackgroundHtmlViewer = HtmlViewer(bubble, "BackgroundHtmlViewer");
    // The combo box ends at 6 + 24 = 30 and the thumbnails start at 36. Both lists are left empty
    // here.
    BkGndCombo = DropDownList(BackgroundSelectPage, "BkGndCombo", QRect(kRightColumn, 6, kRightWidth, 24));
    TXVPanel* box = Panel(BackgroundSelectPage, "BkThumbPanel", "ContentBoxWH",
                          QRect(kRightColumn, 36, kRightWidth, kContentHeight - 42));
    SetAnchors(box, kAllSides);
    BkThumbView = new TThumbView(box);
    BkThumbView->setObjectName("BkThumbView");
    // Shows the backgrounds as pictures alone, without text below them.
    BkThumbView->ShowCaptions = false;
    SetControlBounds(BkThumbView, box->rect());
    SetAlign(BkThumbView, TAlign::alClient);
}

void TPhotobookWizard::CreateLayoutPage() {
    LayoutPage = NewPage(ContentPanel, "LayoutPage");
    TXVPanel* bubble = Bubble(LayoutPage, "LayoutBubble", QRect(kBubbleLeft, 10, 230, 160));
    WizardFigure(LayoutPage, "Layout", "PBWizard\\Bubble_layout.png");
    Label(bubble, "LayoutText1",
          ResString(417210, "Für das Layout der Seiten wählen Sie bitte zunächst die gewünschte Anzahl von Bildern "
                            "pro Seite.     Dann markieren Sie rechts das gewünschte Layout."),
          QRect(12, 12, 206, 76), "standard", true);
    Label(bubble, "LayoutText2",
          ResString(417211, "Wie immer können später alle Einstellungen für jede Seite geändert werden."),
          QRect(12, 98, 206, 50), "standard", true);

    Label(LayoutPage, "PicsPerPageLabel", ResString(417204, "Bilder pro Seite"), QRect(kBubbleLeft, 184, 200, 18),
          "bold");
    PicsPerPageCombo = DropDownList(LayoutPage, "PicsPerPageCombo", QRect(kBubbleLeft, 204, 120, 24));
    LayoutWithLabelsCheckbox =
        CheckBox(LayoutPage, "LayoutWithLabelsCheckbox", ResString(417205, "mit Platz für Text"),
                 QRect(kBubbleLeft, 236, 230, 20));
    // Hidden at the start, but handed over, so the wizard can show it where it applies.
    LayoutWithLabelsCheckbox->hide();
    // Kept for form configurations that show the relaxed variant and the example page.
    ExperimentalCheckBox = CheckBox(LayoutPage, "ExperimentalCheckBox",
                                    ResString(417206, "Lockere Anordnung (experimentell)"),
                                    QRect(kBubbleLeft, 260, 230, 20));
    ExperimentalCheckBox->hide();
    // Made and hidden in one step. No pointer is kept, so the object name is the way to find such
    // a label again.
    Label(LayoutPage, "ExampleLabel", ResString(417207, "Beispielseite:"), QRect(kBubbleLeft, 286, 110, 16))->hide();
    Label(LayoutPage, "LayoutLabel", ResString(417208, "Layout"), QRect(kRightColumn, 6, 110, 16))->hide();
    Label(LayoutPage, "ArrangementLabel", ResString(417209, "Anordnung der Bilder"),
          QRect(kBubbleLeft, 304, 200, 16))
        ->hide();
    // The empty resource ID leaves the picture without an image of its own. It stands right of its
    // label, which ends at 112 + 110 = 222, two pixels before the picture at 224.
    ExampleImage = Picture(LayoutPage, "ExampleImage", "", QRect(kBubbleLeft + 112, 284, 80, 56));
    ExampleImage->hide();

    TXVPanel* box = Panel(LayoutPage, "LayoutViewPanel", "ContentBoxWH",
                          QRect(kRightColumn, 6, kRightWidth, kContentHeight - 12));
    SetAnchors(box, kAllSides);
    LayoutView = new TAreaThumbView(box);
    LayoutView->setObjectName("LayoutView");
    SetControlBounds(LayoutView, box->rect());
    SetAlign(LayoutView, TAlign::alClient);
    LayoutView->SetCentered(true);
}

void TPhotobookWizard::CreatePictureSelectPage() {
    PictureSelectPage = NewPage(ContentPanel, "PictureSelectPage");
    QWidget* page = PictureSelectPage;

    // Left: the folders and the pictures of the selected one, the folder buttons below.
    constexpr int leftWidth = 300, buttonsTop = kContentHeight - 5 - 38;
    // With buttonsTop = 366 - 5 - 38 = 323 the box is 311 high and ends at 317, which leaves 6
    // above the folder buttons. The tree takes 130 of it and the grid the other 181.
    TXVPanel* box = Panel(page, "FolderPanel", "ContentBoxWH", QRect(6, 6, leftWidth, buttonsTop - 12));
    SetAnchors(box, kAllSides);
    TreeView = FolderTree(box, "TreeView", QRect(0, 0, leftWidth, 130));
    SetAlign(TreeView, TAlign::alTop);
    PicImageView = PictureGrid(box, "PicImageView", "PBWizardFolderSelection",
                               QRect(0, 130, leftWidth, box->height() - 130));
    LinkImageViewToTree(TreeView, PicImageView);
    AddFolderButton =
        Button(page, "AddFolderButton", ResString(417219, "Ordner einfügen"), "Footer", QPoint(6, buttonsTop), 120);
    SetAnchors(AddFolderButton, kBottomLeft);
    // The two folder buttons span the width of the box above: 6 to 126 and 130 to 306, where the
    // box ends as well.
    RemoveFolderButton = Button(page, "RemoveFolderButton", ResString(417220, "Letzten Ordner entfernen"), "Footer",
                                QPoint(130, buttonsTop), 176);
    SetAnchors(RemoveFolderButton, kBottomLeft);
    // Starts disabled and hidden, since at first there is no inserted folder to remove.
    RemoveFolderButton->setEnabled(false);
    RemoveFolderButton->hide();

    // Right: the explanation with the gauge's legend, the sort choice, price and fill, the gauge.
    constexpr int x = leftWidth + 10, w = kContentWidth - x - 6;
    TXVPanel* bubble = Bubble(page, "PictureBubble", QRect(x, 4, w, 206));
    // The text width leaves 10 at either side of the bubble.
    const int tw = w - 20;
    Label(bubble, "PictureText1",
          ResString(417221, "Sie können komplette Ordner mit Bildern in Ihr Fotobuch einfügen. Später können Sie "
                            "natürlich auch einzelne Bilder einfügen, verschieben oder entfernen."),
          QRect(10, 8, tw, 42), "small", true);
    Label(bubble, "PictureText2",
          ResString(417222, "Markieren Sie erst einen Ordner und klicken Sie dann auf 'Ordner einfügen'."),
          QRect(10, 52, tw, 28), "small", true);
    Label(bubble, "PictureText4",
          ResString(417224, "Bilder eines Ordners werden nach Datei-Datum sortiert eingefügt. Ältere Bilder werden "
                            "vor jüngere Bilder gesetzt."),
          QRect(10, 82, tw, 42), "small", true);
    Label(bubble, "PictureText5", ResString(417225, "Der Preis richtet sich nach den Seiten-Staffelungen."),
          QRect(10, 126, tw, 14), "small");
    Label(bubble, "PictureText3", ResString(417223, "Unten sehen Sie den Füllstand der Fotobuch-Seiten:"),
          QRect(10, 144, tw, 14), "small");
    // The legend in two columns: the picture holds the four swatches, each label stands beside its own.
    Picture(bubble, "LegendImage", "PBWizard/Legend.png", QRect(12, 164, 160, 26));
    // The order counts: the loop fills the left column from top to bottom and then the right one,
    // and each text must meet its swatch in the legend picture.
    const std::pair<int, std::string> legend[] = {
        {417226, "Leere Seiten"},
        {417227, "Gefüllte Seiten"},
        {417228, "Seiten für aktuellen Ordner"},
        {417229, "Überzählige Seiten"},
    };
    // i / 2 picks the column and i % 2 the row. For i = 1 the label is at x 30, y 177; for i = 2
    // it is at x 138, y 163. The left labels end at 30 + 104 = 134, just before the second column,
    // and the right ones get the remaining width.
    for (int i = 0; i < 4; ++i)
        Label(bubble, ("LegendLabel" + std::to_string(i + 1)).c_str(), ResString(legend[i].first, legend[i].second),
              QRect(12 + 18 + 108 * (i / 2), 163 + 14 * (i % 2), i / 2 ? tw - 126 : 104, 14), "small");

    // This label, the two radio buttons and the words around them read as one sentence over two
    // lines. The widths are set by hand, so a longer text in one place needs the following x
    // values moved.
    Label(page, "SortLabel1", ResString(417214, "Bilder dieses Ordners nach"), QRect(x, 216, w, 16));
    SortChronologicallyRB = RadioButton(page, "SortChronologicallyRB", QRect(x, 234, 18, 18));
    // Sorting by date is the preset, in line with the explanation in the bubble.
    SortChronologicallyRB->setChecked(true);
    SortDateLabel = Label(page, "SortDateLabel", ResString(417215, "Datum"), QRect(x + 20, 235, 44, 16));
    Label(page, "SortLabel2", ResString(417216, "oder"), QRect(x + 66, 235, 30, 16));
    SortAlphabeticallyRB = RadioButton(page, "SortAlphabeticallyRB", QRect(x + 98, 234, 18, 18));
    SortNameLabel = Label(page, "SortNameLabel", ResString(417217, "Dateiname"), QRect(x + 118, 235, 66, 16));
    Label(page, "SortLabel3", ResString(417218, "sortieren."), QRect(x + 186, 235, 80, 16));
    // The radio buttons carry no text, so without these filters a click on the word beside a
    // button would do nothing.
    SortDateLabel->installEventFilter(this);
    SortNameLabel->installEventFilter(this);

    Label(page, "PriceTitleLabel", ResString(417212, "Aktueller Preis:"), QRect(x, 260, 96, 16), "bold");
    // The text in brackets only fills the place until a price is set through the handed-over
    // label; the page count below starts with question marks in the same way.
    PriceLabel = Label(page, "PriceLabel", "(0,00)", QRect(x + 98, 260, 56, 16));
    Label(page, "FilledPagesTitleLabel", ResString(417213, "Gefüllte Seiten:"), QRect(x + 158, 260, 96, 16),
          "bold");
    FilledPagesLabel = Label(page, "FilledPagesLabel", "0/??", QRect(x + 256, 260, w - 256, 16));

    // An empty panel that keeps the room for the gauge: from 280 it is 366 - 5 - 280 - 2 = 79 high
    // and ends at 359.
    GaugePlaceholder = Panel(page, "GaugePlaceholder", "", QRect(x, 280, w, kContentHeight - 5 - 280 - 2));
    SetAnchors(GaugePlaceholder, kAllSides);
}

void TPhotobookWizard::CreateFinishPage() {
    FinishPage = NewPage(ContentPanel, "FinishPage");
    const int w = kContentWidth - kBubbleLeft - 6;
    TXVPanel* bubble = Bubble(FinishPage, "FinishBubble", QRect(kBubbleLeft, 10, w, kContentHeight - 22));
    WizardFigure(FinishPage, "Finish", "PBWizard\\Bubble_layout.png");
    const int tw = w - 28;
    int y = 12;
    // Puts a text at the current y and moves y on by its height plus 2, so lines can be added
    // without reckoning the ones below. The first text, 32 high, takes y from 12 to 46. Heights
    // above 18 mean several lines and pass true as the last argument.
    auto line = [&](const char* name, int id, const char* text, int height, const char* style = "standard") {
        Label(bubble, name, ResString(id, text), QRect(14, y, tw, height), style, height > 18);
        y += height + 2;
    };
    line("FinishText1", 417234,
         "Ihr Fotobuch wurde nach Ihren Angaben erstellt. Sie können nun alle Seiten und Einstellungen im "
         "Fotobuch-Editor bearbeiten, also z.B.",
         32);
    line("FinishText2", 417235, "- Bilder und Seiten-Layouts vertauschen", 16);
    line("FinishText3", 417236, "- aus vielen Hintergründen wählen", 16);
    line("FinishText4", 417237, "- Titel und Titelbild verändern", 16);
    line("FinishText5", 417238, "- weitere Seiten hinzufügen", 16);
    y += 12;
    line("FinishHintTitle", 417239, "Wichtiger Hinweis:", 18, "BubbleTitle");
    line("FinishHint1", 417240,
         "Kontrollieren Sie, ob die Qualität Ihrer Bilder für ein gutes Druck-Ergebnis ausreicht. Hierzu klicken Sie "
         "im Fotobuch Ihre Bilder an; die Qualitätsanzeige sollte min. die mittlere Stufe anzeigen:",
         46);
    // The picture is no text line, so y is moved by hand: 2 above, 24 for the picture and 6 below
    // make the 32. It goes from 198 to 230.
    Picture(bubble, "QualityImage", "PBWizard\\quality.png", QRect(14, y + 2, 96, 24));
    y += 32;
    line("FinishHint2", 417241, "Achten Sie ebenfalls darauf, dass Ihre Bilder richtig gedreht sind.", 16,
         "BubbleRed");
    y += 14;
    // The last line starts at 262 and ends at 280, well inside the bubble of 366 - 22 = 344. A
    // higher text further up uses up this reserve.
    line("FinishText6", 417242, "Viel Spaß mit Ihrem persönlichen Fotobuch!", 18, "bold");
}

// There are three places for seven buttons. Buttons of one place lie exactly on each other, so at
// most one of them may be visible: showing Next together with Yes, for instance, would hide Next
// behind the later-made Yes.
void TPhotobookWizard::CreateFooter() {
    // From the right edge: Cancel (and No, and Ready), Next (and Yes, and Create), Back.
    const int third = kClientWidth - kContentLeft - kFooterButtonWidth;
    // Each place is 110 + 6 = 116 left of the one before: the left edges are the form's width less
    // 120, less 236 and less 352.
    const int second = third - kFooterGap - kFooterButtonWidth;
    const int first = second - kFooterGap - kFooterButtonWidth;
    auto footer = [this](const char* name, const std::string& caption, int left) {
        TXVButton* button = Button(BackgroundPanel, name, caption, "FooterACPBWizard", QPoint(left, kFooterTop),
                                   kFooterButtonWidth);
        SetAnchors(button, kBottomRight);
        return button;
    };
    CancelButton = footer("CancelButton", ResString(417243, "Abbrechen"), third);
    NextButton = footer("NextButton", ResString(417244, "Weiter >"), second);
    BackButton = footer("BackButton", ResString(417245, "< Zurück"), first);
    YesButton = footer("YesButton", ResString(417246, "Ja"), second);
    NoButton = footer("NoButton", ResString(417247, "Nein"), third);
    CreateButton = footer("CreateButton", ResString(417248, "Erstellen"), second);
    ReadyButton = footer("ReadyButton", ResString(417249, "Zum Fotobuch"), third);
    CancelButton->SetCancel(true);
}

// Gives the wizard logic its view of the form. A control it works with must be made before this
// call and copied here, or its code does not reach it through Controls. Without a wizard object
// the dialog keeps its controls but Init() is not called.
void TPhotobookWizard::HandOverControls() {
    TWizardBase* wizard = GetWizardBase();
    if (!wizard) return;
    TWizardControls& c = wizard->Controls;
    c.Form = this;
    c.ContentPanel = ContentPanel;
    c.IntroPage = IntroPage;
    c.CoverColorPage = CoverColorPage;
    c.CoverPicturePage = CoverPicturePage;
    c.BackgroundSelectPage = BackgroundSelectPage;
    c.LayoutPage = LayoutPage;
    c.PictureSelectPage = PictureSelectPage;
    c.FinishPage = FinishPage;
    c.YesButton = YesButton;
    c.NoButton = NoButton;
    c.NextButton = NextButton;
    c.BackButton = BackButton;
    c.CancelButton = CancelButton;
    c.CreateButton = CreateButton;
    c.ReadyButton = ReadyButton;
    c.AddFolderButton = AddFolderButton;
    c.RemoveFolderButton = RemoveFolderButton;
    c.HeaderButton = HeaderButton;
    c.TurnWizardOffCheckbox = TurnWizardOffCheckbox;
    c.TurnWizardOffLabel = TurnWizardOffLabel;
    c.IntroHtmlViewer = IntroHtmlViewer;
    c.CoverBkgndView = CoverBkgndView;
    c.CoverTextEdit = CoverTextEdit;
    c.CoverTextLabel = CoverTextLabel;
    c.CoverPictureText = CoverPictureText;
    c.TreeView2 = TreeView2;
    c.PicImageView2 = PicImageView2;
    c.BkGndCombo = BkGndCombo;
    c.BkThumbView = BkThumbView;
    c.BackgroundHtmlViewer = BackgroundHtmlViewer;
    c.PicsPerPageCombo = PicsPerPageCombo;
    c.LayoutWithLabelsCheckbox = LayoutWithLabelsCheckbox;
    c.LayoutView = LayoutView;
    c.TreeView = TreeView;
    c.PicImageView = PicImageView;
    c.SortChronologicallyRB = SortChronologicallyRB;
    c.SortAlphabeticallyRB = SortAlphabeticallyRB;
    c.PriceLabel = PriceLabel;
    c.FilledPagesLabel = FilledPagesLabel;
    c.GaugePlaceholder = GaugePlaceholder;
    // Last, because Init() may use any of the pointers set above. The form still has its design
    // height at this moment.
    wizard->Init();
}

void TPhotobookWizard::ShrinkToClientHeight() {
    // Handles the anchors of buttons, check boxes and labels while the height changes, and must
    // stay alive until both Realign calls are done. Panels are not in the list, so ContentPanel
    // keeps its tie to all sides.
    TAnchorRecall recall(BackgroundPanel,
                         {ControlClassOf<TXVButton>(), ControlClassOf<TXVCheckBox>(), ControlClassOf<TXVLabel>()});
    recall.FixAnchors();
    setFixedSize(kClientWidth, kClientHeight);
    // The form is not shown yet, so its resize would reach the panels only then,
    // after the anchors are back: lay them out now.
    Realign(this);
    // After the form, since the background panel fills it and gets its new height from the first
    // call; only then can its own children be placed by that height.
    Realign(BackgroundPanel);
}

// Receives the events of the three labels that got this filter. A left click counts when the
// button is released, and the event is then passed to the base class in any case, so the labels
// still get their own handling.
bool TPhotobookWizard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // The release also arrives when the mouse was pressed on the label and dragged off it. The
        // position is relative to the label, so on one 44 wide a release at x = 50 is outside and
        // cancels the click, as on a real button.
        auto* label = static_cast<QWidget*>(watched);
        if (label->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
            // Clicks as on the button itself, so that its own click handler runs.
            if (watched == SortDateLabel && SortChronologicallyRB->isEnabled())
                SortChronologicallyRB->click();
            else if (watched == SortNameLabel && SortAlphabeticallyRB->isEnabled())
                SortAlphabeticallyRB->click();
            else if (watched == TurnWizardOffLabel && TurnWizardOffCheckbox->isEnabled())
                TurnWizardOffCheckbox->click();
        }
    }
    return QDialog::eventFilter(watched, event);
}
