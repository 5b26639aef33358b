/*
 * Runs the screen on which the products in the cart are designed: pictures come from the folder
 * tree and thumbnail view on the left, the designer with variants and quantity is in the centre,
 * and the group's cart items are listed as rows on the right. Much of the control flow is posted
 * messages that WndProc hands out. Choosing a row posts WM_FrameSelectItem, MakeRowActive sets
 * activeRow_ and currentItem_ together through SetActiveRow, and ParamLevel then fills the variant
 * combos level by level and gives the design to the designer. Painting the designer restarts a
 * timer whose message renders the row's thumbnail.
 */
#include "photobook/screens/FrameSetupProducts.h"

#include "app/AppUtils.h"
#include "app/Application.h"
#include "core/AppSettings.h"
#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/RegConfiguration.h"
#include "core/ResStrings.h"
#include "ordering/cart/CartItems.h"
#include "ordering/cart/OrderGlobals.h"
#include "photobook/ProductItem.h"
#include "photobook/designer/ProductDesigner.h"
#include "photobook/designer/ProductMaskPainter.h"
#include "photobook/editor/FontAttr.h"
#include "photobook/screens/EditTextDialog.h"
#include "photobook/screens/ProductScreenServices.h"
#include "pictures/editor/EditPictureDialog.h"
#include "pictures/editor/EditorControls.h"
#include "pictures/screens/PictureEditor.h"
#include "pictures/views/ImageInfo.h"
#include "pictures/views/ImageViewTreeLink.h"
#include "pictures/views/XVImageView.h"
#include "pictures/views/XVZoomSlider.h"
#include "platform/messages/Messages.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"
#include "ui/XVResource.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <filesystem>

using namespace editorforms;

namespace {

// The size the controls are laid out for. The constructor computes its rectangles from these
// numbers, so the centre is 1000 - 240 - 250 = 510 wide; alignment and anchors adapt the layout
// when the screen gets another size.
constexpr int kWidth = 1000, kHeight = 660;
constexpr int kLeftWidth = 240, kRightWidth = 250;
constexpr int kToolHeight = 46, kBottomHeight = 74;
constexpr int32_t kHelpContext = 4;
// The design thumbnail waits until the designer has not painted for this long.
constexpr int kThumbnailDelayMs = 250;
constexpr int kQualityLevels = 5;

// Holds the replaceable text editor shared by all screens of this kind. Being a local static, it
// exists from the first call on, whichever caller comes first. While the function is empty,
// EditPictureOrLabel uses DialogLabelEditor.
TLabelTextEditor& LabelEditor() {
    static TLabelTextEditor editor;
    return editor;
}

// The photo-book editor's text dialog with the fonts of the photo books ("PBFonts.dat");
// without that list the dialog keeps the field's font.
bool DialogLabelEditor(QWidget* parent, TLabelDef* label) {
    TFontAttrList fonts;
    try {
        fonts.LoadFromStream(ResourceManager().GetResourceStream("PBFonts.dat"));
    } catch (const std::exception& e) {
        WriteReport(std::string("FrmSetupProducts.TFrameSetupProducts.EditLabel: ") + e.what());
        // Drops whatever a failed load has already read, so the dialog gets an empty list and not
        // half of one.
        fonts.Clear();
    }
    return EditLabelWithDialog(parent->window(), *label, &fonts);
}

// Gives the configured pictures folder only while it exists as a directory; an empty setting or a
// folder that has gone leads to the user's standard one. The error_code form keeps an unreachable
// path from throwing here.
std::string PicturesFolder() {
    std::string folder;
    if (TUVOApp* app = GetApp(); app && app->Configuration) folder = app->Configuration->Values("MyPicturesPath");
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) folder = GetMyPicturesFolder();
    return folder;
}

// Makes one of the 36 wide icon buttons of the tool bar. The tag is what tells the buttons apart
// later: they share one click handler, which passes it to PictureButtonClick.
TXVButton* PictureButton(QWidget* parent, const char* name, const std::string& hint, const char* icon, int x,
                         int tag) {
    TXVButton* button = Button(parent, name, hint, "repeat", QPoint(x, 5), 36);
    button->SetIndivImageID(icon);
    SetControlHint(button, hint);
    SetControlTag(button, tag);
    return button;
}

std::string Price(float value) {
    std::string text;
    FormatPrice(true, false, text, value);
    return text;
}

}  // namespace

// Replaces the text editor for every instance of the screen, because the function is shared.
// Passing an empty function brings the dialog back.
void SetProductLabelEditor(TLabelTextEditor editor) { LabelEditor() = std::move(editor); }

// The base class handles the change first, so the callback sees the tree already on the new node.
// Changes made while the tree reports itself busy are not passed on.
void TProductsTree::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    TUVOSHellTreeView::currentChanged(current, previous);
    if (!IsBusy() && OnFolderChanged) OnFolderChanged();
}

