/*
 * Builds the screen on which a photo book is edited and links its controls to the editor core,
 * which holds the book and offers its commands as named actions. The constructor creates the
 * controls, lends them to the core, loads the book and then binds buttons and menus to the
 * actions; each step relies on the one before. From then on clicks trigger actions, while the core
 * and the page designer report back through callbacks that refresh tabs, hints and the quality
 * picture. Messages enter through WndProc, and two timers with a change counter decide when an
 * auto-save is due. The methods at the end answer the core's requests for settings, dialogs,
 * folders and previews, mostly by passing them to the application object.
 */
#include "photobook/screens/FramePhotoBook.h"

#include "app/AppUtils.h"
#include "app/Application.h"
#include "app/FormUtils.h"
#include "app/windows/MessageBox.h"
#include "core/AppSettings.h"
#include "core/DebugUtils.h"
#include "core/FileUsageDB.h"
#include "core/FileUtils.h"
#include "core/RegConfiguration.h"
#include "core/ResStrings.h"
#include "core/StringUtils.h"
#include "core/UVOErrors.h"
#include "photobook/PhotoBookData.h"
#include "photobook/PhotoBookFiles.h"
#include "photobook/ProductDef.h"
#include "photobook/ProductItem.h"
#include "photobook/designer/ProductDesigner.h"
#include "photobook/editor/EditorPictureViews.h"
#include "photobook/editor/EditorThumbViews.h"
#include "photobook/editor/PageThumbView.h"
#include "photobook/render/LayoutView.h"
#include "photobook/screens/EditTextDialog.h"
#include "photobook/screens/PBPreview.h"
#include "photobook/wizard/SmallPhotobookWizard.h"
#include "pictures/editor/EditorControls.h"
#include "pictures/foldertree/UVOShellTreeView.h"
#include "pictures/listviews/ThumbView.h"
#include "pictures/screens/PictureEditor.h"
#include "pictures/views/ImageViewTreeLink.h"
#include "pictures/views/XVImageView.h"
#include "platform/messages/Messages.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"
#include "ui/XVStdCtrls.h"
#include "ui/XVTable.h"
#include "ui/QtDialogs.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMenu>

#include <unistd.h>

#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;
namespace msg = platform::messages;
using namespace editorforms;

namespace {

// The size the controls are laid out for. The Build methods compute their bounds from it, and
// anchors and alignment carry these over to the real window size.
constexpr int kWidth = 1000, kHeight = 660;
constexpr int kLeftWidth = 300, kTabHeight = 30, kGap = 6;
constexpr int kControlWidth = 112, kFooterHeight = 46, kStripHeight = 96;
constexpr int32_t kHelpContext = 17;
// Leads the location given in reports and error records, so that an entry can be traced to this
// screen and method.
constexpr const char* kPlace = "FrmPhotoBook.TFramePhotoBook";

// The hourglass for the time of one step, restored also when the step fails.
struct TWaitCursor {
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. Tying the pair
    // to a scope keeps them balanced on early returns and exceptions, and lets such scopes nest.
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
};

// The button is created with a width alone, so its bounds are set afterwards to make it a square
// of 36 by 36 whatever the style chose. The hint is passed twice: once as the caption and once as
// the control's hint.
TXVButton* ToolButton(QWidget* parent, const char* name, const std::string& hint, const char* picture, QPoint pos) {
    TXVButton* button = Button(parent, name, hint, "tool", pos, 36);
    button->SetIndivImageID(picture);
    SetControlBounds(button, QRect(pos, QSize(36, 36)));
    SetControlHint(button, hint);
    return button;
}

// The name a book is saved under: as typed when it ends in ".pbf" in any letter
// case, or in an extension of its own under "Alle Dateien"; else with ".pbf".
std::string BookFileName(std::string name, bool allFiles) {
    // Examples: "Reise" becomes "Reise.pbf". "Reise." has the bare extension ".", which does not
    // count, so its dot is dropped and it becomes "Reise.pbf" too, not "Reise..pbf". "Reise.v2"
    // stays as it is under "Alle Dateien" but becomes "Reise.v2.pbf" under the book filter.
    const std::string extension = fs::path(name).extension().string();
    if (SameText(extension, ".pbf") || (allFiles && extension.size() > 1)) return name;
    if (!name.empty() && name.back() == '.') name.pop_back();
    return name + ".pbf";
}

// The popup of a control that has no menu of its own.
void AttachPopup(QWidget* control, QMenu* menu) {
    // The custom policy makes Qt send the signal used below instead of handling the request
    // itself. The position arrives relative to the control and must be mapped to the screen before
    // the menu opens there. The control is also the connection's context, so the connection ends
    // with it.
    control->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(control, &QWidget::customContextMenuRequested, control,
                     [control, menu](const QPoint& pos) { menu->popup(control->mapToGlobal(pos)); });
}

}  // namespace

// ---- construction

TFramePhotoBook::TFramePhotoBook(QWidget* parent) : TFrame(parent) {
    setObjectName("FramePhotoBook");
    SetFormClassName(this, "TFramePhotoBook");
    HelpContext = kHelpContext;
    setFocusPolicy(Qt::StrongFocus);
    resize(kWidth, kHeight);
    EnableAlignment(this);

    BackPanel = Panel(this, "BackPanel", "Background", QRect(0, 0, kWidth, kHeight));
    SetAlign(BackPanel, TAlign::alClient);
    // BuildMenus hands its menus to the designer and the views, so it has to run after the two
    // methods that create them.
    BuildLeftColumn();
    BuildContent();
    BuildMenus();

    // 1. The tab row's start and spacing.
    TabButtonLeft = IntSetting(GetSetting("pb_tab_button_left"), 5, "pb_tab_button_left");
    TabButtonSpace = IntSetting(GetSetting("pb_tab_button_space"), 1, "pb_tab_button_space");

    // 2. The designer's warning on cut texts.
    const TUVOApp* application = GetApp();
    // The longer text, which also advises enlarging the text box, is used when the lock check box
    // is visible or when there is no application object. Otherwise the user is told only to check
    // the text.
    ProductDesigner->LabelArea_WarningHint =
        !application || application->IsPBLockCheckBoxVisible()
            ? ResString(415901, "Warnung: Ihr Text wird abgeschnitten. Vergrößern Sie die Textbox oder überprüfen Sie "
                                "Ihren Text.")
            : ResString(415902, "Warnung: Ihr Text wird abgeschnitten. Bitte überprüfen Sie Ihren Text.");

    // 3. The editor core with its views and callbacks.
    editor_ = std::make_unique<TPhotoBookBase>(*this, this);
    // A new, empty book starts with the small wizard (when the product offers it).
    InstallPhotobookWizard(*editor_);
    editor_->LayoutThumbWidth = 177;
    editor_->PageThumbHeight = 40;
    editor_->ThumbOffsetX = 3;
    editor_->ThumbOffsetY = 1;
    editor_->LayoutFilterMaxPictures = 8;
    // The core gets plain pointers to controls made by the Build methods. They remain children of
    // this screen, which is why the destructor drops the core before Qt deletes the children.
    editor_->PageThumbView = PageThumbView;
    editor_->Designer = ProductDesigner;
    editor_->PageCountCombo = PageCountSelectCB;
    editor_->PageButtons = {NewPageButton, RemovePageButton};
    editor_->LayoutView = LayoutView;
    editor_->CoverColorView = CoverBkgndView;
    editor_->CoverLayoutView = CoverLayoutView;
    editor_->BackgroundThumbView = BkThumbView;
    editor_->PictureView = ThumbImageView;
    editor_->BackgroundFolderCombo = ComboBox1;
    editor_->LayoutFilterCombo = LayoutFilterComboBox;
    editor_->EmptyPageButton = EmptyPageOptimizationButton;
    editor_->AddPicturesButton = AddImagesButton;
    editor_->SelectAllButton = SelectAllImagesButton;
    // These callbacks capture the screen without a guard. That holds because the screen owns the
    // core and resets it in its destructor, so the core does not outlive what the callbacks point
    // to.
    editor_->OnEditPicture = [this](TPhotoDef* photo) { EditPicture(photo); };
    editor_->OnEditText = [this](TLabelDef* label) { EditText(label); };
    editor_->OnSelectionChanged = [this](TPhotoDef* photo) { ShowQuality(photo); };
    editor_->OnPageChanged = [this] { UpdateTabs(); };
    editor_->OnRefreshFileSystemViews = [this] { TreeView->RefreshTree(); };
    if (TUVOApp* app = GetApp())
        editor_->PriceListFunction = [app](const TProductItem* item, std::vector<float>& prices) {
            // Installed only when an application object exists at this moment. The pointer is
            // captured once and not looked up again, so the application object must live as long
            // as the core.
            app->GetPriceList(item, prices);
        };

    // 4. The grid on free pages.
    ProductDesigner->SetPaintGrid(StrToBoolDef(GetSetting("pb_allowgrid"), false));

    // 5. The book; a book that cannot be opened ends the construction.
    if (!editor_->LoadPhotoBook(true, true)) {
        // Throwing from a constructor means that the destructor does not run. The core is then
        // released as a member, before the QWidget base deletes the child controls the core points
        // to. Both timers are still unstarted here.
        const std::string message = editor_->OpenError;
        if (!message.empty()) throw EInvalidPhotobookFormatException(message);
        throw Exception("");
    }
    // WireEditor keeps and wraps the designer's current change handler, so it must come after the
    // core has set its own; a handler assigned later would push out the counting. BindActions
    // looks up actions among the core's children and switches off any button whose action it does
    // not find.
    editor_->ConnectViews();
    editor_->PrepareViews();
    WireEditor();
    BindActions();

    // 6. The reduced save is a developer's button.
    ReducedSaveTestButton->setVisible(IsDebugMode());

    QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        // The screen is entered when the focus comes into it from outside.
        if (now && isAncestorOf(now) && !(old && (old == this || isAncestorOf(old)))) FrameEnter();
    });
    // The timer posts a message instead of saving directly. The save thus runs through WndProc,
    // with its exception handling and its record of what was saved.
    autoSaveTimer_.setSingleShot(true);
    QObject::connect(&autoSaveTimer_, &QTimer::timeout, this, [this] {
        msg::PostMessage(Handle(), WM_PBAutoSave);
    });
    // This timer only polls: four times a second CheckAutoSave compares the counters and, if
    // something is unsaved, starts the single-shot timer that leads to the save.
    watchTimer_.setInterval(250);
    QObject::connect(&watchTimer_, &QTimer::timeout, this, [this] {
        CheckAutoSave();
    });
    watchTimer_.start();
    UpdateTabs();
}