// Builds all controls and wires their handlers; Qt's parent ownership frees them with the screen.
// No cart row is made here: the list is filled when WM_FrameActivate arrives. The two calls at the
// end need the designer, the buttons and the menu actions, so they must stay last.
TFrameSetupProducts::TFrameSetupProducts(QWidget* parent) : TFrame(parent) {
    setObjectName("FrameSetupProducts");
    SetFormClassName(this, "TFrameSetupProducts");
    HelpContext = kHelpContext;
    resize(kWidth, kHeight);
    EnableAlignment(this);
    maskPainter_ = new TProductMaskPainter(this);
    if (TUVOApp* app = GetApp(); app && app->Settings) {
        const std::string language = app->Settings->Value(AppIni::LanguageCode);
        if (!language.empty()) maskPainter_->Locale = QLocale(QString::fromStdString(language));
    }
    // Single shot, and started anew by each paint, so it fires once after the last one. It only
    // posts a message: the rendering then runs inside WndProc, where an exception is caught and
    // logged instead of escaping from a Qt slot.
    thumbTimer_ = new QTimer(this);
    thumbTimer_->setSingleShot(true);
    thumbTimer_->setInterval(kThumbnailDelayMs);
    QObject::connect(thumbTimer_, &QTimer::timeout, this,
                     [this] { platform::messages::PostMessage(Handle(), WM_ProductsThumbnail); });

    // --- Left: tree, thumbnails, zoom slider, "Bild übernehmen".
    LeftPanel = Panel(this, "LeftPanel", "ContentBox", QRect(0, 0, kLeftWidth, kHeight));
    SetAlign(LeftPanel, TAlign::alLeft);
    EnableAlignment(LeftPanel);
    MyPicturesTabButton = Button(LeftPanel, "MyPicturesTabButton", ResString(311730, "Meine Bilder"), "standard",
                                 QPoint(6, 6), 112);
    MyComputerTabButton = Button(LeftPanel, "MyComputerTabButton", ResString(311731, "Arbeitsplatz"), "standard",
                                 QPoint(122, 6), 112);
    for (TXVButton* tab : {MyPicturesTabButton, MyComputerTabButton}) tab->SetTabGroup(1);
    MyPicturesTabButton->OnClick = [this](TXVButton*) {
        const std::string folder = PicturesFolder();
        // Once the tree is attached to the application's tree server the root must be changed
        // there, otherwise on the tree itself. A failure is logged and the folder is still
        // selected afterwards, since SelectFolder stands outside the try block.
        try {
            if (TUVOApp* app = GetApp(); app && treeAttached_)
                app->GetTreeViewServer()->SetRoot(folder);
            else
                TreeView->SetRoot(folder);
        } catch (const std::exception& e) {
            WriteReport(std::string("FrmSetupProducts.TFrameSetupProducts.MyPicturesTabButtonClick: ") + e.what());
        }
        SelectFolder(folder);
        MyPicturesTabButton->SetDown(true);
    };
    MyComputerTabButton->OnClick = [this](TXVButton*) {
        try {
            if (TUVOApp* app = GetApp(); app && treeAttached_)
                app->GetTreeViewServer()->ShowMyComputer();
            else
                TreeView->SetRoot("rfDesktop");
        } catch (const std::exception& e) {
            WriteReport(std::string("FrmSetupProducts.TFrameSetupProducts.MyComputerTabButtonClick: ") + e.what());
        }
        MyComputerTabButton->SetDown(true);
    };
    TreeView = new TProductsTree(LeftPanel);
    TreeView->setObjectName("TreeView");
    TreeView->SetObjectTypes(otFolders);
    SetControlBounds(TreeView, QRect(6, 42, kLeftWidth - 12, 200));
    SetAnchors(TreeView, {true, true, true, false});
    TreePopupMenu = new QMenu(this);
    QAction* treeRefresh = TreePopupMenu->addAction(QString::fromStdString(ResString(316106, "A&ktualisieren")));
    treeRefresh->setShortcut(QKeySequence(Qt::Key_F5));
    QObject::connect(treeRefresh, &QAction::triggered, this, [this] {
        try {
            if (TShellTreeNode* first = TreeView->TopNode()) TreeView->RefreshNode(first);
        } catch (const std::exception& e) {
            WriteReport(std::string("FrmSetupProducts.TFrameSetupProducts.RefreshTree: ") + e.what());
        }
    });
    TreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(TreeView, &QWidget::customContextMenuRequested, this,
                     [this](const QPoint& pos) { TreePopupMenu->popup(TreeView->mapToGlobal(pos)); });
    TreeView->OnFolderChanged = [this] {
        if (TUVOApp* app = GetApp()) app->ApplyExtTypes(ThumbImageView, false);
        // The folder can also change from code, as through SelectFolder, while the screen is
        // hidden. The focus moves to the thumbnails only when the user can see them.
        if (isVisible()) ThumbImageView->setFocus();
    };

    ThumbImageView = new TXVImageView(LeftPanel);
    ThumbImageView->setObjectName("ThumbImageView");
    ThumbImageView->SetStyle("Standard");
    SetControlBounds(ThumbImageView, QRect(6, 248, kLeftWidth - 12, kHeight - 248 - 76));
    SetAnchors(ThumbImageView, {true, true, true, true});
    ThumbImageView->SetMultiSelect(true);
    ThumbImageView->SetShowHint(true);
    ThumbImageView->SetDragMode(TViewDragMode::Automatic);
    ThumbImageView->SetImageArrangement(2);
    XVZoomSlider1 = new TXVZoomSlider(LeftPanel);
    XVZoomSlider1->setObjectName("XVZoomSlider1");
    XVZoomSlider1->SetStyle("slider");
    XVZoomSlider1->SetButtonStyle("slider_knob");
    SetControlBounds(XVZoomSlider1, QRect(6, kHeight - 72, kLeftWidth - 12, 24));
    SetAnchors(XVZoomSlider1, {true, false, true, true});
    XVZoomSlider1->SetImageViewer(ThumbImageView);
    SetupImageView(ThumbImageView, XVZoomSlider1, 0);
    if (const TUVOApp* app = GetApp())
        app->ApplyZoomSliderSetting(XVZoomSlider1);
    AddImageButton = Button(LeftPanel, "AddImageButton", ResString(316107, "Bild übernehmen"), "standard",
                            QPoint(6, kHeight - 44), kLeftWidth - 12);
    SetAnchors(AddImageButton, {true, false, true, true});
    AddImageButton->OnClick = [this](TXVButton*) { AddPicturesToDesign(false); };
    LinkImageViewToTree(TreeView, ThumbImageView);

    ThumbPopupMenu = new QMenu(this);
    TakePictureAction = ThumbPopupMenu->addAction(QString::fromStdString(ResString(316108, "&Bild übernehmen")));
    QObject::connect(TakePictureAction, &QAction::triggered, this, [this] { AddPicturesToDesign(false); });
    RefreshAction = ThumbPopupMenu->addAction(QString::fromStdString(ResString(316109, "Aktualisieren")));
    RefreshAction->setShortcut(QKeySequence(Qt::Key_F5));
    QObject::connect(RefreshAction, &QAction::triggered, this, [this] { ThumbImageView->StartScan(false); });
    ThumbPopupMenu->addSeparator();
    PreviewAction = ThumbPopupMenu->addAction(QString::fromStdString(ResString(316110, "&Vorschau anzeigen")));
    PreviewAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    QObject::connect(PreviewAction, &QAction::triggered, this, [this] {
        if (TUVOApp* app = GetApp()) app->PreviewFromView(nullptr, ThumbImageView, true);
    });
    ThumbImageView->SetPopupMenu(ThumbPopupMenu);
    ThumbImageView->OnSelectionChanged = [this](TImageView*) {
        UpdateAddPictureControls();
        if (TUVOApp* app = GetApp()) app->UpdatePreviewFromView(nullptr, ThumbImageView, false);
    };
    ThumbImageView->OnClick = [this](TImageView*) { UpdateAddPictureControls(); };
    ThumbImageView->OnImageDblClick = [this](TImageView*, TImageInfo* item) {
        if (item) AddPicturesToDesign(false);
    };
    // Lets eventFilter see the mouse presses of the view, where Alt with the left button opens the
    // preview.
    ThumbImageView->installEventFilter(this);

    // --- Right: the order list, cart file buttons, the total, "Bestellen".
    RightPanel = Panel(this, "RightPanel", "ContentBox", QRect(kWidth - kRightWidth, 0, kRightWidth, kHeight));
    SetAlign(RightPanel, TAlign::alRight);
    EnableAlignment(RightPanel);
    OrderTitle = Label(RightPanel, "OrderTitle", ResString(316111, "Ihre Produkte:"),
                       QRect(8, 10, kRightWidth - 16, 18), "bold");
    OrderScrollBox = new TScrollBox(RightPanel);
    OrderScrollBox->setObjectName("OrderScrollBox");
    OrderScrollBox->setFrameShape(QFrame::NoFrame);
    OrderScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    OrderScrollBox->setWidgetResizable(true);
    // Made without a parent, since setWidget below hands the container to the scroll box, which
    // then owns it. The order rows are its direct children, and Rows and FreeRows find them by
    // walking that child list.
    auto* rows = new QWidget;
    rows->setObjectName("OrderRows");
    EnableAlignment(rows);
    OrderScrollBox->setWidget(rows);
    SetControlBounds(OrderScrollBox, QRect(4, 32, kRightWidth - 8, kHeight - 32 - 170));
    SetAnchors(OrderScrollBox, {true, true, true, true});
    OrderScrollBox->viewport()->installEventFilter(this);
    LoadCartButton = Button(RightPanel, "LoadCartButton", ResString(316112, "Warenkorb laden"), "standard",
                            QPoint(6, kHeight - 164), kRightWidth - 12);
    SaveCartButton = Button(RightPanel, "SaveCartButton", ResString(316113, "Warenkorb speichern"), "standard",
                            QPoint(6, kHeight - 126), kRightWidth - 12);
    SetAnchors(LoadCartButton, {true, false, true, true});
    SetAnchors(SaveCartButton, {true, false, true, true});
    LoadCartButton->OnClick = [this](TXVButton*) { LoadCart(); };
    SaveCartButton->OnClick = [this](TXVButton*) {
        TUVOApp* app = GetApp();
        if (!app) return;
        app->SaveCartAs();
        // Saving may have created the first cart file, or the user may have cancelled, so the load
        // button follows what the cart reports afterwards.
        if (app->Cart) LoadCartButton->setEnabled(app->Cart->HasCartFile());
    };
    SumLabel = Label(RightPanel, "SumLabel", ResString(316114, "Summe:"), QRect(8, kHeight - 82, 80, 20), "bold");
    PriceLabel =
        Label(RightPanel, "PriceLabel", "€ 0,00", QRect(90, kHeight - 82, kRightWidth - 98, 20), "PriceBold");
    SetAnchors(SumLabel, {true, false, false, true});
    SetAnchors(PriceLabel, {true, false, true, true});
    CartButton = Button(RightPanel, "CartButton", ResString(316115, "Bestellen"), "standard",
                        QPoint(6, kHeight - 50), kRightWidth - 12);
    SetAnchors(CartButton, {true, false, true, true});
    CartButton->OnClick = [](TXVButton*) { AppNavigation().Navigate(pages::OrderMain, "Main"); };

    // --- Centre: picture buttons and quality, the designer, variants, quantity.
    CenterPanel = Panel(this, "CenterPanel", "", QRect(kLeftWidth, 0, kWidth - kLeftWidth - kRightWidth, kHeight));
    SetAlign(CenterPanel, TAlign::alClient);
    EnableAlignment(CenterPanel);
    const int centerWidth = kWidth - kLeftWidth - kRightWidth;
    ToolPanel = Panel(CenterPanel, "ToolPanel", "", QRect(0, 0, centerWidth, kToolHeight));
    SetAlign(ToolPanel, TAlign::alTop);
    UpButton = PictureButton(ToolPanel, "UpButton", ResString(316116, "Bild nach oben verschieben"), "ArrowUp", 6, 1);
    LeftButton =
        PictureButton(ToolPanel, "LeftButton", ResString(316117, "Bild nach links verschieben"), "ArrowLeft", 44, 2);
    RightButton =
        PictureButton(ToolPanel, "RightButton", ResString(316118, "Bild nach rechts verschieben"), "ArrowRight", 82, 3);
    DownButton =
        PictureButton(ToolPanel, "DownButton", ResString(316119, "Bild nach unten verschieben"), "ArrowDown", 120, 4);
    ZoomInButton = PictureButton(ToolPanel, "ZoomInButton", ResString(316120, "Vergrößern"), "Plus", 166, 5);
    ZoomOutButton = PictureButton(ToolPanel, "ZoomOutButton", ResString(316121, "Verkleinern"), "Minus", 204, 6);
    ResetButton = Button(ToolPanel, "ResetButton", ResString(316122, "Zurücksetzen"), "standard", QPoint(248, 8), 100);
    SetControlTag(ResetButton, 7);
    EditButton =
        Button(ToolPanel, "EditButton", ResString(311702, "Bild bearbeiten"), "standard", QPoint(352, 8), 110);
    // These seven buttons share one handler and are told apart by their tags: 1 to 4 move the
    // picture, 5 and 6 zoom it, 7 resets it. EditButton has a handler of its own because it also
    // serves text fields.
    for (TXVButton* button :
         {UpButton, LeftButton, RightButton, DownButton, ZoomInButton, ZoomOutButton, ResetButton})
        button->OnClick = [this](TXVButton* sender) { PictureButtonClick(GetControlTag(sender)); };
    EditButton->OnClick = [this](TXVButton*) { EditPictureOrLabel(); };
    QualityImage = new TXVImage(ToolPanel);
    QualityImage->setObjectName("QualityImage");
    QualityImage->SetResourceID("Quality/Disabled.png");
    SetControlBounds(QualityImage, QRect(centerWidth - 40, 7, 32, 32));
    SetAnchors(QualityImage, {false, true, true, false});
    SetControlHint(QualityImage, ResString(316123, "Druckqualität des gewählten Bildes"));

    BottomPanel = Panel(CenterPanel, "BottomPanel", "", QRect(0, kHeight - kBottomHeight, centerWidth, kBottomHeight));
    SetAlign(BottomPanel, TAlign::alBottom);
    ParamPanel = Panel(BottomPanel, "ParamPanel", "Spacer", QRect(6, 4, 250, 30));
    ParamLabel = Label(ParamPanel, "ParamLabel", "", QRect(0, 6, 64, 18));
    ParamLabel->SetTransparent(true);
    ParamCombo = new TXVComboBox(ParamPanel);
    ParamCombo->setObjectName("ParamCombo");
    SetControlBounds(ParamCombo, QRect(66, 3, 180, 24));
    // The combo at index i carries the tag i + 2, which is the level that follows it in the chain.
    // The combo of level 1 has index 0 and tag 2, the same number ParamLevel passes on as level +
    // 1.
    SetControlTag(ParamCombo, 2);
    QObject::connect(ParamCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
                     [this](int) { ParamComboChange(ParamCombo); });
    ParamPanel->hide();
    // The three lists run in step: one index names the panel, label and combo of the same level.
    // Their first entries are the members made here, which BuildParamCombos hides but never
    // deletes, because further panels copy their style and position from them.
    paramPanels_ = {ParamPanel};
    paramLabels_ = {ParamLabel};
    paramCombos_ = {ParamCombo};
    QuantityTitle = Label(BottomPanel, "QuantityTitle", ResString(316100, "Anzahl:"), QRect(6, 44, 60, 20));
    QuantityCombo = new TXVComboBox(BottomPanel);
    QuantityCombo->setObjectName("QuantityCombo");
    QuantityCombo->setEditable(true);
    // Typed numbers are not added to the list, so index i keeps meaning the quantity i + 1.
    // ParamLevel relies on this when it selects a quantity by its index.
    QuantityCombo->setInsertPolicy(QComboBox::NoInsert);
    for (int i = 1; i <= 9; ++i) QuantityCombo->addItem(QString::number(i));
    QuantityCombo->setEditText("1");
    SetControlBounds(QuantityCombo, QRect(68, 40, 56, 26));
    // In an editable combo the keys go to the inner line edit, so the filter has to sit there and
    // not on the combo.
    QuantityCombo->lineEdit()->installEventFilter(this);
    // In an editable combo this signal comes for typed text and for a picked entry alike, so one
    // handler covers both. It comes for changes made by code too, which is why settingQuantity_ is
    // set around those.
    QObject::connect(QuantityCombo, &QComboBox::editTextChanged, this, [this] { QuantityChanged(); });
    AddProductButton = Button(BottomPanel, "AddProductButton", ResString(316124, " Weiteres Produkt"), "standard",
                              QPoint(centerWidth - 250, 38), 140);
    DeleteButton = Button(BottomPanel, "DeleteButton", ResString(316125, "Löschen"), "standard",
                          QPoint(centerWidth - 106, 38), 100);
    SetAnchors(AddProductButton, {false, true, true, false});
    SetAnchors(DeleteButton, {false, true, true, false});
    AddProductButton->OnClick = [this](TXVButton*) {
        if (currentGroup_) AppNavigation().Navigate(pages::Browse, currentGroup_->File);
    };
    DeleteButton->OnClick = [this](TXVButton*) { DeleteButtonClick(); };

    DesignScroller = new TScrollBox(CenterPanel);
    DesignScroller->setObjectName("DesignScroller");
    DesignScroller->setFrameShape(QFrame::NoFrame);
    DesignScroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SetControlBounds(DesignScroller, QRect(0, kToolHeight, centerWidth, kHeight - kToolHeight - kBottomHeight));
    SetAlign(DesignScroller, TAlign::alClient);
    auto* design = new QWidget;
    design->setObjectName("DesignContent");
    design->resize(centerWidth, 400);
    DesignScroller->setWidget(design);
    // The content keeps the size FitDesignerHeight gives it. If the scroll box resized it to the
    // viewport, a design taller than the viewport could not be scrolled.
    DesignScroller->setWidgetResizable(false);
    ProductDesigner = new class TProductDesigner(design);
    ProductDesigner->setObjectName("ProductDesigner");
    // Only the starting value: ParamLevel sets it again for each new design, and
    // AddPicturesToDesign switches it off for a moment during a drop.
    ProductDesigner->AlwaysSelectPicture = true;
    ProductDesigner->PictureArea_CanSelect = true;
    ProductDesigner->PictureArea_Color = 15263976;
    ProductDesigner->PictureArea_EmptyText = ResString(316126, "Ihr Bild");
    ProductDesigner->LabelArea_CanEdit = true;
    ProductDesigner->LabelArea_CanSelect = true;
    ProductDesigner->LabelArea_EmptyText = ResString(316127, "Ihr Text");
    ProductDesigner->SetGridDistance(10);
    ProductDesigner->SetPaintGrid(false);
    QFont font("Arial");
    font.setPixelSize(11);
    ProductDesigner->setFont(font);
    ProductDesigner->OnChange = [this](QObject*) { DesignerChange(); };
    ProductDesigner->OnSelect = [this](QObject*) { SelectionFeedback(); };
    ProductDesigner->OnDblClick = [this](QObject*) { EditPictureOrLabel(); };
    // The true tells AddPicturesToDesign that the area under the mouse has already taken the first
    // picture of the selection.
    ProductDesigner->OnDragDrop = [this](QObject*, TDragObject*, int, int) { AddPicturesToDesign(true); };
    ProductDesigner->OnPaintEx = [this](QObject* sender) { DesignerPaintEx(sender); };
    DesignScroller->viewport()->installEventFilter(this);

    LinkToResources(this);
    // Without a design and an active row these two calls switch off the picture buttons, the
    // quality icon and the add button, so the screen starts in the same state as after
    // SetActiveRow(nullptr).
    SelectionFeedback();
    UpdateAddPictureControls();
}