// The order matters. The timers stop first so that no tick reaches a half-destroyed screen. The
// preview goes before the core because it was given a raw pointer to it. The tree is taken off the
// application's shared server while it still exists, and the core goes last, ahead of the child
// controls it points to.
TFramePhotoBook::~TFramePhotoBook() {
    watchTimer_.stop();
    autoSaveTimer_.stop();
    delete preview_.data();
    if (TUVOApp* app = GetApp(); app && app->TreeViewServer && TreeView) app->TreeViewServer->Detach(TreeView);
    editor_.reset();
}

// Reads a whole number from a setting. An empty text means "not set" and gives the default without
// a report; anything else that is not entirely a number is reported and gives the default as well.
int TFramePhotoBook::IntSetting(const std::string& text, int def, const char* name) {
    if (text.empty()) return def;
    try {
        size_t used = 0;
        const int value = std::stoi(text, &used);
        // std::stoi stops at the first character it cannot use, so the count of used characters
        // must equal the length. "12" gives 12, while "12px" uses 2 of 4 characters and falls
        // through to the report. Text without digits and numbers too large for an int throw and
        // end up there too.
        if (used == text.size()) return value;
    } catch (const std::exception&) {
    }
    // A broken setting must not lock the user out of the editor.
    WriteReport(std::string(kPlace) + ".Create: setting " + name + " is no number (\"" + text + "\"), using " +
                std::to_string(def));
    return def;
}