// Takes the screen out of everything that can still call it before its parts go. The timer stops,
// the tree leaves the server and the callbacks that capture this are cleared first; only then are
// the rows freed and the design released, so that neither step comes back through OnChange or
// OnPaintEx.
TFrameSetupProducts::~TFrameSetupProducts() {
    thumbTimer_->stop();
    if (TUVOApp* app = GetApp()) {
        if (app->TreeViewServer) app->TreeViewServer->Detach(TreeView);
        app->OnCartChanged = nullptr;
    }
    ProductDesigner->OnPaintEx = nullptr;
    ProductDesigner->OnChange = nullptr;
    activeRow_ = nullptr;
    FreeRows();
    ProductDesigner->SetPageDef(nullptr);
    // Cleared only while it still names this screen. Another instance may have registered itself
    // meanwhile and must stay reachable.
    if (ProductOrderInfo().ProductsScreen == Handle()) ProductOrderInfo().ProductsScreen = 0;
}

// ---- messages ---------------------------------------------------------------------------------

intptr_t TFrameSetupProducts::WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // All messages of the screen run inside this try block. A handler that throws is logged and
    // answers 0, which for WM_FrameCanLeave is the answer that lets the screen be left.
    try {
        switch (message) {
            case WM_DeleteCartItem:
                // The message carries the item's id and not a pointer, so an item deleted since
                // the message was posted is noticed by the lookup.
                return DeleteItemMessage(int64_t(lParam));
            case WM_FrameActivate:
                return Activate(wParam);
            case WM_FrameCanLeave:
                return CanLeave(wParam == 1);
            case WM_FrameSelectItem:
                // wParam is the handle of a row; 0 asks for the last row of the list.
                MakeRowActive(platform::WindowHandle(wParam));
                return 0;
            case WM_FrameDeactivate:
                // With the timer stopped no new thumbnail message is posted. One already waiting
                // does no harm, since ThumbnailRefresh returns when the designer has no design.
                thumbTimer_->stop();
                ProductDesigner->SetPageDef(nullptr);
                return 0;
            case WM_ProductsRebuildList:
                currentGroup_ = ProductOrderInfo().Product;
                RebuildOrderList(false);
                return 0;
            case WM_ProductsSaveCart:
                if (TUVOApp* app = GetApp()) app->SaveCartSilently();
                return 0;
            case WM_ProductRowChanged:
                // wParam carries the control that caused the change and lParam the level to fill,
                // counted from 1.
                ParamLevel(reinterpret_cast<QWidget*>(wParam), int(lParam));
                return 0;
            case WM_ProductsThumbnail:
                ThumbnailRefresh();
                return 0;
            case WM_ProductsShowGroupPage:
                // Posted by the activation, it may come while the page switch that activated the
                // screen still runs (a refused cart mix's box, the folder tree moving here): it waits
                // for the switch's end, when the screen is the current one.
                if (AppNavigation().ShowingFrame.data() == this) {
                    platform::messages::PostMessage(Handle(), WM_ProductsShowGroupPage);
                    return 0;
                }
                // Still nothing of the group to design: its product page offers the products.
                if (AppNavigation().CurrentFrame.data() == this && Rows().empty()) AddProductIfEmpty();
                return 0;
            default:
                break;
        }
    } catch (const std::exception& e) {
        WriteReport(std::string("FrmSetupProducts.TFrameSetupProducts.WndProc: ") + e.what());
        return 0;
    }
    return TFrame::WndProc(message, wParam, lParam);
}

// Mode 1 empties the list, mode 4 only scans the picture folder again and keeps rows and
// selection, and any other mode rebuilds the list for the current group, mode 3 with the quiet
// flag set. All modes then attach the folder tree and bring the tabs and prices up to date.
intptr_t TFrameSetupProducts::Activate(uintptr_t mode) {
    TUVOApp* app = GetApp();
    if (app) app->OnCartChanged = [this] { UpdatePriceLabel(); };
    leaveInfoPending_ = false;
    if (mode == 1) {
        // Hidden while the rows are freed, so the list is not laid out and painted in between.
        // SetActiveRow(nullptr) comes before FreeRows so that the designer lets go of the design
        // and currentItem_ is cleared while the rows still exist.
        OrderScrollBox->hide();
        SetActiveRow(nullptr);
        FreeRows();
        OrderScrollBox->show();
    } else if (mode == 4) {
        if (app) app->ApplyExtTypes(ThumbImageView, false);
        ThumbImageView->StartScan(true);
    } else {
        if (app) app->ApplyExtTypes(ThumbImageView, true);
        SetActiveRow(nullptr);
        TProductOrderInfo& info = ProductOrderInfo();
        TProductItem* node = nullptr;
        // The stored id may name a variant deep in the tree. The loop climbs to the node without a
        // parent, because the order list and the product page work with the top group.
        if (app && app->Products && app->Products->FindById(info.ProductId, node) && node) {
            while (node->Parent) node = node->Parent;
            info.Product = node;
        }
        currentGroup_ = info.Product;
        RebuildOrderList(mode == 3);
        if (Rows().empty() && currentGroup_ && !currentGroup_->File.empty())
            platform::messages::PostMessage(Handle(), WM_ProductsShowGroupPage);
        // AddOrderRow clears the pending item as soon as it has made that item's row. One that is
        // still set here but already has a row is selected now.
        if (TProductCartItemData* pending = CurrentProductCartItem())
            if (TCartRowControl* row = pending->GetRowFrame())
                platform::messages::PostMessage(Handle(), WM_FrameSelectItem, row->GetHandle());
    }
    if (app) {
        app->AttachFolderTree(TreeView, true);
        // From now on the two tab buttons and SetTabs go through the application's tree server and
        // no longer to the tree directly.
        treeAttached_ = true;
    }
    SetTabs();
    UpdatePriceLabel();
    return 0;
}

// Sets both tabs from the root the server really shows, so exactly one is down whoever changed the
// root. Before the tree is attached there is no shared root to ask, and the buttons stay as they
// are.
void TFrameSetupProducts::SetTabs() {
    TUVOApp* app = GetApp();
    if (!app || !treeAttached_) return;
    const bool desktop = app->GetTreeViewServer()->IsDesktopRoot();
    MyComputerTabButton->SetDown(desktop);
    MyPicturesTabButton->SetDown(!desktop);
}

void TFrameSetupProducts::Open(int32_t pageId, const std::vector<std::string>& arguments) {
    (void)pageId;
    (void)arguments;
    // A first visit without a folder shows the user's pictures.
    if (ThumbImageView->Folder().empty()) SelectFolder(PicturesFolder());
}

void TFrameSetupProducts::SelectFolder(const std::string& path) {
    try {
        // A picture named for the product (a "-F" list) opens its folder.
        std::error_code ec;
        // For a file such as "/photos/a.jpg" the folder is "/photos". A path that does not exist
        // is no regular file, so it is passed on unchanged.
        const std::string folder =
            std::filesystem::is_regular_file(path, ec) ? std::filesystem::path(path).parent_path().string() : path;
        if (ThumbImageView->Folder() != folder) ThumbImageView->SetFolder(folder);
        TreeView->SetPath(folder);
    } catch (...) {
        // A folder the tree cannot show is ignored.
    }
}

// Answers 0 when the screen may be left and 1 when it must stay. Two questions can hold it: the
// one about empty picture places, asked in mode 1 only, and the application's own about saving the
// cart. When the program closes neither is asked.
intptr_t TFrameSetupProducts::CanLeave(bool closing) {
    TUVOApp* app = GetApp();
    if (!app) return 0;
    // Without settings the check for incomplete products is on.
    const int mode = app->Settings ? app->Settings->GetEmptyProductsMode() : 1;
    TCartItemData* incomplete = nullptr;
    if (mode == 1 && !closing && app->Cart && app->Cart->FindIncompleteItem(currentGroup_, incomplete) &&
        incomplete) {
        // Comes before the question, so the user sees the product in question behind the message
        // box.
        ShowIncompleteItem(incomplete);
        const std::string text =
            ResString(316128,
                      "Bei mindestens einem ausgewählten Produkt sind noch ein oder mehrere Platzhalter für Bilder "
                      "leer. Bitte füllen Sie diese, bevor Sie die Bestellung tätigen.") +
            " " +
            ResString(316129,
                      "Eventuell vorhandene weitere Produkte finden Sie in der Liste, indem sie die rechte "
                      "Bildlaufleiste verwenden.<p>Wollen Sie dennoch fortfahren?");
        int answer = 0;
        if (app->MessageBoxCallback)
            answer = app->MessageBoxCallback(ResString(316130, "Informationen"), text, 0, 0,
                                             {TAppMsgDlgBtn::bYes, TAppMsgDlgBtn::bNo}, 440, 320, 0, false);
        // Only the answer 6, Yes, goes on. When there is no message box the answer remains 0, so
        // the screen stays.
        if (answer != 6) return 1;
    }
    // The order matters: with closing set, the save question is never reached.
    if (closing || app->QuerySaveCartOnLeave()) {
        if (leaveInfoPending_) {
            // Reset before the box opens, so leaving again while the box is up does not show it a
            // second time. The text says the goods can be ordered, hence it needs a cart that is
            // neither empty nor incomplete.
            leaveInfoPending_ = false;
            if (app->Cart && !app->Cart->IsEmpty() && !app->Cart->HasIncompleteItems(nullptr) &&
                app->MessageBoxCallback)
                app->MessageBoxCallback(app->Title,
                                        ResString(316131,
                                                  "Ihre Abzüge bzw. Produkte befinden sich im Warenkorb. Von dort "
                                                  "können Sie diese weiterbearbeiten oder bestellen."),
                                        0, 2, {TAppMsgDlgBtn::bOK}, 340, 270, 0, false);
        }
        return 0;
    }
    return 1;
}