void TFramePhotoBook::BuildLeftColumn() {
    // The tab row takes 30 + 4 = 34 pixels, which leaves 660 - 34 = 626 for the pages below it.
    const int contentTop = kTabHeight + 4;
    const int contentHeight = kHeight - contentTop;
    ContentBox = Panel(BackPanel, "ContentBox", "ContentBoxWH", QRect(0, contentTop, kLeftWidth, contentHeight));
    SetAnchors(ContentBox, {true, true, false, true});
    EnableAlignment(ContentBox);

    // Each page fills the whole box, so the pages lie on top of one another. Which one is seen is
    // decided by SetActivePage, never by position.
    auto page = [this, contentHeight](const char* name) {
        TXVPanel* panel = Panel(ContentBox, name, "", QRect(0, 0, kLeftWidth, contentHeight));
        SetAlign(panel, TAlign::alClient);
        EnableAlignment(panel);
        return panel;
    };
    const std::string layoutHint = ResString(
        415903, "Ändern Sie das Layout der Seite, indem Sie eine Vorlage doppelklicken oder mit der Maus auf die Seite "
                "ziehen");

    // Backgrounds with their folder combo.
    BackGndPage = page("BackGndPage");
    BackGndTitlePanel = Panel(BackGndPage, "BackGndTitlePanel", "", QRect(0, 0, kLeftWidth, 36));
    SetAlign(BackGndTitlePanel, TAlign::alTop);
    // Its name says little: this combo is handed to the core as the folder choice for the
    // backgrounds.
    auto* folders = new TXVComboBox(BackGndTitlePanel);
    folders->setObjectName("ComboBox1");
    SetControlBounds(folders, QRect(8, 6, kLeftWidth - 16, 24));
    SetAnchors(folders, {true, true, true, false});
    ComboBox1 = folders;
    // The editor's own lists: a double-click applies, a drag carries the editor's drag object.
    BkThumbView = new TEditorThumbView(BackGndPage);
    BkThumbView->setObjectName("BkThumbView");
    SetControlBounds(BkThumbView, QRect(0, 36, kLeftWidth, contentHeight - 36));
    SetAlign(BkThumbView, TAlign::alClient);
    BkThumbView->SetSearchSubDirs(true);
    BkThumbView->SetThumbArrangement(true);
    BkThumbView->SetThumbVSpacing(20);
    BkThumbView->SetThumbBorderColor(0x808080);
    BkThumbView->ShowCaptions = false;
    SetControlHint(BkThumbView, ResString(415904, "Ändern Sie den Hintergrund einer Seite, indem Sie eine Vorlage "
                                                  "doppelklicken oder mit der Maus auf die Seite ziehen"));
    // Reads the hint just set back as the tooltip, so that the two texts cannot drift apart.
    BkThumbView->setToolTip(QString::fromStdString(ControlHint(BkThumbView)));

    // Cover colours.
    CoverBkgndPage = page("CoverBkgndPage");
    CoverBkgndView = new TLayoutThumbView(CoverBkgndPage);
    CoverBkgndView->setObjectName("CoverBkgndView");
    SetControlBounds(CoverBkgndView, QRect(0, 0, kLeftWidth, contentHeight));
    SetAlign(CoverBkgndView, TAlign::alClient);
    CoverBkgndView->setToolTip(QString::fromStdString(ResString(
        415905, "Ändern Sie die Farbe des Buches, indem Sie eine Vorlage doppelklicken oder mit der Maus auf die Seite "
                "ziehen")));

    // Layouts with the filter combo.
    LayoutPage = page("LayoutPage");
    LayoutTitlePanel = Panel(LayoutPage, "LayoutTitlePanel", "", QRect(0, 0, kLeftWidth, 36));
    SetAlign(LayoutTitlePanel, TAlign::alTop);
    auto* filter = new TXVComboBox(LayoutTitlePanel);
    filter->setObjectName("LayoutFilterComboBox");
    SetControlBounds(filter, QRect(8, 6, kLeftWidth - 16, 24));
    SetAnchors(filter, {true, true, true, false});
    LayoutFilterComboBox = filter;
    LayoutView = new TLayoutThumbView(LayoutPage);
    LayoutView->setObjectName("LayoutView");
    SetControlBounds(LayoutView, QRect(0, 36, kLeftWidth, contentHeight - 36));
    SetAlign(LayoutView, TAlign::alClient);
    LayoutView->SetCentered(true);
    LayoutView->setToolTip(QString::fromStdString(layoutHint));

    // Pictures: the folder tree, the splitter, the grid and its two buttons.
    PicturePage = page("PicturePage");
    TreeView = new TUVOSHellTreeView(PicturePage);
    TreeView->setObjectName("TreeView");
    // The tree lists folders only; the pictures themselves appear in the grid below it.
    TreeView->SetObjectTypes(otFolders);
    SetControlBounds(TreeView, QRect(0, 0, kLeftWidth, 200));
    SetAlign(TreeView, TAlign::alTop);
    SetConstraints(TreeView, TSizeConstraints{0, 100, 0, 0});
    TreeSplitter = new TXVSplitter(PicturePage);
    TreeSplitter->setObjectName("TreeSplitter");
    TreeSplitter->SetStyle("horizontal");
    SetControlBounds(TreeSplitter, QRect(0, 200, kLeftWidth, 6));
    SetAlign(TreeSplitter, TAlign::alTop);
    PictureButtonPanel = Panel(PicturePage, "PictureButtonPanel", "", QRect(0, contentHeight - 42, kLeftWidth, 42));
    SetAlign(PictureButtonPanel, TAlign::alBottom);
    SelectAllImagesButton = Button(PictureButtonPanel, "SelectAllImagesButton", ResString(415906, "Alle markieren"),
                                   "standard", QPoint(6, 6), 110);
    // Starts disabled. BindActions leaves the enabled state of this button and of AddImagesButton
    // to the core, which received both as pointers.
    SelectAllImagesButton->setEnabled(false);
    AddImagesButton = Button(PictureButtonPanel, "AddImagesButton", ResString(415907, "Übernehmen"), "standard",
                             QPoint(122, 6), 120);
    SetControlHint(AddImagesButton, ResString(415908, "Ausgewählte Bilder übernehmen"));
    ThumbImageView = new TXVImageView(PicturePage);
    ThumbImageView->setObjectName("ThumbImageView");
    ThumbImageView->SetStyle("Photobook");
    // The grid fills what is left between the tree with its splitter (200 + 6 = 206) and the
    // button panel (42): 626 - 206 - 42 = 378 pixels. The later client alignment keeps it filling
    // that space when the splitter moves.
    SetControlBounds(ThumbImageView, QRect(0, 206, kLeftWidth, contentHeight - 206 - 42));
    SetAlign(ThumbImageView, TAlign::alClient);
    ThumbImageView->SetMultiSelect(true);
    ThumbImageView->SetDragMode(TViewDragMode::Automatic);
    ThumbImageView->setToolTip(QString::fromStdString(ResString(
        415909, "Fügen Sie der Seite Bilder hinzu, indem Sie sie doppelklicken oder mit der Maus auf die Seite "
                "ziehen")));
    LinkImageViewToTree(TreeView, ThumbImageView);

    // Cover layouts.
    CoverLayoutPage = page("CoverLayoutPage");
    CoverLayoutView = new TLayoutThumbView(CoverLayoutPage);
    CoverLayoutView->setObjectName("CoverLayoutView");
    SetControlBounds(CoverLayoutView, QRect(0, 0, kLeftWidth, contentHeight));
    SetAlign(CoverLayoutView, TAlign::alClient);
    CoverLayoutView->setToolTip(QString::fromStdString(layoutHint));
    // A first choice only: the constructor ends with UpdateTabs, which opens the page that belongs
    // to SelectedTab.
    ContentBox->SetActivePage(PicturePage);

    // The tab buttons above the pages: one toggle group.
    auto tab = [this](const char* name, const std::string& caption, int tag) {
        // The tag tells the kind of tab, not the button: 0 is colours or backgrounds, 1 is
        // layouts, 3 is pictures. Cover and inner tabs share tags on purpose, so when the user
        // turns from an inner page to the cover, SelectedTab 1 leads from the layouts to the cover
        // layouts.
        TXVButton* button = Button(BackPanel, name, caption, "Tab", QPoint(0, 4));
        button->SetTabGroup(1);
        button->AvailableInDesignMode = false;
        SetTag(button, tag);
        button->OnClick = [this](TXVButton* sender) { TabButtonClick(sender); };
        return button;
    };
    CoverBkgndTabButton = tab("CoverBkgndTabButton", ResString(415910, "Farben"), 0);
    CoverLayoutTabButton = tab("CoverLayoutTabButton", ResString(415911, "Layouts"), 1);
    PicturesTabButton = tab("PicturesTabButton", ResString(415912, "Bildwahl"), 3);
    LayoutTabButton = tab("LayoutTabButton", ResString(415911, "Layouts"), 1);
    BackGndTabButton = tab("BackGndTabButton", ResString(415913, "Hintergründe"), 0);
}

void TFramePhotoBook::BuildContent() {
    // The content starts at 300 + 6 = 306 and is 1000 - 306 = 694 wide. The bounds below are
    // relative to this panel.
    const int left = kLeftWidth + kGap;
    const int width = kWidth - left, height = kHeight;
    PhotoBookContent = Panel(BackPanel, "PhotoBookContent", "ContentBoxF", QRect(left, 0, width, height));
    SetAnchors(PhotoBookContent, {true, true, true, true});
    EnableAlignment(PhotoBookContent);
    TitleLabel = Label(PhotoBookContent, "TitleLabel", ResString(412506, "Fotobuch"), QRect(12, 8, 300, 22), "TitleBar");
    // Takes back the last layout, cover colour or cover layout change.
    UndoButton = Button(PhotoBookContent, "UndoButton", ResString(415937, "Rückgängig"), "standard",
                        QPoint(width - 12 - 120, 2), 120);
    SetAnchors(UndoButton, {false, true, true, false});

    PageThumbView = new TPageThumbView(PhotoBookContent);
    PageThumbView->setObjectName("PageThumbView");
    PageThumbView->SetArrangement(iaTop);
    PageThumbView->SetThumbHSpacing(16);
    PageThumbView->SetThumbVSpacing(10);
    PageThumbView->SetAlwaysHScrollBar(true);
    SetControlBounds(PageThumbView, QRect(12, 34, width - 24, kStripHeight));
    SetAnchors(PageThumbView, {true, true, true, false});

    // The working area begins at 34 + 96 + 6 = 136 and is 660 - 136 - 46 - 6 = 472 high. The
    // designer gets 694 - 24 - 112 - 6 = 552 pixels of width, and the control column stands to its
    // right at 570.
    const int top = 34 + kStripHeight + kGap;
    const int middleHeight = height - top - kFooterHeight - kGap;
    ProductDesigner = new TProductDesigner(PhotoBookContent);
    ProductDesigner->setObjectName("ProductDesigner");
    SetControlBounds(ProductDesigner, QRect(12, top, width - 24 - kControlWidth - kGap, middleHeight));
    SetAnchors(ProductDesigner, {true, true, true, true});
    ProductDesigner->SetExtraSpace(8);
    ProductDesigner->PageArea_Color = 0xA4A0A0;  // medium grey
    ProductDesigner->PictureArea_CanSelect = true;
    ProductDesigner->PictureArea_Color = 0xC0C0C0;
    ProductDesigner->PictureArea_FrameColor = 0xC0C0C0;
    ProductDesigner->PictureArea_EmptyText = ResString(415914, "Ihr Bild");
    ProductDesigner->LabelArea_CanSelect = true;
    ProductDesigner->LabelArea_Color = 0xEAD7CC;
    ProductDesigner->SetGridDistance(10);
    ProductDesigner->SetGridColor(0);
    // Off until the constructor has read the setting pb_allowgrid, which has the last word.
    ProductDesigner->SetPaintGrid(false);

    // The control column.
    ControlPanel = Panel(PhotoBookContent, "ControlPanel", "", QRect(width - 12 - kControlWidth, top, kControlWidth,
                                                                    middleHeight));
    SetAnchors(ControlPanel, {false, true, true, true});
    // The captions of the column share height and left edge; only their vertical place differs.
    // The buttons beneath use fixed offsets, so moving one group means moving the ones below it
    // too.
    auto caption = [this](const char* name, int resId, const char* text, int y) {
        return Label(ControlPanel, name, ResString(resId, text), QRect(4, y, kControlWidth - 8, 16));
    };
    caption("SizeLabel", 415915, "Größe", 0);
    ZoomOutButton = ToolButton(ControlPanel, "ZoomOutButton", ResString(415916, "Verkleinern"), "Minus", QPoint(4, 18));
    ZoomInButton = ToolButton(ControlPanel, "ZoomInButton", ResString(415917, "Vergrößern"), "Plus", QPoint(44, 18));
    caption("PositionLabel", 415918, "Position", 60);
    UpButton = ToolButton(ControlPanel, "UpButton", ResString(415919, "Nach oben"), "ArrowUp", QPoint(40, 76));
    LeftButton = ToolButton(ControlPanel, "LeftButton", ResString(415920, "Nach links"), "ArrowLeft", QPoint(4, 106));
    RightButton =
        ToolButton(ControlPanel, "RightButton", ResString(415921, "Nach rechts"), "ArrowRight", QPoint(76, 106));
    DownButton = ToolButton(ControlPanel, "DownButton", ResString(415922, "Nach unten"), "ArrowDown", QPoint(40, 136));
    caption("QualityLabel", 415923, "Qualität:", 176);
    QualityImage = new TXVImage(ControlPanel);
    QualityImage->setObjectName("QualityImage");
    // The image must start with the same resource as the member: ShowQuality loads a new picture
    // only when the name differs from qualityResource_.
    QualityImage->SetResourceID(qualityResource_);
    SetControlBounds(QualityImage, QRect(4, 194, 100, 20));
    EditButton = Button(ControlPanel, "EditButton", ResString(415924, "Bearbeiten"), "standard", QPoint(4, 218),
                        kControlWidth - 8);
    LockButton = ToolButton(ControlPanel, "LockButton", ResString(415925, "Layout frei"), "Lock", QPoint(4, 252));
    auto* lockCheck = new TXVCheckBox(ControlPanel);
    lockCheck->setObjectName("LockCheckBox");
    SetControlBounds(lockCheck, QRect(44, 260, 20, 20));
    LockCheckBox = lockCheck;
    LockLabel = Label(ControlPanel, "LockLabel", ResString(415926, "frei"), QRect(64, 262, 44, 16));
    InsertTextBnt = Button(ControlPanel, "InsertTextBnt", ResString(415927, "Text einfügen"), "standard",
                           QPoint(4, 292), kControlWidth - 8);
    // Says why the button rests on a page with a fixed layout.
    InsertTextHint = Label(ControlPanel, "InsertTextHint", ResString(415938, "Nur bei freier Platzierung"),
                           QRect(4, 322, kControlWidth - 8, 28), "standard", true);
    caption("PagingLabel", 415928, "Blättern", 354);
    PreviousButton =
        ToolButton(ControlPanel, "PreviousButton", ResString(415929, "Vorherige Seite"), "ArrowLeft", QPoint(4, 372));
    NextButton = ToolButton(ControlPanel, "NextButton", ResString(415930, "Nächste Seite"), "ArrowRight", QPoint(44, 372));
    NewPageButton = Button(ControlPanel, "NewPageButton", ResString(415931, "Seite +"), "standard", QPoint(4, 414),
                           kControlWidth - 8);
    RemovePageButton = Button(ControlPanel, "RemovePageButton", ResString(415932, "Seite -"), "standard",
                              QPoint(4, 448), kControlWidth - 8);

    // The footer.
    FooterPanel = Panel(PhotoBookContent, "FooterPanel", "", QRect(12, height - kFooterHeight - 4, width - 24,
                                                                   kFooterHeight));
    SetAnchors(FooterPanel, {true, false, true, true});
    PageCountLabel = Label(FooterPanel, "PageCountLabel", ResString(415933, "Seitenanzahl:"), QRect(0, 14, 92, 18));
    auto* pages = new TXVComboBox(FooterPanel);
    pages->setObjectName("PageCountSelectCB");
    SetControlBounds(pages, QRect(94, 10, 110, 26));
    PageCountSelectCB = pages;
    EmptyPageOptimizationButton = Button(FooterPanel, "EmptyPageOptimizationButton",
                                         ResString(415934, "Leere Seiten entfernen"), "standard", QPoint(212, 8), 170);
    ReducedSaveTestButton =
        Button(FooterPanel, "ReducedSaveTestButton", "Save[RED.]", "standard", QPoint(388, 8), 100);
    // Hidden here and shown again only if the constructor finds debug mode on.
    ReducedSaveTestButton->hide();
    const int footerWidth = width - 24;
    CartButton = Button(FooterPanel, "CartButton", ResString(415935, "In den Warenkorb"), "standard",
                        QPoint(footerWidth - 150, 8), 150);
    SaveButton = Button(FooterPanel, "SaveButton", ResString(415936, "Speichern"), "standard",
                        QPoint(footerWidth - 150 - 6 - 110, 8), 110);
    PreviewButton = Button(FooterPanel, "PreviewButton", ResString(412504, "Vorschau"), "standard",
                           QPoint(footerWidth - 150 - 6 - 110 - 6 - 110, 8), 110);
    for (TXVButton* button : {CartButton, SaveButton, PreviewButton}) SetAnchors(button, {false, true, true, false});
    // The preview belongs to the screen, not to the core, so this button gets its click handler
    // here and not through BindButton.
    PreviewButton->OnClick = [this](TXVButton*) { PreviewButtonClick(); };
    // The footer reports its own resizes through eventFilter, so the places of its buttons are
    // worked out from the width it really has.
    FooterPanel->installEventFilter(this);
    LayoutFooter();
}

// The footer's buttons on the right stand in their designed slots where the footer has room for
// them. In the smallest window it has not: there they close up to the right edge, so that they
// leave "Leere Seiten entfernen" uncovered (the buttons take the width of their captions).
void TFramePhotoBook::LayoutFooter() {
    // Places the three right-hand buttons for the current footer width. It can be called at any
    // time and any number of times: it computes all places afresh and moves only what is not yet
    // there.
    if (!FooterPanel || !EmptyPageOptimizationButton || !CartButton || !SaveButton || !PreviewButton) return;
    constexpr int kGap = 6;
    const int footerWidth = FooterPanel->width();
    TXVButton* const row[] = {PreviewButton, SaveButton, CartButton};
    // The designed slots, counted from the right edge with widths of 110, 110 and 150. A footer
    // 1000 wide gives 618 for the preview, 734 for saving and 850 for the cart.
    int places[] = {footerWidth - 150 - kGap - 110 - kGap - 110, footerWidth - 150 - kGap - 110, footerWidth - 150};
    // QRect::right() is the last pixel inside the rectangle, hence the + 1 to get the first free
    // one. The slots are given up as soon as the leftmost button would come closer than the gap.
    if (places[0] < EmptyPageOptimizationButton->geometry().right() + 1 + kGap) {
        int x = footerWidth;
        // Works from the right edge leftwards with the real widths. In a footer 670 wide with
        // buttons of 80, 90 and 130, the cart button goes to 540, the save button to 444 and the
        // preview button to 358.
        for (int i = 2; i >= 0; --i) {
            x -= row[i]->width();
            places[i] = x;
            x -= kGap;
        }
    }
    // Only the horizontal place changes. Buttons that already stand right are left alone, which
    // spares needless layout work during a resize.
    for (int i = 0; i < 3; ++i)
        if (row[i]->x() != places[i]) SetControlBounds(row[i], QRect(QPoint(places[i], row[i]->y()), row[i]->size()));
}

bool TFramePhotoBook::eventFilter(QObject* watched, QEvent* event) {
    // Only looks on: the event is passed to the base class in every case and never swallowed.
    if (watched == FooterPanel && event->type() == QEvent::Resize) LayoutFooter();
    return TFrame::eventFilter(watched, event);
}