// Deletes one cart item and answers 1 only when that has happened. An unknown id, a missing cart
// or a refused question all give 0 and change nothing.
intptr_t TFrameSetupProducts::DeleteItemMessage(int64_t itemId) {
    TUVOApp* app = GetApp();
    if (!app || !app->Cart) return 0;
    // The item the message names must still be in the cart: a second click may have deleted it already.
    TCartItemData* item = app->Cart->FindItemById(itemId);
    if (!item) return 0;
    if (!productservices::ConfirmCartItemDeletion()) return 0;
    // Another message may have freed it while the question was up.
    item = app->Cart->FindItemById(itemId);
    if (!item) return 0;
    // Has to come before the deletion: the designer shows the item's design and currentItem_
    // points at the item, and neither may outlast it.
    SetActiveRow(nullptr);
    productservices::DeleteCartItem(itemId);
    // The handle 0 makes the last remaining row active; with an empty list it leaves the designer
    // empty. Being posted, it runs only after this deletion has finished.
    platform::messages::PostMessage(Handle(), WM_FrameSelectItem, 0);
    if (QWidget* container = OrderScrollBox->widget()) Realign(container);
    CartChanged(nullptr);
    // The product page is offered only while this screen is the current one, so a late deletion
    // message cannot pull the user away from another page.
    if (AppNavigation().CurrentFrame.data() == this && Rows().empty()) AddProductIfEmpty();
    return 1;
}

// ---- the order list ---------------------------------------------------------------------------

std::vector<TFrameItemProducts*> TFrameSetupProducts::Rows() const {
    std::vector<TFrameItemProducts*> rows;
    if (QWidget* container = OrderScrollBox->widget())
        for (QObject* child : container->children())
            if (auto* row = dynamic_cast<TFrameItemProducts*>(child); row && row->Item()) rows.push_back(row);
    // The child list is no guide to the visual order, as raising a widget moves it within the
    // list. Sorting by the top edge makes rows.back() the lowest row, which MakeRowActive(0)
    // relies on.
    std::sort(rows.begin(), rows.end(), [](const QWidget* a, const QWidget* b) { return a->y() < b->y(); });
    return rows;
}

// Looks a handle up among the living rows. Posted messages carry handles instead of pointers, so
// one that names a freed row simply finds nothing here.
TFrameItemProducts* TFrameSetupProducts::FindRow(platform::WindowHandle handle) const {
    for (TFrameItemProducts* row : Rows())
        if (row->Handle() == handle) return row;
    return nullptr;
}

// Frees all rows, also those without an item, which Rows leaves out. The QPointer entries turn
// null if freeing one row takes another with it, and deleting null does nothing.
void TFrameSetupProducts::FreeRows() {
    QWidget* container = OrderScrollBox->widget();
    if (!container) return;
    // A freed row leaves the container's child list: the list is walked as it was.
    std::vector<QPointer<TFrameItemProducts>> rows;
    for (QObject* child : container->children())
        if (auto* row = dynamic_cast<TFrameItemProducts*>(child)) rows.emplace_back(row);
    for (const QPointer<TFrameItemProducts>& row : rows) delete row.data();
}

// Builds the rows of currentGroup_ through AddOrderRow, which the service calls for an item. The
// height limit is computed afterwards and given to the rows that now exist.
void TFrameSetupProducts::RebuildOrderList(bool quiet) {
    productservices::BuildOrderList(OrderScrollBox, currentGroup_, quiet,
                                    [this](int kind, TCartItemData* item, bool isFirst, bool isLast) -> QWidget* {
                                        return AddOrderRow(kind, item, isFirst, isLast);
                                    });
    OrderListResize();
}

// Makes the row for one cart item, appends it to the list and decides whether it is to be
// selected. An item that is no product gets no row and the answer is null, which callers have to
// expect.
TFrameItemProducts* TFrameSetupProducts::AddOrderRow(int kind, TCartItemData* item, bool isFirst, bool isLast) {
    (void)kind;
    (void)isLast;
    auto* product = dynamic_cast<TProductCartItemData*>(item);
    if (!product) return nullptr;
    // Registers this screen as the one the rows and the delete button send their messages to; the
    // destructor takes the entry back.
    ProductOrderInfo().ProductsScreen = Handle();
    TakePictureAction->setEnabled(true);
    // A row made while a photo book is handed over would take its place: the hand-over is cleared.
    PhotoBookData().BookFile.clear();
    QWidget* container = OrderScrollBox->widget();
    auto* row = new TFrameItemProducts(container, product, rowHeightLimit_, ProductDesigner);
    // Read at the time of the call and not captured, so the row reaches whichever screen is
    // registered then.
    row->RowScreen = [] { return ProductOrderInfo().ProductsScreen; };
    row->RenderThumbnail = [this, product] {
        // The designer may meanwhile show another product, and its picture must not end up as this
        // item's thumbnail.
        if (ProductDesigner->GetPageDef() != product->GetPageDef()) return;
        // Rendering can paint the designer, which calls DesignerPaintEx. The flag keeps that paint
        // from starting the timer again; otherwise each thumbnail would cause the next one without
        // end. It is also reset when the rendering throws, or later paints would never refresh the
        // thumbnail.
        rendering_ = true;
        try {
            productservices::RenderDesignerThumbnail(product->Preview, ProductDesigner);
        } catch (...) {
            rendering_ = false;
            throw;
        }
        rendering_ = false;
    };
    // Kept as a value for the handler below: the message is posted, and a handle whose row has
    // gone is dropped by MakeRowActive.
    const platform::WindowHandle rowHandle = row->Handle();
    row->OnSelect = [this, rowHandle](TFrameItemProducts*) {
        platform::messages::PostMessage(Handle(), WM_FrameSelectItem, rowHandle);
    };
    InitRowFrame(row);
    TFormConfig::ApplyFormConfig(row, 0);
    AppendToScrollBox(OrderScrollBox, row, true);
    row->ItemChanged(nullptr, itemchange::Whole);
    // A reference to the shared entry, so setting it to null uses the request up for good. If the
    // third of four products is pending, rows one and two post nothing, row three is selected and
    // clears the entry, and row four is not the first and posts nothing. Without a pending item
    // the first row is selected.
    TProductCartItemData*& pending = CurrentProductCartItem();
    if (pending && pending == product) {
        platform::messages::PostMessage(Handle(), WM_FrameSelectItem, rowHandle);
        pending = nullptr;
    } else if (!pending && isFirst) {
        platform::messages::PostMessage(Handle(), WM_FrameSelectItem, rowHandle);
    }
    productservices::CartChanged(nullptr);
    return row;
}

// Makes one row the active one and marks the others inactive. A handle that no longer fits a row
// changes nothing, whereas 0 with an empty list goes on with a null row and so clears the
// designer.
void TFrameSetupProducts::MakeRowActive(platform::WindowHandle rowHandle) {
    const std::vector<TFrameItemProducts*> rows = Rows();
    TFrameItemProducts* row = nullptr;
    if (rowHandle == 0) {
        if (!rows.empty()) row = rows.back();
    } else {
        // The row the message names; it may be gone since it was posted.
        row = FindRow(rowHandle);
        if (!row) return;
    }
    if (row) {
        for (TFrameItemProducts* other : rows)
            if (other != row) other->SetInactive(true);
        row->SetInactive(false);
    }
    SetActiveRow(row);
    if (row) ScrollRowIntoView(row);
    UpdateAddPictureControls();
}

// The one place where activeRow_ and currentItem_ are set to a row, and they must change together.
// Both are set before the row is refreshed, because ParamLevel works on currentItem_. With null
// the timer stops, the designer gives up its design and the variant combos disappear.
void TFrameSetupProducts::SetActiveRow(TFrameItemProducts* row) {
    activeRow_ = row;
    currentItem_ = row ? row->Item() : nullptr;
    if (row) {
        row->ItemChanged(nullptr, itemchange::Whole);
    } else {
        thumbTimer_->stop();
        ProductDesigner->SetPageDef(nullptr);
        BuildParamCombos(0);
    }
    SelectionFeedback();
}

void TFrameSetupProducts::ScrollRowIntoView(TFrameItemProducts* row) {
    if (row) OrderScrollBox->ensureWidgetVisible(row, 0, 0);
}

void TFrameSetupProducts::ShowIncompleteItem(TCartItemData* item) {
    if (!item || !item->GetRowFrame()) return;
    // Sent and not posted, so the row is already active when CanLeave opens its question. The row
    // is then looked up again by its handle, since handling the message could have changed the
    // list.
    platform::messages::SendMessage(Handle(), WM_FrameSelectItem, item->GetRowFrame()->GetHandle());
    if (TFrameItemProducts* row = FindRow(item->GetRowFrame()->GetHandle())) ScrollRowIntoView(row);
}

// Adds a product through the application, which calls back for the row. Returns the new cart item,
// or null when no row was made. The callback writes to local variables by reference, so it is
// usable only during this call.
TProductCartItemData* TFrameSetupProducts::AddProduct(TProductItem* product) {
    TUVOApp* app = GetApp();
    if (!app || !product) return nullptr;
    if (ProductOrderInfo().Product) currentGroup_ = ProductOrderInfo().Product;
    TProductCartItemData* added = nullptr;
    TFrameItemProducts* made = nullptr;
    app->AddProductToCart(
        product,
        [this, &added, &made](QWidget*, int kind, TCartItemData* item, QWidget*& row, bool isFirst, bool isLast) {
            made = AddOrderRow(kind, item, isFirst, isLast);
            row = made;
            if (made) added = made->Item();
        },
        this);
    // Selects the new row wherever it stands in the list; AddOrderRow posts this by itself only
    // for a pending item or a first row.
    if (made) platform::messages::PostMessage(Handle(), WM_FrameSelectItem, made->Handle());
    OrderListResize();
    return added;
}

void TFrameSetupProducts::AddProductIfEmpty() {
    AppNavigation().Navigate(pages::Browse, currentGroup_ ? currentGroup_->File : std::string());
}

void TFrameSetupProducts::OrderListResize() {
    const int h = OrderScrollBox->viewport()->height();
    // The limit is 400, but never more than the visible height, and four fifths of that height
    // once this is more. Height 300 gives max(300, 240) = 300, height 450 gives max(400, 360) =
    // 400 and height 600 gives max(400, 480) = 480.
    rowHeightLimit_ = std::max(std::min(400, h), h * 4 / 5);
    for (TFrameItemProducts* row : Rows()) row->SetMaxHeight(rowHeightLimit_);
}

// Reports a change of the cart and names the row to refresh, or null for none. The callback holds
// a guarded pointer, so it does nothing if the row has been freed before it runs.
void TFrameSetupProducts::CartChanged(TFrameItemProducts* row) {
    QPointer<TFrameItemProducts> guard(row);
    productservices::CartChanged([guard] {
        if (guard) guard->RefreshProc();
    });
}

void TFrameSetupProducts::UpdatePriceLabel() {
    TUVOApp* app = GetApp();
    if (!app) return;
    // The prices are computed first; the total and the active row's price below read the result.
    app->UpdateCartPrices(true);
    PriceLabel->SetCaption(Price(app->Cart ? app->Cart->GetTotalPrice() : 0.0f));
    if (TFrameItemProducts* row = activeRow_.data()) row->PriceLabel->SetCaption(Price(row->Item()->GetTotalPrice()));
}

void TFrameSetupProducts::LoadCart() {
    TUVOApp* app = GetApp();
    if (!app) return;
    app->OpenCart();
    // When no cart has been loaded the list and the active row stay as they were.
    if (!app->Cart || !app->Cart->Loaded) return;
    SetActiveRow(nullptr);
    currentItem_ = nullptr;
    const bool any =
        productservices::BuildOrderList(OrderScrollBox, currentGroup_, false,
                                        [this](int kind, TCartItemData* item, bool first, bool last) -> QWidget* {
                                            return AddOrderRow(kind, item, first, last);
                                        });
    OrderListResize();
    // The loaded cart may have nothing of the current group; the browse page then opens without a
    // group.
    if (!any) AppNavigation().Navigate(pages::Browse);
}

// ---- parameter levels -------------------------------------------------------------------------

int TFrameSetupProducts::ParamLevelCount() const {
    int n = 0;
    // The first panel stays in the list even when hidden, so the size of the list would give 1
    // where there is no level at all. isVisibleTo asks for the panel's own state and counts
    // correctly also while the whole screen is hidden.
    for (TXVPanel* panel : paramPanels_) n += panel->isVisibleTo(BottomPanel) ? 1 : 0;
    return n;
}

TXVComboBox* TFrameSetupProducts::ParamComboAt(int index) const {
    return index >= 0 && index < int(paramCombos_.size()) ? paramCombos_[size_t(index)] : nullptr;
}

TXVLabel* TFrameSetupProducts::ParamLabelAt(int index) const {
    return index >= 0 && index < int(paramLabels_.size()) ? paramLabels_[size_t(index)] : nullptr;
}

// Brings the number of variant panels to count by deleting from the end or adding to the right.
// Deleting a panel takes its label and combo along as its children, so the three lists are
// shortened together. At least one entry always remains; for a count of 0 it is only hidden.
void TFrameSetupProducts::BuildParamCombos(int count) {
    count = std::max(count, 0);
    while (int(paramPanels_.size()) > std::max(count, 1)) {
        delete paramPanels_.back();
        paramPanels_.pop_back();
        paramLabels_.pop_back();
        paramCombos_.pop_back();
    }
    if (count == 0) {
        ParamPanel->hide();
        return;
    }
    ParamPanel->show();
    while (int(paramPanels_.size()) < count) {
        // Each new panel stands 6 to the right of the last one and has its size. With the first at
        // 6 and 250 wide, the second starts at 6 + 250 + 6 = 262 and the third at 518.
        TXVPanel* previous = paramPanels_.back();
        auto* panel = Panel(BottomPanel, "", "Spacer",
                            QRect(previous->x() + previous->width() + 6, previous->y(), previous->width(),
                                  previous->height()));
        // The list has not grown yet, so the second panel is named "ParamPanel1". Label and combo
        // take the same number and must therefore be named before the push_back calls below.
        panel->setObjectName(QString("ParamPanel%1").arg(paramPanels_.size()));
        QWidget::setTabOrder(previous, panel);
        auto* label = static_cast<TXVLabel*>(CloneControl(ParamLabel, panel));
        label->setObjectName(QString("ParamLabel%1").arg(paramPanels_.size()));
        label->SetTransparent(ParamLabel->Transparent());
        auto* combo = new TXVComboBox(panel);
        combo->setObjectName(QString("ParamCombo%1").arg(paramPanels_.size()));
        combo->SetStyle(ParamCombo->Style());
        combo->setGeometry(ParamCombo->geometry());
        combo->setEditable(ParamCombo->isEditable());
        combo->setFont(ParamCombo->font());
        SetControlTag(combo, GetControlTag(paramCombos_.back()) + 1);
        QObject::connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this,
                         [this, combo](int) { ParamComboChange(combo); });
        // A widget added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        panel->show();
        paramPanels_.push_back(panel);
        paramLabels_.push_back(label);
        paramCombos_.push_back(combo);
    }
}