// Creates the menus and attaches them, but leaves them empty. Their entries are actions of the
// core, which does not exist yet at this point; BindActions fills them later.
void TFramePhotoBook::BuildMenus() {
    TreeViewPopupMenu = new QMenu(this);
    ThumbPopupMenu = new QMenu(this);
    LayoutPopup = new QMenu(this);
    BackgndPopup = new QMenu(this);
    CoverBkgndPopup = new QMenu(this);
    CoverLayoutPopup = new QMenu(this);
    CommonPopup = new QMenu(this);
    LableAreaPopup = new QMenu(this);
    PictureAreaPopup = new QMenu(this);
    TreeViewPopupMenu->setObjectName("TreeViewPopupMenu");
    ThumbPopupMenu->setObjectName("ThumbPopupMenu");
    LayoutPopup->setObjectName("LayoutPopup");
    BackgndPopup->setObjectName("BackgndPopup");
    CoverBkgndPopup->setObjectName("CoverBkgndPopup");
    CoverLayoutPopup->setObjectName("CoverLayoutPopup");
    CommonPopup->setObjectName("CommonPopup");
    LableAreaPopup->setObjectName("LableAreaPopup");
    PictureAreaPopup->setObjectName("PictureAreaPopup");
    // The designer and the picture grid have a place of their own for a menu. The other controls
    // get theirs through AttachPopup.
    ProductDesigner->Common_PopupMenu = CommonPopup;
    ProductDesigner->PictureArea_PopupMenu = PictureAreaPopup;
    ProductDesigner->LabelArea_PopupMenu = LableAreaPopup;
    ThumbImageView->SetPopupMenu(ThumbPopupMenu);
    AttachPopup(TreeView, TreeViewPopupMenu);
    AttachPopup(BkThumbView, BackgndPopup);
    AttachPopup(ZoomInButton, BackgndPopup);
    AttachPopup(EmptyPageOptimizationButton, BackgndPopup);
    AttachPopup(LayoutView, LayoutPopup);
    AttachPopup(CoverBkgndView, CoverBkgndPopup);
    AttachPopup(CoverLayoutView, CoverLayoutPopup);
}

// ---- actions

QAction* TFramePhotoBook::FindAction(const std::string& name) const {
    // Actions are found by object name among the direct children of the core. The result is null
    // for an unknown name and while there is no core, so callers have to check it. The name
    // strings in BindActions must match the object names exactly, as no compiler check covers
    // them.
    const QString id = QString::fromStdString(name);
    if (editor_)
        if (QAction* action = editor_->findChild<QAction*>(id, Qt::FindDirectChildrenOnly)) return action;
    return nullptr;
}

// Ties a button to a named action: the click triggers it, the action's tooltip serves as hint if
// the button has none, and the enabled and pressed states follow the action. With followEnabled
// false just the click and the hint are bound, and neither state is mirrored.
void TFramePhotoBook::BindButton(TXVButton* button, const char* name, bool followEnabled) {
    QAction* action = FindAction(name);
    if (!action) {
        // Without its action the button could do nothing, so it is shown disabled instead of
        // silently ignoring clicks.
        button->setEnabled(false);
        return;
    }
    // The action is asked at the moment of the click, since a button bound with followEnabled
    // false may be enabled while its action is not.
    button->OnClick = [action](TXVButton*) {
        if (action->isEnabled()) action->trigger();
    };
    // A hint given when the button was built wins. QAction falls back to its text when no tooltip
    // was set, so the action's text can end up as the hint.
    if (!action->toolTip().isEmpty() && ControlHint(button).empty())
        SetControlHint(button, action->toolTip().toStdString());
    // An invisible action disables its button but does not hide it, so the layout keeps its shape.
    auto follow = [button, action] {
        button->setEnabled(action->isEnabled() && action->isVisible());
        if (action->isCheckable()) button->SetDown(action->isChecked());
    };
    if (!followEnabled) return;  // the editor enables it itself
    follow();
    // The button is the context of the connection, which therefore ends with the button. The
    // direct call before it is needed because the signal comes only with the next change.
    QObject::connect(action, &QAction::changed, button, follow);
}

// Fills a menu from action names, with "-" for a separator. Names without an action are left out,
// so a menu adapts to what the core offers. The actions are shared with the buttons and stay owned
// by the core; clearing the menu merely takes them out of it.
void TFramePhotoBook::FillMenu(QMenu* menu, const std::vector<const char*>& names) {
    menu->clear();
    for (const char* name : names) {
        if (std::string(name) == "-") {
            // No separator at the top and never two in a row. If the middle entry of "A", "-",
            // "B", "-", "C" is missing, the second separator is dropped and the menu reads A,
            // separator, C.
            if (!menu->actions().isEmpty() && !menu->actions().back()->isSeparator()) menu->addSeparator();
            continue;
        }
        if (QAction* action = FindAction(name)) menu->addAction(action);
    }
}

void TFramePhotoBook::BindActions() {
    BindButton(LockButton, "ActionLayoutFree");
    if (QAction* layoutFree = FindAction("ActionLayoutFree")) {
        // The check box and its label mirror the same action as the lock button, so the controls
        // cannot disagree about the state.
        auto followCheck = [this, layoutFree] {
            LockCheckBox->setEnabled(layoutFree->isEnabled());
            LockCheckBox->setChecked(layoutFree->isChecked());
            LockLabel->setEnabled(layoutFree->isEnabled());
        };
        followCheck();
        QObject::connect(layoutFree, &QAction::changed, LockCheckBox, followCheck);
        // Uses clicked and not toggled: setChecked in followCheck does not emit clicked, so
        // mirroring the action's state cannot trigger the action again.
        QObject::connect(LockCheckBox, &QCheckBox::clicked, layoutFree, [layoutFree] { layoutFree->trigger(); });
    } else {
        LockCheckBox->setEnabled(false);
        LockLabel->setEnabled(false);
    }
    BindButton(UpButton, "ActionPictureMoveUp");
    BindButton(DownButton, "ActionPictureMoveDown");
    BindButton(LeftButton, "ActionPictureMoveLeft");
    BindButton(RightButton, "ActionPictureMoveRight");
    BindButton(ZoomInButton, "ActionPictureZoomIn");
    BindButton(ZoomOutButton, "ActionPictureZoomOut");
    BindButton(EditButton, "ActionGraphicEdit");
    BindButton(InsertTextBnt, "ActionTextInsert");
    // The hint depends on whether inserting text is enabled, so it follows each change of that
    // action. UpdateTabs refreshes it as well, because it also depends on the current page.
    if (QAction* insertText = FindAction("ActionTextInsert"))
        QObject::connect(insertText, &QAction::changed, InsertTextHint, [this] { UpdateInsertTextHint(); });
    UpdateInsertTextHint();
    BindButton(UndoButton, "ActionUndo");
    if (QAction* undo = FindAction("ActionUndo")) {
        // Ctrl+Z anywhere on the screen.
        undo->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // A shortcut works only through a widget that holds the action. Adding it to the screen,
        // with the context set above, makes it act while the focus is on the screen or one of its
        // children, and not elsewhere in the window.
        addAction(undo);
    }
    BindButton(NewPageButton, "ActionPageAdd");
    BindButton(RemovePageButton, "ActionPageRemove");
    BindButton(NextButton, "ActionPageNext");
    BindButton(PreviousButton, "ActionPagePrevious");
    BindButton(CartButton, "ActionCart");
    BindButton(SaveButton, "ActionSaveAs");
    BindButton(ReducedSaveTestButton, "ActionSaveAsReduced");
    BindButton(EmptyPageOptimizationButton, "ActionPageCountOptimization");
    // The last argument keeps BindButton from touching the enabled state of these two, which would
    // otherwise compete with the core over it.
    BindButton(AddImagesButton, "ActionInsertSelectedPictures", false);
    BindButton(SelectAllImagesButton, "ActionSelectAllThumbs", false);

    FillMenu(TreeViewPopupMenu, {"ActionRefreshFileSystemViews"});
    FillMenu(ThumbPopupMenu, {"ActionInsertSelectedPictures", "ActionInsertAllPictures", "ActionSelectAllThumbs", "-",
                              "ActionRefreshThumbs", "-", "ActionTVShowPreview"});
    FillMenu(LayoutPopup, {"ActionTransferLayout", "-", "ActionTransferLayoutToAll", "-", "ActionUndo"});
    FillMenu(BackgndPopup, {"ActionTransferBkGnd", "-", "ActionTransferBkGndToAll"});
    FillMenu(CoverBkgndPopup, {"ActionTransferCoverColor", "-", "ActionUndo"});
    FillMenu(CoverLayoutPopup, {"ActionTransferCoverLayout", "-", "ActionUndo"});
    FillMenu(CommonPopup, {"ActionLayoutFree", "-", "ActionBkgndRemove", "ActionTextInsertFromPopup",
                           "ActionPictureAreaInsertFromPopup", "-", "ActionUndo"});
    FillMenu(LableAreaPopup, {"ActionGraphicEdit", "ActionTextEmpty", "ActionGraphicRemove"});
    FillMenu(PictureAreaPopup, {"ActionGraphicEdit", "ActionPictureReset", "ActionPictureEmpty", "-",
                                "ActionPictureFitToPhoto", "ActionGraphicRemove", "-", "ActionPictureToFront",
                                "ActionPictureToBack", "ActionPictureLevelUp", "ActionPictureLevelDown"});
}