// One step in the chain that fills the variant combos. While level is below the product's own
// level it fills that level's combo and asks the row for the next one; at the product's level it
// finishes with height and quantity. A product on level 3 gets two combos: the calls with 1 and 2
// fill them, the call with 3 ends the chain.
void TFrameSetupProducts::ParamLevel(QWidget* control, int level) {
    (void)control;
    TProductCartItemData* item = currentItem_;
    if (!item) return;
    TProductItem* product = item->GetProductItem();
    TPageDef* design = item->GetPageDef();
    // Text fields can be selected (and written) only when the designer does not insist on pictures.
    bool hasLabels = false;
    if (design)
        for (const auto& print : design->Prints) hasLabels |= print->Labels.Count() > 0;
    // Changed only when another design comes, and before the designer takes it, so the rule is
    // already in force when the design is set. Further steps for the same design leave it alone.
    if (ProductDesigner->GetPageDef() != design) ProductDesigner->AlwaysSelectPicture = !hasLabels;
    productservices::SetDesignerPageDef(ProductDesigner, design);
    if (!product) return;
    BuildParamCombos(product->Level - 1);
    if (level < product->Level) {
        // Climbs from the product to its ancestor on the wanted level, whose children are the
        // choices of this combo. For a product on level 3, level 1 finds the top group, and the
        // combo at index 0 lists the nodes of level 2.
        TProductItem* node = product;
        while (node && node->Level > level) node = node->Parent;
        if (!node || level - 1 < 0 || level - 1 >= int(paramCombos_.size())) return;
        paramLabels_[size_t(level - 1)]->SetCaption(node->SubgroupName + ":");
        TXVComboBox* combo = paramCombos_[size_t(level - 1)];
        TProductNameList names;
        int selected = -1;
        if (node->Children) selected = node->Children->FillNamesSelectItem(names, product);
        // Clearing, adding and selecting entries all raise currentIndexChanged. Without the flag
        // ParamComboChange would take them for the user's choice and change the product in the
        // middle of the filling.
        fillingCombos_ = true;
        combo->clear();
        // The entry carries the product node's address as a number, which ParamComboChange turns
        // back into a pointer. The nodes must therefore live as long as the entries.
        for (const TProductNameEntry& entry : names)
            combo->addItem(QString::fromStdString(entry.Name),
                           QVariant::fromValue(reinterpret_cast<quintptr>(entry.Item)));
        combo->setCurrentIndex(selected);
        fillingCombos_ = false;
        if (TFrameItemProducts* row = activeRow_.data()) row->ItemChanged(combo, level + 1);
        return;
    }
    // The chain has ended: the designer takes the design's height, the quantity shows.
    maskPainter_->ApplyColourVariant(product, design);
    FitDesignerHeight();
    if (TFrameItemProducts* row = activeRow_.data()) row->ItemChanged(nullptr, itemchange::Quantity);
    const int quantity = item->Lines.empty() ? 1 : item->Lines[0].Quantity;
    // Keeps QuantityChanged from treating this display as input. The quantities 1 to 9 are
    // selected by index, so 4 becomes index 3; others, such as 12 or 0, have no entry and are
    // written as text.
    settingQuantity_ = true;
    if (quantity > QuantityCombo->count() || quantity < 1)
        QuantityCombo->setEditText(QString::number(quantity));
    else
        QuantityCombo->setCurrentIndex(quantity - 1);
    settingQuantity_ = false;
}

// Gives the designer the full width of the viewport and a height in the design's proportions,
// measured for 20 less in width. With a viewport of 510 and a design of 200 by 100 the height is
// 100 * 490 / 200 = 245, and the content is 245 + 15 + 10 = 270 high. Without a design the height
// is 0.
void TFrameSetupProducts::FitDesignerHeight() {
    QWidget* content = DesignScroller->widget();
    const int width = DesignScroller->viewport()->width();
    TPageDef* page = ProductDesigner->GetPageDef();
    int height = 0;
    if (page && page->GetClientWidth() > 0) {
        // The design as wide as the scroller: its height in the same measure.
        height = int(std::nearbyint(page->GetClientHeight() * (width - 20) / page->GetClientWidth()));
    }
    content->resize(width, height + 15 + 10);
    ProductDesigner->setGeometry(0, 10, width, height);
}

void TFrameSetupProducts::ParamComboChange(QComboBox* combo) {
    // Leaves out changes made while ParamLevel fills the combos, a cleared selection (index -1)
    // and a state without an active item.
    if (fillingCombos_ || !combo || combo->currentIndex() < 0 || !currentItem_) return;
    auto* node = reinterpret_cast<TProductItem*>(combo->currentData().value<quintptr>());
    if (!node) return;
    // A guarded copy: exchanging the product runs service code, and the row might be gone by the
    // time the callback or CartChanged uses it.
    QPointer<TFrameItemProducts> row = activeRow_;
    // After the exchange the callback starts the chain again at level 1, because a new choice can
    // change the number and content of all later combos.
    productservices::SetCartItemProduct(
        combo, currentItem_, ProductDesigner,
        [row](QComboBox* sender) {
            if (row) row->ItemChanged(sender, 1);
        },
        node);
    CartChanged(row.data());
}

// ---- the designer -----------------------------------------------------------------------------

void TFrameSetupProducts::DesignerPaintEx(QObject* sender) {
    if (!currentItem_) return;
    maskPainter_->Paint(sender, currentItem_->GetProductItem(), ProductDesigner->GetPageDef());
    // One refresh waits for a quiet moment; painting again only moves it on.
    if (!rendering_) thumbTimer_->start();
}

void TFrameSetupProducts::ThumbnailRefresh() {
    TProductCartItemData* item = currentItem_;
    // The message may arrive after another row has become active or the design has been released.
    // Only when the designer still shows the current item's design does the picture belong to that
    // item.
    if (!item || ProductDesigner->GetPageDef() != item->GetPageDef() || !ProductDesigner->GetPageDef()) return;
    rendering_ = true;
    try {
        productservices::RenderDesignerThumbnail(item->Preview, ProductDesigner);
    } catch (...) {
        rendering_ = false;
        throw;
    }
    rendering_ = false;
    // Only the thumbnail is refreshed; a whole refresh would run through the variant levels again.
    if (TFrameItemProducts* row = activeRow_.data()) row->ItemChanged(nullptr, itemchange::Thumbnail);
}

void TFrameSetupProducts::DesignerChange() {
    if (TUVOApp* app = GetApp()) app->ClosePicturePreview();
    SelectionFeedback();
    productservices::CartChanged(nullptr);
}

// Brings the picture buttons and the quality icon in line with the designer's selection. It has to
// be called after whatever changes the selection, the photo or the design. Without a design the
// designer's questions are skipped and all buttons go off.
void TFrameSetupProducts::SelectionFeedback() {
    TProductDesigner* d = ProductDesigner;
    const bool page = d->GetPageDef() != nullptr;
    UpButton->setEnabled(page && d->CanMovePhotoUp());
    LeftButton->setEnabled(page && d->CanMovePhotoLeft());
    RightButton->setEnabled(page && d->CanMovePhotoRight());
    DownButton->setEnabled(page && d->CanMovePhotoDown());
    ZoomInButton->setEnabled(page && d->CanZoomPhotoIn());
    ZoomOutButton->setEnabled(page && d->CanZoomPhotoOut());
    QObject* selected = page ? d->SelectedArea() : nullptr;
    auto* picture = dynamic_cast<TPictureArea*>(selected);
    TProductItem* product = currentItem_ ? currentItem_->GetProductItem() : nullptr;
    bool rated = false;
    // The quality needs the size of the product and its resolution. If one of them is missing the
    // picture counts as not rated, and resetting and editing are off as well.
    if (picture && picture->HasPhoto() && product && product->GetFormatWidth() > 0 && product->GetFormatHeight() > 0 &&
        product->GetDotsPerMM() > 0) {
        TPictureDef* def = picture->GetGraphicDef();
        const TPhotoDef& photo = *def->Photo;
        const double elemW = def->GetClientWidth(), elemH = def->GetClientHeight();
        if (elemW > 0 && elemH > 0 && GetApp()) {
            // The printed size of the whole photo, including what reaches beyond its area. With a
            // format width of 200, an area 400 wide and a photo laid out 600 wide this is 200 /
            // 400 * 600 = 300.
            const auto printW = int64_t(std::nearbyint(product->GetFormatWidth() / elemW * photo.GetClientWidth()));
            const auto printH = int64_t(std::nearbyint(product->GetFormatHeight() / elemH * photo.GetClientHeight()));
            const int32_t q = GetApp()->GetPictureQuality(printW, printH, product->GetDotsPerMM(), photo.PixelWidth,
                                                          photo.PixelHeight, kQualityLevels);
            // The icons are numbered the other way round: with five levels, a result of 0 shows
            // "4.png" and a result of 4 shows "0.png".
            QualityImage->SetResourceID("Quality/" + std::to_string(4 - q) + ".png");
            rated = true;
        }
    }
    if (rated) {
        ResetButton->setEnabled(true);
        EditButton->setEnabled(true);
    } else {
        QualityImage->SetResourceID("Quality/Disabled.png");
        ResetButton->setEnabled(false);
        // Without a rated picture the button still serves a selected text field, since
        // EditPictureOrLabel handles both.
        EditButton->setEnabled(dynamic_cast<TLabelArea*>(selected) != nullptr);
    }
}

// Applies one tool button to the selected picture. Moves go in steps of 5, with y growing
// downwards, so up is -5. The two zoom factors undo each other: 1.1 * (1 / 1.1) is 1 apart from
// rounding. An unknown tag returns at once without reporting a change.
void TFrameSetupProducts::PictureButtonClick(int tag) {
    auto* picture = dynamic_cast<TPictureArea*>(ProductDesigner->SelectedArea());
    if (!picture || !picture->HasPhoto()) return;
    switch (tag) {
        case 1: ProductDesigner->MovePhoto(0, -5); break;
        case 2: ProductDesigner->MovePhoto(-5, 0); break;
        case 3: ProductDesigner->MovePhoto(5, 0); break;
        case 4: ProductDesigner->MovePhoto(0, 5); break;
        case 5: ProductDesigner->ZoomPhoto(1.1); break;
        case 6: ProductDesigner->ZoomPhoto(1 / 1.1); break;
        // Sets the photo again from its original file with the default alignment only; nothing of
        // the current offset or zoom goes into the new source.
        case 7: {
            TPhotoDef& photo = *picture->GetGraphicDef()->Photo;
            TPhotoDef::TPhotoSource source;
            source.FileName = photo.OriginalFileName;
            source.OriginalFileName = photo.OriginalFileName;
            source.PosAlign = paOutsideDefault;
            photo.SetPhoto(source);
            break;
        }
        default: return;
    }
    SelectionFeedback();
    CartChanged(nullptr);
}

// Opens the editor that fits the selection: text for a text field, the picture editor for an area
// with a photo. The cart is told of a change only when the editor reports that it was accepted.
void TFrameSetupProducts::EditPictureOrLabel() {
    QObject* selected = ProductDesigner->SelectedArea();
    if (auto* label = dynamic_cast<TLabelArea*>(selected)) {
        TLabelDef* def = label->GetLabelDef();
        if (!def) return;
        const TLabelTextEditor& editor = LabelEditor();
        // A function set by SetProductLabelEditor takes the place of the dialog; both answer true
        // when the text was taken.
        const bool taken = editor ? editor(this, def) : DialogLabelEditor(this, def);
        if (taken) {
            def->TextChanged();
            CartChanged(nullptr);
        }
        return;
    }
    auto* picture = dynamic_cast<TPictureArea*>(selected);
    if (!picture || !picture->HasPhoto()) return;
    TPhotoDef* photo = picture->GetGraphicDef()->Photo.get();
    // Copied before editing, because the editor works on the photo itself and may change the name
    // there. The view needs the old name to renew the right thumbnail.
    const std::string original = photo->OriginalFileName;
    if (EditPhotoDefPicture(photo, 0, ThumbImageView, EditorPagesAll, 1)) {
        ThumbImageView->InvalidateFile(original);
        SelectionFeedback();
        CartChanged(nullptr);
    }
}

void TFrameSetupProducts::AddPicturesToDesign(bool fromDrop) {
    // The menu action doubles as the switch for taking pictures at all; button, double click and
    // drop go by it too.
    if (!TakePictureAction->isEnabled()) return;
    std::vector<std::string> names;
    for (TImageInfo* info : ThumbImageView->Selection()) names.push_back(info->FileName());
    // Without an active row there is nothing to fill. The test for an empty list is also what
    // allows the drop branch to remove the first name.
    if (!activeRow_ || names.empty()) return;
    const bool always = ProductDesigner->AlwaysSelectPicture;
    if (fromDrop) {
        // The picture area took the first one already; the rest go to the empty areas from the first
        // print on, with no area picked as the selection meanwhile.
        names.erase(names.begin());
        ProductDesigner->AlwaysSelectPicture = false;
        ProductDesigner->SetSelected(nullptr);
    }
    // The rule changed for the drop is restored on both ways out. If a failed insertion left it
    // off, it would stay off until another design is loaded.
    try {
        productservices::InsertPicturesIntoDesigner(names, ProductDesigner, !fromDrop);
    } catch (...) {
        ProductDesigner->AlwaysSelectPicture = always;
        throw;
    }
    ProductDesigner->AlwaysSelectPicture = always;
    ProductDesigner->update();
    SelectionFeedback();
    CartChanged(nullptr);
}

void TFrameSetupProducts::UpdateAddPictureControls() {
    const bool selected = ThumbImageView->Selection().Count() > 0;
    PreviewAction->setEnabled(selected);
    // Taking a picture needs all three: an active row, the action switched on and at least one
    // selected thumbnail. It has to be worked out again when one of them changes, hence the calls
    // from the selection handlers and MakeRowActive.
    AddImageButton->setEnabled(activeRow_ && TakePictureAction->isEnabled() && selected);
}

// ---- quantity and deletion --------------------------------------------------------------------

void TFrameSetupProducts::QuantityChanged() {
    if (settingQuantity_ || !currentItem_ || currentItem_->Lines.empty()) return;
    const QString text = QuantityCombo->currentText();
    bool ok = false;
    int32_t q = text.toInt(&ok);
    // Empty text or anything else that is no number counts as 0.
    if (!ok) q = 0;
    const int32_t old = currentItem_->Lines[0].Quantity;
    // The group's maximum counts the cart without this item's old quantity.
    currentItem_->Lines[0].Quantity = 0;
    if (TUVOApp* app = GetApp(); app && app->Cart) app->Cart->UpdateProductTotals();
    CheckMaxQuantity(q, currentGroup_, false, false, old);
    currentItem_->Lines[0].Quantity = q;
    // The field is rewritten when it does not read like the quantity taken: "07" becomes "7", an
    // empty field "0", and a number changed by the check shows its new value. The flag keeps this
    // from calling the handler again.
    if (text != QString::number(q)) {
        settingQuantity_ = true;
        QuantityCombo->setEditText(QString::number(q));
        settingQuantity_ = false;
    }
    CartChanged(activeRow_.data());
}

void TFrameSetupProducts::DeleteButtonClick() {
    if (!currentItem_) return;
    // Posted, so the button's click has ended before the item and its row are freed. The id goes
    // along instead of the pointer, and without a registered screen the message comes to this one.
    platform::messages::PostMessage(ProductOrderInfo().ProductsScreen ? ProductOrderInfo().ProductsScreen : Handle(),
                                    WM_DeleteCartItem, Handle(), intptr_t(currentItem_->GetItemId()));
}

// ---- events -----------------------------------------------------------------------------------

void TFrameSetupProducts::resizeEvent(QResizeEvent* event) {
    TFrame::resizeEvent(event);
    OrderListResize();
    FitDesignerHeight();
}

bool TFrameSetupProducts::eventFilter(QObject* watched, QEvent* event) {
    try {
        if (watched == QuantityCombo->lineEdit() && event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Pasted text is let through whole; QuantityChanged then turns it into a number.
            if (key->matches(QKeySequence::Paste)) return false;
            const QString text = key->text();
            // Keys without printable text, such as Backspace or the arrows, skip the digit check
            // and reach the field.
            if (!text.isEmpty() && text[0].isPrint()) {
                char16_t c = text[0].unicode();
                FilterDigitKey(c);
                QLineEdit* edit = QuantityCombo->lineEdit();
                // Selected text is replaced by the typed character, so only the rest counts
                // towards the limit of two. With "12" in the field a further digit is refused, but
                // when "12" is selected the rest is 0 and the digit is taken.
                const int outside = edit->text().size() - edit->selectedText().size();
                LimitKeyToLength(c, 2, outside);
                if (c == 0) return true;
            }
        } else if (watched == ThumbImageView && event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && mouse->modifiers() == Qt::AltModifier)
                if (TUVOApp* app = GetApp()) app->PreviewFromView(nullptr, ThumbImageView, true);
        } else if (watched == OrderScrollBox->viewport() && event->type() == QEvent::Resize) {
            // The viewport also changes its size when the scroll bar comes or goes, without a
            // resize of the screen itself.
            OrderListResize();
        } else if (watched == DesignScroller->viewport() && event->type() == QEvent::Resize) {
            FitDesignerHeight();
        }
    } catch (const std::exception& e) {
        // Exceptions must not travel out of an event filter into Qt's event loop. After the report
        // the event goes on to the base class as usual.
        WriteReport(std::string("FrmSetupProducts.TFrameSetupProducts.EventFilter: ") + e.what());
    }
    return TFrame::eventFilter(watched, event);
}