// ---- editor wiring

void TFramePhotoBook::WireEditor() {
    // Every change the designer reports counts for the auto-save and may change
    // the selected picture; the editor's own handler runs first.
    auto change = ProductDesigner->OnChange;
    // The previous handler is copied into the lambda and called first, so the screen looks at the
    // selection after the core has dealt with the change. This method must run once only: a second
    // call would wrap the wrapper and count each change twice.
    ProductDesigner->OnChange = [this, change](QObject* sender) {
        if (change) change(sender);
        ++changeCount_;
        SelectionChanged();
    };
}

// Finds the photo behind the selected area. No selection, a text area, or a picture area still
// without a picture leaves the pointer null, which ShowQuality shows as its disabled state.
void TFramePhotoBook::SelectionChanged() {
    TPhotoDef* photo = nullptr;
    if (auto* area = dynamic_cast<TPictureArea*>(ProductDesigner->SelectedArea()))
        if (TPictureDef* picture = area->GetGraphicDef(); picture && picture->Photo && picture->Photo->HasPicture())
            photo = picture->Photo.get();
    ShowQuality(photo);
}

// ---- messages

intptr_t TFramePhotoBook::WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // Handles the messages posted or sent to the screen. Exceptions of the handlers stop here:
    // they are stored as the current error and shown, and the sender gets an ordinary return
    // value.
    try {
        switch (message) {
            case WM_PBActivate:
                if (TUVOApp* app = GetApp()) {
                    // The tree and the accepted picture types are brought up to date first, and
                    // the core gets the message after that. Without an application object only the
                    // core is told.
                    app->AttachFolderTree(TreeView, true);
                    // The setting of more picture types (JPEG 2000, PNG, TIFF, BMP) holds here as well;
                    // after the settings dialog (4) the folder is read anew.
                    app->ApplyExtTypes(ThumbImageView, false);
                    if (wParam == 4) ThumbImageView->StartScan(true);
                }
                return editor_ ? editor_->HandleMessage(message, static_cast<intptr_t>(wParam), lParam) : 0;
            case WM_PBAutoSave:
                // What counts as saved is recorded only after the core has returned. If it throws,
                // the lines below are skipped, the change still counts as unsaved and
                // CheckAutoSave will start the delay again.
                if (editor_) editor_->HandleMessage(message, static_cast<intptr_t>(wParam), lParam);
                savedChangeCount_ = changeCount_;
                savedPageCount_ = editor_ && editor_->Book ? editor_->Book->Pages.Count() : -1;
                autoSavedOnce_ = true;
                return 0;
            case WM_PBCanLeave:
            case WM_PBIncludeInCart:
            case WM_PBCartButton:
            case WM_CollectFileUsage:
                return editor_ ? editor_->HandleMessage(message, static_cast<intptr_t>(wParam), lParam) : 0;
            case WM_FrameDeactivate:
                autoSaveTimer_.stop();
                return 0;
            case WM_FrameSessionEnd:
                autoSaveTimer_.stop();
                // The answer is 1 only when there is a core and it reports that the save worked.
                return editor_ && editor_->SaveForSessionEnd() ? 1 : 0;
            default:
                break;
        }
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, std::string(kPlace) + ".WndProc", error);
        SetError(error.Code, error.Location, error.Detail, error.Extra, error);
        ShowMessage("", e.what(), TBookButtons::Ok, TBookHeader::Warning);
        // After an exception WM_PBCanLeave is answered with 1 and any other message with 0.
        return message == WM_PBCanLeave ? 1 : 0;
    }
    return TFrame::WndProc(message, wParam, lParam);
}

// Called by the polling timer; starts the auto-save delay when a modified book differs from what
// was last saved. A delay already running is left alone, so steady editing cannot push the save
// back again and again.
void TFramePhotoBook::CheckAutoSave() {
    if (!editor_ || !editor_->Book || !editor_->Modified || autoSaveTimer_.isActive()) return;
    const int pages = editor_->Book->Pages.Count();
    // Suppose the last save recorded change 7 and 24 pages. The next edit raises the counter to 8,
    // which differs from 7 and starts the delay; after the save both are 8 and the polls stay
    // quiet. The page count is compared as well, so a page added or removed counts even when the
    // designer reported no change. Before the first auto-save, being modified is enough.
    const bool unsaved = !autoSavedOnce_ || changeCount_ != savedChangeCount_ || pages != savedPageCount_;
    if (unsaved) autoSaveTimer_.start(AutoSaveDelayMs);
}

void TFramePhotoBook::SelectFolder(const std::string& folder) {
    try {
        TreeView->SetPath(folder);
    } catch (...) {
        // A folder the tree cannot show is ignored.
    }
}

void TFramePhotoBook::focusInEvent(QFocusEvent* event) {
    TFrame::focusInEvent(event);
    FrameEnter();
}

void TFramePhotoBook::showEvent(QShowEvent* event) {
    TFrame::showEvent(event);
    LayoutFooter();
    // The screen is entered once it shows, also where no window takes the focus
    // (a display without window manager): right after the page switch is done.
    if (editor_ && editor_->FirstShowPending)
        QTimer::singleShot(0, this, [this] {
            // The call comes from the event loop a moment later. By then the user may have moved
            // on to another page, hence the check that the screen still shows.
            if (isVisible()) FrameEnter();
        });
}

void TFramePhotoBook::resizeEvent(QResizeEvent* event) {
    TFrame::resizeEvent(event);
    // The preview lies over the whole screen and belongs to no layout, so it is resized by hand. A
    // hidden one is skipped; PreviewButtonClick sets its bounds again when it opens.
    if (preview_ && preview_->isVisible()) preview_->setGeometry(rect());
}

// Can be reached by several ways for a single visit: the focus change in the application, the
// screen's own focus event and the delayed call after showing. What it does must therefore bear
// repetition. Errors are only logged, because it runs inside event handlers, and Qt does not
// support exceptions passing through those.
void TFramePhotoBook::FrameEnter() {
    try {
        UpdateTabs();
        if (editor_) editor_->FirstShow();
    } catch (const std::exception& e) {
        WriteReport(std::string(kPlace) + ".FrameEnter: " + e.what());
    }
}

// ---- tabs

TXVPanel* TFramePhotoBook::PageOfTab(TXVButton* button) const {
    // Any button that is not one of the other four, a null pointer included, leads to the picture
    // page.
    if (button == CoverBkgndTabButton) return CoverBkgndPage;
    if (button == CoverLayoutTabButton) return CoverLayoutPage;
    if (button == LayoutTabButton) return LayoutPage;
    if (button == BackGndTabButton) return BackGndPage;
    return PicturePage;
}

// Opens the page of a clicked tab and remembers its kind in SelectedTab, which UpdateTabs later
// uses to restore the choice after a page change.
void TFramePhotoBook::TabButtonClick(TXVButton* button) {
    ContentBox->SetActivePage(PageOfTab(button));
    for (TXVButton* tab : {CoverBkgndTabButton, CoverLayoutTabButton, PicturesTabButton, LayoutTabButton,
                           BackGndTabButton})
        tab->SetDown(tab == button);
    SelectedTab = Tag(button);
}

// Returns the tabs in the order in which they stand: backgrounds or cover colours, then layouts or
// cover layouts, then pictures. It asks isHidden and not isVisible, since isVisible is false for
// every control until the screen itself shows, and the constructor already arranges the tabs
// before that.
std::vector<TXVButton*> TFramePhotoBook::ArrangedTabs() const {
    std::vector<TXVButton*> tabs;
    if (!BackGndTabButton->isHidden())
        tabs.push_back(BackGndTabButton);
    else if (!CoverBkgndTabButton->isHidden())
        tabs.push_back(CoverBkgndTabButton);
    if (!LayoutTabButton->isHidden())
        tabs.push_back(LayoutTabButton);
    else if (!CoverLayoutTabButton->isHidden())
        tabs.push_back(CoverLayoutTabButton);
    tabs.push_back(PicturesTabButton);
    return tabs;
}

void TFramePhotoBook::UpdateInsertTextHint() {
    QAction* insertText = FindAction("ActionTextInsert");
    // The hint appears only where an insert action exists but is disabled, and never on page 0,
    // the cover.
    InsertTextHint->setVisible(insertText && !insertText->isEnabled() && editor_ && editor_->CurrentPage > 0);
}

// Decides which tabs fit the current page, sets them side by side and opens the one remembered. It
// runs on each page change and each time the screen is entered.
void TFramePhotoBook::UpdateTabs() {
    if (!editor_) return;
    UpdateInsertTextHint();
    bool cover = editor_->CurrentPage == 0;
    const bool coverColours = !editor_->CoverBackgrounds.empty();
    const bool coverLayouts = !editor_->CoverLayouts.empty();
    // Where the product offers neither cover colours nor cover layouts, page 0 counts as a cover
    // only if it has prints. With prints both cover tabs stay hidden and the pictures tab alone
    // remains; without prints the page gets the tabs of an inner page.
    if (cover && !coverColours && !coverLayouts && editor_->Book && editor_->Book->Pages.Count() > 0)
        cover = editor_->Book->Pages[0]->Prints.Count() > 0;
    coverTabs_ = cover;
    CoverBkgndTabButton->setVisible(cover && coverColours);
    CoverLayoutTabButton->setVisible(cover && coverLayouts);
    BackGndTabButton->setVisible(!cover);
    LayoutTabButton->setVisible(!cover);
    // Each tab must settle its width before the next can be placed. With a start of 5, a spacing
    // of 1 and widths of 80 and 70, the tabs stand at 5, 86 and 157.
    int x = TabButtonLeft;
    for (TXVButton* tab : ArrangedTabs()) {
        tab->UpdateLayout();
        SetControlBounds(tab, QRect(x, tab->y(), tab->width(), tab->height()));
        x += tab->width() + TabButtonSpace;
    }
    ShowTab(SelectedTab);
}

// Opens the tab of the given kind or, if it is hidden, the next kind that can be shown: colours
// give way to layouts, layouts to pictures. On a cover that offers layouts but no colours, 0
// becomes 1 and the cover layouts open.
void TFramePhotoBook::ShowTab(int tab) {
    // A cover without a design of its own has the inner pages' tabs.
    const bool cover = coverTabs_;
    auto open = [this](TXVPanel* page, TXVButton* button) {
        ContentBox->SetActivePage(page);
        for (TXVButton* other : {CoverBkgndTabButton, CoverLayoutTabButton, PicturesTabButton, LayoutTabButton,
                                 BackGndTabButton})
            other->SetDown(other == button);
    };
    if (tab == 0) {
        if (!cover && !BackGndTabButton->isHidden()) {
            open(BackGndPage, BackGndTabButton);
        } else if (cover && !CoverBkgndTabButton->isHidden()) {
            open(CoverBkgndPage, CoverBkgndTabButton);
        } else {
            tab = 1;
        }
    }
    // Not an else branch: the step above may just have turned 0 into 1, and this one may turn 1
    // into 2 for the last step.
    if (tab == 1) {
        TXVButton* button = cover ? CoverLayoutTabButton : LayoutTabButton;
        if (!button->isHidden())
            open(cover ? CoverLayoutPage : LayoutPage, button);
        else
            tab = 2;
    }
    // Both 2, the fallback from above, and 3, the tag of the pictures button, mean the picture
    // page.
    if (tab >= 2) open(PicturePage, PicturesTabButton);
    // The kind really opened is stored, so a fallback lasts: when 0 became 1 on the cover, the
    // next inner page opens its layouts and not its backgrounds.
    SelectedTab = tab;
}

void TFramePhotoBook::CoverLayoutShow() { CoverLayoutView->UpdateItems(false); }
void TFramePhotoBook::CoverBkgndShow() { CoverBkgndView->UpdateItems(false); }
void TFramePhotoBook::BackGndPageShow() { BkThumbView->ArrangeThumbs(); }

// ---- quality, editing, preview

std::string TFramePhotoBook::QualityResource() const { return qualityResource_; }

// Null until the preview has been opened for the first time.
TFramePBPreview* TFramePhotoBook::PreviewFrame() const { return preview_.data(); }

// Shows the print quality of a photo, or the disabled picture for null. The scale is turned round
// for the file names: level 4 shows "Quality/0.png" and level 0 shows "Quality/4.png". Without an
// application object to ask, level 4 is assumed.
void TFramePhotoBook::ShowQuality(TPhotoDef* photo) {
    std::string resource = "Quality/Disabled.png";
    if (photo) {
        int level = 4;
        if (TUVOApp* app = GetApp())
            level = app->GetPictureQuality(static_cast<int64_t>(std::nearbyint(photo->ClientHSize)),
                                           static_cast<int64_t>(std::nearbyint(photo->ClientVSize)), 10.0,
                                           photo->PixelWidth, photo->PixelHeight, 5);
        // The file names cover five levels only, so a value outside 0 to 4 is pulled to the nearer
        // end before it becomes part of a name.
        level = std::clamp(level, 0, 4);
        resource = "Quality/" + std::to_string(4 - level) + ".png";
    }
    // Reports can come in quick succession while a picture is moved, so the image is loaded only
    // when the name changes.
    if (resource != qualityResource_) {
        qualityResource_ = resource;
        QualityImage->SetResourceID(resource);
    }
}

void TFramePhotoBook::EditPicture(TPhotoDef* photo) {
    if (!photo) return;
    // The screen is disabled while the picture editor runs, so the book cannot be changed
    // underneath it. The destructor enables it again even when the editor throws; otherwise the
    // user would be left with a dead screen.
    struct TEnableAgain {
        QWidget* screen;
        ~TEnableAgain() { screen->setEnabled(true); }
    } enableAgain{this};
    setEnabled(false);
    // A function set here takes the place of the built-in picture editor and receives the same
    // photo.
    if (RunPictureEditor)
        RunPictureEditor(photo);
    else
        // The registry's undo levels; pages 1 and 2 (effects and text), starting on the first.
        EditPhotoDefPicture(photo, 0, ThumbImageView, 6, 1);
}

void TFramePhotoBook::EditText(TLabelDef* label) {
    if (!label || !editor_) return;
    // The dialog works on the label itself, passed by reference, and picks from the fonts of the
    // core. RunTextDialog is handed through so that a caller can supply its own dialog.
    EditLabelWithDialog(window(), *label, &editor_->Fonts, RunTextDialog);
}

void TFramePhotoBook::PreviewButtonClick() {
    TWaitCursor wait;
    try {
        // The preview is built on the first click and reused afterwards. It keeps a raw pointer to
        // the core, which the destructor honours by deleting the preview first.
        if (!preview_) {
            preview_ = new TFramePBPreview(this);
            preview_->Preview().SetPhotoBook(editor_.get());
            preview_->setGeometry(0, 0, width(), height());
        }
        // A negative page number, which would mean no current page, is raised to 0.
        preview_->Preview().SetSpread(std::max(0, editor_->CurrentPage));
        preview_->Preview().RenderSpread(nullptr, preview_->PaintBox1->width(), preview_->PaintBox1->height());
        preview_->setGeometry(rect());
        TFormConfig::ApplyFormConfig(preview_, 0);
        preview_->show();
        preview_->raise();
    } catch (const std::exception& e) {
        // A failure is stored as the current error without a message box, and the wait cursor is
        // restored by its scope.
        TUVOError error;
        ExceptionToError(e, std::string(kPlace) + ".PreviewButtonClick", error);
        SetError(error.Code, error.Location, error.Detail, error.Extra, error);
    }
}

// ---- the application object's services for the editor

std::string TFramePhotoBook::GetSetting(const std::string& name) {
    TUVOApp* app = GetApp();
    // Without an application object or settings the answer is an empty text, the same as for a
    // setting that is not set, so callers fall back to their defaults.
    return app && app->Settings ? app->Settings->Values(name) : std::string();
}

TProductItemList* TFramePhotoBook::Catalogue() {
    TUVOApp* app = GetApp();
    // The list stays owned by the application object. Callers must expect null when there is none.
    return app ? app->Products.get() : nullptr;
}

TBookAnswer TFramePhotoBook::ShowMessage(const std::string& title, const std::string& text, TBookButtons buttons,
                                         TBookHeader header) {
    std::vector<TAppMsgDlgBtn> set;
    switch (buttons) {
        case TBookButtons::Ok: set = {TAppMsgDlgBtn::bOK}; break;
        case TBookButtons::YesNo: set = {TAppMsgDlgBtn::bYes, TAppMsgDlgBtn::bNo}; break;
        case TBookButtons::YesNoCancel: set = {TAppMsgDlgBtn::bYes, TAppMsgDlgBtn::bNo, TAppMsgDlgBtn::bCancel}; break;
    }
    const uint8_t kind = header == TBookHeader::Warning ? 0 : header == TBookHeader::Confirm ? 3 : 2;
    TUVOApp* app = GetApp();
    // An empty title is replaced by the application's title, if there is one.
    const std::string caption = title.empty() && app ? app->Title : title;
    // The main window's box when there is one (it reverses the buttons where asked).
    const int answer = app && app->MessageBoxCallback
                           ? app->MessageBoxCallback(caption, text, 0, kind, set, 360, 280, 0, false)
                           : ShowMessageBox(window(), caption, text, 0, kind, set, 360, 280, 0, false);
    // The codes are those of the usual message boxes: 6 for yes, 7 for no, 1 for OK. Anything
    // else, such as a box that was closed, gives Ok if OK was the only button and Cancel
    // otherwise. A yes/no question can therefore return Cancel, so callers should compare with
    // Yes, as AskSaveFileName does.
    switch (answer) {
        case 6: return TBookAnswer::Yes;
        case 7: return TBookAnswer::No;
        case 1: return TBookAnswer::Ok;
        default: return buttons == TBookButtons::Ok ? TBookAnswer::Ok : TBookAnswer::Cancel;
    }
}

std::optional<std::string> TFramePhotoBook::AskSaveFileName(const std::string& proposed) {
    // A function set here replaces the whole dialogue: its answer is returned unchanged, with no
    // extension added and no folder remembered.
    if (ChooseSaveFile) return ChooseSaveFile(proposed);
    const QString books = QString::fromStdString(ResString(62041, "Fotobuch-Dateien") + " (*.pbf)");
    // "*" is every file here: "*.*" would hide names without a dot, and the dialog would
    // turn a typed "Reise.pbf" into "Reise.*" when this filter is chosen after the name.
    const QString all = QStringLiteral("Alle Dateien (*)");
    // A bare name starts in the documents folder (or the last one chosen), never in the program's.
    fs::path start = fs::path(proposed).has_parent_path() ? fs::path(proposed)
                                                           : fs::path(DocumentDialogFolder()) / proposed;
    // Repeats until the user cancels, which returns no name, or a name is settled. Refusing to
    // replace an existing file opens the dialog again, starting from that name.
    for (;;) {
        QString filter;
        const QString file =
            AskFileToSave(window(), QString(), QString::fromStdString(start.string()), books + ";;" + all, &filter);
        if (file.isEmpty()) return std::nullopt;
        const std::string typed = file.toStdString();
        const std::string name = BookFileName(typed, filter == all);
        RememberDocumentDialogFolder(name);
        // The dialog asked about the name as typed; a file of the name the extension makes is asked about here.
        std::error_code ec;
        // Example: the user types "Reise", and the dialog finds no such file and asks nothing. The
        // name becomes "Reise.pbf", which may exist, so the question is put here. If the check
        // itself fails, exists returns false and no question is asked.
        if (name != typed && fs::exists(name, ec) &&
            ShowMessage("", name + ResString(511110, " existiert bereits. Möchten Sie sie ersetzen?"),
                        TBookButtons::YesNo, TBookHeader::Confirm) != TBookAnswer::Yes) {
            start = name;
            continue;
        }
        return name;
    }
}

void TFramePhotoBook::Notify(uint8_t code, const std::string& text) { NotifyApp(code, text); }

void TFramePhotoBook::PostToScreen(unsigned message, intptr_t wParam) {
    // Posted, not called: the message is handled later by WndProc, once the caller has returned to
    // the event loop.
    msg::PostMessage(Handle(), message, static_cast<uintptr_t>(wParam));
}

void TFramePhotoBook::Navigate(int command) { AppNavigation().Navigate(command); }

void TFramePhotoBook::SaveCartSilently() {
    if (TUVOApp* app = GetApp()) app->SaveCartSilently();
}

std::string TFramePhotoBook::AutoSaveFolder() {
    std::string folder;
    GetAutoSaveFolder(folder);
    // The slash lets callers append a file name directly. An empty folder stays empty, as a lone
    // "/" would point to the root of the file system.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

void TFramePhotoBook::WriteRegistryString(const std::string& name, const std::string& value) {
    // Without an application object or configuration the value is dropped without notice.
    if (TUVOApp* app = GetApp(); app && app->Configuration) app->Configuration->WriteElement(name, value);
}

int64_t TFramePhotoBook::FreeBytes(const std::string& path) {
    std::error_code ec;
    const fs::space_info space = fs::space(path.empty() ? fs::path(".") : fs::path(path), ec);
    // When the free space cannot be found out, the largest possible number is returned, so a
    // caller's check for enough space does not fail on an unknown value. An empty path is measured
    // as the current folder.
    return ec ? INT64_MAX : static_cast<int64_t>(space.available);
}

bool TFramePhotoBook::IsPathWriteProtected(const std::string& folder) {
    // Tests whether this process may write to the folder. A folder that does not exist fails the
    // test too and counts as write-protected, while an empty name does not.
    return !folder.empty() && ::access(folder.c_str(), W_OK) != 0;
}

void TFramePhotoBook::ClosePicturePreview() {
    if (TUVOApp* app = GetApp()) app->ClosePicturePreview();
}

void TFramePhotoBook::OpenPicturePreview(QWidget* view) {
    if (TUVOApp* app = GetApp()) app->OpenPicturePreview(view, true);
}

void TFramePhotoBook::UpdatePicturePreview(QWidget* view) {
    if (TUVOApp* app = GetApp()) app->UpdatePicturePreview(view, false);
}

void TFramePhotoBook::PreviewFromView(QWidget* listView, QWidget* imageView) {
    if (TUVOApp* app = GetApp()) app->PreviewFromView(listView, imageView, true);
}

// Lets repaints and timers run during long work. Mouse and keyboard input is held back, not lost,
// so the user cannot start a second command in the middle of the first; timer handlers such as
// CheckAutoSave can still run inside this call.
void TFramePhotoBook::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }
