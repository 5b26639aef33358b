/*
 * Runs a screen that turns pictures into print orders: a folder tree and thumbnail grid on one
 * side, a list of print rows on the other, and a panel that changes every print at once. The
 * constructor builds and wires the controls, and WndProc hands activation to Activate, which
 * settles the product group, the formats and the prices before ListCartRows fills the list.
 * Buttons, menus, double clicks and drops all end in adding calls that are handed RowProc, and
 * these come back to AddRow for the row frames. Handlers share group_, treeAttached_, lastFolder_
 * and dragging_, so the product group must be known before rows are made. Cart changes return
 * through the callback set in Activate, which refreshes the total and the price hints.
 */
#include "ordering/screens/prints/FrameSetupPrints.h"

#include "app/AppUtils.h"
#include "app/Application.h"
#include "app/Commands.h"
#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/ResStrings.h"
#include "ordering/cart/Cart.h"
#include "ordering/cart/CartItems.h"
#include "ordering/cart/OrderGlobals.h"
#include "ordering/screens/ScreenSupport.h"
#include "ordering/screens/prints/FrameItemPrints.h"
#include "ordering/screens/prints/PrintsScreenServices.h"
#include "pictures/dragdrop/DragObjects.h"
#include "pictures/views/ImageViewTreeLink.h"
#include "pictures/views/XVImageView.h"
#include "pictures/views/XVZoomSlider.h"
#include "platform/messages/Messages.h"
#include "ui/ControlListView.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"

#include <QAction>
#include <QCollator>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSplitter>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <unordered_map>

namespace msg = platform::messages;

namespace {

// Design size from which the constructor works out its bounds. The picture side is 795 - 432 - 12
// = 351 wide and starts at 4, so it ends at 355; the cart side starts at 795 - 432 - 4 = 359,
// which leaves a gap of 4 between them.
constexpr int kWidth = 795, kHeight = 483;
constexpr int kCartWidth = 432;
constexpr int kAllHeight = 170;
constexpr int kMaxQuantity = kMaxPrintQuantity;
// Used both as the length given to the quantity edit and as the limit for typed keys, so the two
// stay in step.
constexpr int kQuantityDigits = 3;
constexpr const char* Unit = "FrmSetupPrints.TFrameSetupPrints.";

std::string Text(int id, const char* german) { return screens::Text(id, german); }

// Runs an event handler: what it raises is recorded with its place and shown,
// and never leaves the event.
template <class F>
void Guard(const char* method, F&& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        // The recorded place is Unit plus the method name, for example
        // "FrmSetupPrints.TFrameSetupPrints.ApplyButtonClick". The name is passed as plain text,
        // so renaming a handler means changing it at the Guard call too.
        TUVOError error;
        ExceptionToError(e, std::string(Unit) + method, error);
        TPrintsScreenServices& services = PrintsScreenServices();
        services.ShowMessageBox(services.Title(), e.what(), 0, 2, {TAppMsgDlgBtn::bOK}, 340, 270);
    }
}

// A folder's pictures as the file system lists them come in no order a person sees: they
// go into the cart in the order the grid shows them when it shows that folder, and the
// rest (all of them for another folder, or pictures the grid's scan has not reached)
// after them by name, as a person reads names.
void PutInGridOrder(std::vector<std::string>& files, const std::string& folder, const TImageView& grid,
                    const std::string& gridFolder) {
    namespace fs = std::filesystem;
    // Larger than any real grid index, so the plain comparison of InGrid puts pictures the grid
    // does not list behind those it does.
    constexpr size_t notShown = SIZE_MAX;
    std::unordered_map<std::string, size_t> shown;
    // Both paths are normalised as text, without touching the disk, so "a/./b" and "a/b" count as
    // the same folder. For another folder the map stays empty and every file is sorted by name.
    if (!gridFolder.empty() && fs::path(gridFolder).lexically_normal() == fs::path(folder).lexically_normal()) {
        const std::vector<std::string> names = grid.GetFileNames(true);
        // Keyed by the bare file name, because both lists are known to belong to the same folder
        // here. If a name came twice, emplace would keep its first position.
        for (size_t i = 0; i < names.size(); ++i)
            shown.emplace(fs::path(names[i]).filename().string(), i);
    }
    struct TKeyed {
        std::string File;
        QString Name;
        size_t InGrid;
    };
    std::vector<TKeyed> keyed;
    keyed.reserve(files.size());
    for (std::string& file : files) {
        // Taken before the path is moved into the entry below; after the move the string in files
        // must not be read until the list is refilled.
        const std::string name = fs::path(file).filename().string();
        const auto at = shown.find(name);
        keyed.push_back({std::move(file), QString::fromStdString(name), at == shown.end() ? notShown : at->second});
    }
    // Numeric mode compares runs of digits as numbers, so "img2" comes before "img10"; upper and
    // lower case are treated alike.
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // If the grid shows b.jpg, a.jpg and the folder lists c10.jpg, a.jpg, c2.jpg, b.jpg, the
    // result is b.jpg (0), a.jpg (1), then c2.jpg and c10.jpg by name. The stable sort keeps the
    // incoming order of names that compare equal.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const TKeyed& a, const TKeyed& b) {
        if (a.InGrid != b.InGrid)
            return a.InGrid < b.InGrid;
        // Names are compared just for pictures outside the grid. Two entries with the same grid
        // position count as equal, which keeps the ordering consistent for the sort.
        return a.InGrid == notShown && collator.compare(a.Name, b.Name) < 0;
    });
    files.clear();
    for (TKeyed& entry : keyed)
        files.push_back(std::move(entry.File));
}

// Reads a text made of digits alone. Nine digits at most keep the result within int32_t, since
// 999999999 is below 2147483647. After a false result value may hold a partial number ("12x"
// leaves 12), so callers must reset or ignore it.
bool DigitsValue(const std::string& text, int32_t& value) {
    if (text.empty() || text.size() > 9)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        // "407" builds up as 4, 40, 407.
        value = value * 10 + (c - '0');
    }
    return true;
}

// MakeButton takes just the top left corner, so the full bounds are set in a second step.
TXVButton* SizedButton(QWidget* parent, const char* name, const std::string& caption, const char* style,
                       const QRect& bounds) {
    TXVButton* button = screens::MakeButton(parent, name, caption, style, bounds.topLeft());
    SetControlBounds(button, bounds);
    return button;
}

// The row of a cart item as the cart sees it: freeing it frees the row once the
// events of the moment have run (a row may be freed from within its own click).
class TPrintRowControl : public TCartRowControl {
public:
    explicit TPrintRowControl(TFrameItemPrints* row) : row_(row) {}
    // Hiding comes first so that the row vanishes at once, although the object lives on until the
    // event loop deletes it. If the row is already gone, nothing is done.
    ~TPrintRowControl() override {
        if (row_) {
            row_->hide();
            row_->deleteLater();
        }
    }
    // A row that no longer exists gives 0 instead of a stale handle.
    platform::WindowHandle GetHandle() const override { return row_ ? row_->Handle() : 0; }

private:
    // The list is the row's parent and may destroy it before the cart item lets go of this object;
    // QPointer then turns null by itself.
    QPointer<TFrameItemPrints> row_;
};

}  // namespace

// The base class runs first, so the tree has dealt with the new node before OnFolderChanged asks
// for the selected path. Changes made while the tree is busy are not reported; the tree's popup
// menu catches up on them when it opens.
void TPrintsTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    TUVOSHellTreeView::currentChanged(current, previous);
    if (!IsBusy() && OnFolderChanged)
        OnFolderChanged();
}

// Builds everything at the design size and connects the handlers, but lists no prints and no
// formats: both depend on the catalogue and the cart and are filled in by Activate. The controls
// are Qt children of the screen and are destroyed with it.
TFrameSetupPrints::TFrameSetupPrints(QWidget* owner) : TFrame(owner), printsBase_(std::make_unique<TPrintsBase>()) {
    setObjectName("FrameSetupPrints");
    SetFormClassName(this, "TFrameSetupPrints");
    resize(kWidth, kHeight);
    EnableAlignment(this);

    MainPanel = screens::MakePanel(this, "MainPanel", "Background", QRect(0, 0, kWidth, kHeight));
    SetAlign(MainPanel, TAlign::alClient);
    EnableAlignment(MainPanel);

    // --- The pictures: the tree, the thumbnails, the zoom slider.
    const int selectionWidth = kWidth - kCartWidth - 12;
    SelectionContent = screens::MakePanel(MainPanel, "SelectionContent", "ContentBoxPicture",
                                          QRect(4, 4, selectionWidth, kHeight - 8));
    SetAnchors(SelectionContent, {true, true, true, true});
    EnableAlignment(SelectionContent);
    MyComputerTabButton = SizedButton(SelectionContent, "MyComputerTabButton", Text(414200, "Arbeitsplatz"), "Tab",
                                      QRect(0, 0, 110, 30));
    MyComputerTabButton->SetIndivImageID("MyComputer");
    MyPicturesTabButton = SizedButton(SelectionContent, "MyPicturesTabButton", Text(414201, "Meine Bilder"), "Tab",
                                      QRect(114, 0, 110, 30));
    MyPicturesTabButton->SetIndivImageID("MyPictures");
    for (TXVButton* tab : {MyComputerTabButton, MyPicturesTabButton})
        tab->SetTabGroup(1);
    MyComputerTabButton->OnClick = [this](TXVButton*) { Guard("MyComputerTabButtonClick", [&] { MyComputerTabButtonClick(); }); };
    MyPicturesTabButton->OnClick = [this](TXVButton*) { Guard("MyPicturesTabButtonClick", [&] { MyPicturesTabButtonClick(); }); };

    Splitter = new QSplitter(Qt::Horizontal, SelectionContent);
    Splitter->setObjectName("Splitter");
    Splitter->setChildrenCollapsible(false);
    // The height is 483 - 8 - 38 - 76 = 361, so the splitter ends at 399 and leaves room for the
    // buttons at 421 and the zoom slider at 425.
    SetControlBounds(Splitter, QRect(0, 38, selectionWidth - 20, kHeight - 8 - 38 - 76));
    SetAnchors(Splitter, {true, true, true, true});
    TreeView = new TPrintsTreeView(Splitter);
    TreeView->setObjectName("TreeView");
    TreeView->SetObjectTypes(otFolders);
    TreeView->AcceptFileDragObject = true;
    // No renaming in place on this screen.
    TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView->SetImgStdListView(nullptr);
    TreeView->OnFolderChanged = [this] { TreeViewChange(); };
    ThumbImageView = new TXVImageView(Splitter);
    ThumbImageView->setObjectName("ThumbImageView");
    ThumbImageView->SetStyle("Standard");
    ThumbImageView->SetMultiSelect(true);
    ThumbImageView->SetShowHint(true);
    ThumbImageView->SetDragMode(TViewDragMode::Automatic);
    // The tree becomes index 0 and the grid index 1; the stretch factors and sizes below go by
    // this order.
    Splitter->addWidget(TreeView);
    Splitter->addWidget(ThumbImageView);
    // With factor 0 for the tree and 1 for the grid, extra width goes to the thumbnails when the
    // window grows. The starting sizes asked for are 150 and 351 - 190 = 161.
    Splitter->setStretchFactor(0, 0);
    Splitter->setStretchFactor(1, 1);
    Splitter->setSizes({150, selectionWidth - 190});
    LinkImageViewToTree(TreeView, ThumbImageView);

    ZoomSlider = new TXVZoomSlider(SelectionContent);
    ZoomSlider->setObjectName("ZoomSlider");
    ZoomSlider->SetStyle("slider");
    ZoomSlider->SetButtonStyle("slider_knob");
    SetControlBounds(ZoomSlider, QRect(0, kHeight - 8 - 50, 160, 24));
    SetAnchors(ZoomSlider, {true, false, false, true});
    ZoomSlider->SetImageViewer(ThumbImageView);
    SetupImageView(ThumbImageView, ZoomSlider, 0);
    PrintsScreenServices().ApplyZoomSliderSetting(ZoomSlider);
    AddDirButton = SizedButton(SelectionContent, "AddDirButton", Text(414202, "Ordner in Warenkorb"), "Footer",
                               QRect(selectionWidth - 188, kHeight - 8 - 54, 160, 30));
    SetAnchors(AddDirButton, {false, false, true, true});
    AddImagesButton = SizedButton(SelectionContent, "AddImagesButton", Text(414203, "Auswahl in Warenkorb"), "Footer",
                                  QRect(selectionWidth - 356, kHeight - 8 - 54, 160, 30));
    SetAnchors(AddImagesButton, {false, false, true, true});
    // Starts hidden, yet its click handler and its enabled state are kept up like those of the
    // visible buttons.
    AddImagesButton->hide();

    // --- The order list.
    const int cartLeft = kWidth - kCartWidth - 4;
    CartContent = screens::MakePanel(MainPanel, "CartContent", "ContentBoxWF",
                                     QRect(cartLeft, 4, kCartWidth, kHeight - kAllHeight - 12));
    SetAnchors(CartContent, {false, true, true, true});
    EnableAlignment(CartContent);
    CartTitleLabel = screens::MakeLabel(CartContent, "CartTitleLabel", Text(414204, "Ihre Abzüge"), "TitleBar",
                                        QRect(0, 0, kCartWidth - 20, 20));
    OrderScrollBox = new TControlListView(CartContent);
    OrderScrollBox->setObjectName("OrderScrollBox");
    // Two rows of TFrameItemPrints::DesignWidth take 2 * 203 = 406, which fits the list's width of
    // 432 - 20 = 412. A wider row frame or a narrower cart panel has to respect this.
    OrderScrollBox->SetRowsPerLine(2);
    OrderScrollBox->SetEmptyControlHint(
        Text(414205, "Ziehen Sie Ihre Bilder hierher, um Abzüge zu bestellen."));
    SetControlBounds(OrderScrollBox, QRect(0, 24, kCartWidth - 20, kHeight - kAllHeight - 12 - 44));
    SetAnchors(OrderScrollBox, {true, true, true, true});
    // The list is the target, while this screen answers its drags in DragOver and DragDrop. The
    // destructor withdraws the registration.
    GetDragManager().RegisterTarget(OrderScrollBox, this);

    // --- Apply to all, index print, total, cart buttons.
    AllPanel = screens::MakePanel(MainPanel, "AllPanel", "CartSetup",
                                  QRect(cartLeft, kHeight - kAllHeight - 4, kCartWidth, kAllHeight));
    SetAnchors(AllPanel, {false, false, true, true});
    AllLabel = screens::MakeLabel(AllPanel, "AllLabel", Text(414206, "Alle Fotos anpassen:"), "bold",
                                  QRect(0, 0, 200, 16));
    QuantityLabel = screens::MakeLabel(AllPanel, "QuantityLabel", Text(414207, "Anzahl:"), "Standard",
                                       QRect(0, 24, 50, 16));
    ApplyQuantityEdit = screens::MakeEdit(AllPanel, "ApplyQuantityEdit", QRect(50, 20, 36, 22), kQuantityDigits);
    IncreaseButton = SizedButton(AllPanel, "IncreaseButton", "", "CartIconAlphaUpDown", QRect(88, 22, 15, 8));
    IncreaseButton->SetIndivImageID("Increase");
    // The tag is the step that UpDownButtonClick adds to the quantity: 1 here, -1 for the other
    // button.
    SetControlTag(IncreaseButton, 1);
    DecreaseButton = SizedButton(AllPanel, "DecreaseButton", "", "CartIconAlphaUpDown", QRect(88, 32, 15, 8));
    DecreaseButton->SetIndivImageID("Decrease");
    SetControlTag(DecreaseButton, -1);
    // The edit starts at "1", the lowest quantity. Its text is set before textChanged is
    // connected, so UpdateApplyUpDown does not run for it and the state is set by hand.
    DecreaseButton->setEnabled(false);
    FormatLabel = screens::MakeLabel(AllPanel, "FormatLabel", Text(414208, "Format:"), "Standard",
                                     QRect(114, 24, 50, 16));
    ApplyFormatCombo = screens::MakeCombo(AllPanel, "ApplyFormatCombo", QRect(164, 20, 120, 22));
    ApplyArchiveCheckBox = screens::MakeCheckBox(AllPanel, "ApplyArchiveCheckBox",
                                                 Text(414209, "Bilder im Online-Album speichern"),
                                                 QRect(0, 48, 250, 20));
    ApplyButton = SizedButton(AllPanel, "ApplyButton", Text(414210, "OK"), "standard", QRect(kCartWidth - 112, 16, 86, 30));
    ApplyButton->SetIndivImageID("ApplyToAll");
    IndexCaptionLabel = screens::MakeLabel(AllPanel, "IndexCaptionLabel", Text(414211, "Titel für Index-Abzug:"),
                                           "Standard", QRect(0, 76, 130, 16));
    IndexCaptionEdit = screens::MakeEdit(AllPanel, "IndexCaptionEdit", QRect(130, 72, 220, 22), 60);
    IndexCaptionInfoButton = SizedButton(AllPanel, "IndexCaptionInfoButton", "", "Info", QRect(356, 72, 22, 22));
    IndexCaptionInfoButton->SetIndivImageID("Info");
    PriceLabel = screens::MakeLabel(AllPanel, "PriceLabel", "", "bold", QRect(0, 98, kCartWidth - 20, 18));
    LoadCartButton = SizedButton(AllPanel, "LoadCartButton", Text(414212, "Laden"), "standard",
                                 QRect(kCartWidth - 290, 118, 80, 30));
    SaveCartButton = SizedButton(AllPanel, "SaveCartButton", Text(414213, "Speichern"), "standard",
                                 QRect(kCartWidth - 206, 118, 86, 30));
    CartButton = SizedButton(AllPanel, "CartButton", Text(414214, "Bestellen"), "standard",
                             QRect(kCartWidth - 116, 118, 96, 30));
    CartButton->SetIndivImageID("Cart");

    ApplyQuantityEdit->setText("1");
    // Sends the edit's key presses and its loss of focus through eventFilter, which refuses
    // unsuitable keys and fills an emptied edit.
    ApplyQuantityEdit->installEventFilter(this);
    IncreaseButton->OnClick = [this](TXVButton* sender) { Guard("UpDownButtonClick", [&] { UpDownButtonClick(sender); }); };
    DecreaseButton->OnClick = [this](TXVButton* sender) { Guard("UpDownButtonClick", [&] { UpDownButtonClick(sender); }); };
    // textChanged also fires for setText, so the buttons follow typing, the step buttons and the
    // reset after an apply alike.
    QObject::connect(ApplyQuantityEdit, &QLineEdit::textChanged, this, [this] { UpdateApplyUpDown(); });
    ApplyButton->OnClick = [this](TXVButton*) { Guard("ApplyButtonClick", [&] { ApplyButtonClick(); }); };
    // textEdited, unlike textChanged, does not fire for setText. When Activate fills in the stored
    // caption, it is therefore not written back and the cart is not reported as changed.
    QObject::connect(IndexCaptionEdit, &QLineEdit::textEdited, this,
                     [this] { Guard("IndexCaptionEditChange", [&] { IndexCaptionEditChange(); }); });
    IndexCaptionInfoButton->OnClick = [this](TXVButton*) { Guard("IndexCaptionInfoButtonClick", [&] { IndexCaptionInfoButtonClick(); }); };
    LoadCartButton->OnClick = [this](TXVButton*) { Guard("LoadCartButtonClick", [&] { LoadCartButtonClick(); }); };
    SaveCartButton->OnClick = [this](TXVButton*) { Guard("SaveCartButtonClick", [&] { SaveCartButtonClick(); }); };
    CartButton->OnClick = [this](TXVButton*) { Guard("CartButtonClick", [&] { CartButtonClick(); }); };

    // --- Actions, menus, shortcuts.
    auto action = [this](const std::string& caption, const QKeySequence& shortcut) {
        // The screen owns each action as its parent, whether or not it is put in a menu.
        auto* made = new QAction(QString::fromStdString(caption), this);
        if (!shortcut.isEmpty()) {
            // A shortcut works only once its action belongs to a widget, hence addAction. The
            // context limits it to times when the focus is on this screen or one of its children,
            // so the same keys stay free elsewhere.
            made->setShortcut(shortcut);
            made->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(made);
        }
        return made;
    };
    TreeViewRefresh = action(Text(414215, "A&ktualisieren"), QKeySequence(Qt::Key_F5));
    // Same caption as the tree's refresh but no shortcut: F5 belongs to the tree's action, and
    // this one rescans the grid from its menu.
    ThumbViewRefresh = action(Text(414215, "A&ktualisieren"), {});
    AddFolderAction = action(Text(414202, "Ordner in Warenkorb"), {});
    SelectAllAction = action(Text(414216, "Alle auswählen"), QKeySequence(Qt::CTRL | Qt::Key_A));
    AddSelectedAction = action(Text(414203, "Auswahl in Warenkorb"), {});
    AddImagesMenuItem = action(Text(414217, "&Bilder in Warenkorb"), {});
    ShowPreviewMenuItem = action(Text(414218, "&Vorschau anzeigen"), QKeySequence(Qt::CTRL | Qt::Key_V));
    QObject::connect(TreeViewRefresh, &QAction::triggered, this, [this] { TreeView->RefreshTree(); });
    QObject::connect(ThumbViewRefresh, &QAction::triggered, this, [this] { ThumbImageView->StartScan(true); });
    QObject::connect(AddFolderAction, &QAction::triggered, this,
                     [this] { Guard("AddFolderExecute", [&] { AddFolderExecute(false); }); });
    // In the tree's menu the folder is the one clicked on, which need not be the selected one.
    AddFolderMenuItem = action(Text(414202, "Ordner in Warenkorb"), {});
    QObject::connect(AddFolderMenuItem, &QAction::triggered, this,
                     [this] { Guard("AddFolderExecute", [&] { AddFolderExecute(true); }); });
    // The menu entry is a separate action because it calls AddFolderExecute with true, so its
    // enabled state has to be copied from AddFolderAction whenever that changes.
    QObject::connect(AddFolderAction, &QAction::changed, AddFolderMenuItem,
                     [this] { AddFolderMenuItem->setEnabled(AddFolderAction->isEnabled()); });
    QObject::connect(SelectAllAction, &QAction::triggered, this, [this] { ThumbImageView->SelectAll(); });
    QObject::connect(AddSelectedAction, &QAction::triggered, this,
                     [this] { Guard("AddSelectedActionExecute", [&] { AddSelectedActionExecute(); }); });
    QObject::connect(AddImagesMenuItem, &QAction::triggered, this,
                     [this] { Guard("AddImagesButtonClick", [&] { AddImagesButtonClick(); }); });
    QObject::connect(ShowPreviewMenuItem, &QAction::triggered, this, [this] { ShowPreviewMenuItemClick(); });
    AddDirButton->OnClick = [this](TXVButton*) { Guard("AddFolderExecute", [&] { AddFolderExecute(false); }); };
    AddImagesButton->OnClick = [this](TXVButton*) { Guard("AddSelectedActionExecute", [&] { AddSelectedActionExecute(); }); };

    ThumbPopupMenu = new QMenu(this);
    ThumbPopupMenu->setObjectName("ThumbPopupMenu");
    ThumbPopupMenu->addAction(AddImagesMenuItem);
    ThumbPopupMenu->addAction(ThumbViewRefresh);
    ThumbPopupMenu->addAction(SelectAllAction);
    ThumbPopupMenu->addSeparator();
    ThumbPopupMenu->addAction(ShowPreviewMenuItem);
    ThumbImageView->SetPopupMenu(ThumbPopupMenu);
    TreeViewPopupMenu = new QMenu(this);
    TreeViewPopupMenu->setObjectName("TreeViewPopupMenu");
    TreeViewPopupMenu->addAction(AddFolderMenuItem);
    TreeViewPopupMenu->addAction(TreeViewRefresh);
    TreeView->PopupMenu = TreeViewPopupMenu;
    // Compares the tree's path with the one TreeViewChange last recorded. If they differ, a change
    // went by unreported, and it is handled before the menu appears.
    QObject::connect(TreeViewPopupMenu, &QMenu::aboutToShow, this, [this] {
        if (TreeView->GetSelectedPath() != lastFolder_)
            TreeViewChange();
    });

    // --- Thumbnails.
    ThumbImageView->OnRefresh = [this](TImageView*) { ThumbImageViewRefresh(); };
    ThumbImageView->OnSelectionChanged = [this](TImageView*) { ThumbImageViewSelectionChanged(); };
    // The item just tells whether a picture was hit. What gets added is the grid's selection,
    // through the same path as the menu entry, and the preview closes afterwards.
    ThumbImageView->OnImageDblClick = [this](TImageView*, TImageInfo* item) {
        if (!item)
            return;
        Guard("ThumbImageViewDblClick", [&] {
            AddImagesButtonClick();
            PrintsScreenServices().ClosePicturePreview();
        });
    };
    // Rows are disabled from here until OnEndDrag, which calls DragEnded.
    ThumbImageView->OnStartDrag = [this](TImageView*) {
        ShellStartDrag();
        return false;
    };
    ThumbImageView->OnEndDrag = [this](TImageView*) { DragEnded(); };
    ThumbImageView->installEventFilter(this);
    // Run once by hand, since no selection event has come yet: with nothing selected it puts the
    // buttons and actions in their starting state.
    ThumbImageViewSelectionChanged();

    LinkToResources(this);
}

// The child controls still exist here, because Qt deletes them after this body has run. That is
// why OrderScrollBox and TreeView can still be named when they are taken out of the drag manager
// and the tree server.
TFrameSetupPrints::~TFrameSetupPrints() {
    if (DragManagerExists())
        GetDragManager().UnregisterTarget(OrderScrollBox);
    // The tree is attached in Activate, so a screen that was never activated has nothing to
    // detach.
    if (TTreeViewServer* server = treeAttached_ ? PrintsScreenServices().TreeViewServer() : nullptr)
        server->Detach(TreeView);
    // Cleared just when it still names this window; another screen may have entered its own handle
    // in the meantime.
    if (PrintOrderInfos().PrintsScreen == Handle())
        PrintOrderInfos().PrintsScreen = 0;
}

// Entry point for the application's messages. Those handled here end with their own result; all
// others go on to TFrame.
intptr_t TFrameSetupPrints::WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    try {
        switch (message) {
            case WM_FrameActivate:
                Activate(wParam);
                return 0;
            case WM_FrameCanLeave:
                // The condition covers the whole "or": the answer is 0 when wParam is 1, in which
                // case nobody is asked, or when the question returns true. Otherwise it is 1.
                return wParam == 1 || PrintsScreenServices().QuerySaveCartOnLeave() ? 0 : 1;
            case WM_RebuildPrintsList:
                // 3 means a quiet listing, the same meaning mode 3 has in Activate.
                ListCartRows(wParam == 3);
                return 0;
            case WM_RefreshPrintRows:
                RefreshRows();
                return 0;
            case WM_SaveSilently:
                PrintsScreenServices().SaveCartSilently();
                return 0;
            case WM_RefreshFromTree:
                TreeViewChange();
                return 0;
            // Needs no work, but is answered here and so does not reach TFrame::WndProc.
            case WM_FrameDeactivate:
                return 0;
            default:
                break;
        }
    } catch (const std::exception& e) {
        // Unlike Guard, this shows no message box: the failure is recorded, the sender gets 0 and
        // the base class is not called.
        TUVOError error;
        ExceptionToError(e, std::string(Unit) + "WndProc", error);
        return 0;
    }
    return TFrame::WndProc(message, wParam, lParam);
}

void TFrameSetupPrints::Open(int32_t pageId, const std::vector<std::string>& arguments) {
    (void)pageId;
    // A folder left pending on the main window wins over the one in the arguments, of which the
    // second entry is read. With neither, the tree stays where it is.
    std::string folder;
    if (auto* main = dynamic_cast<TMainForm*>(window()))
        folder = main->TakePendingFolder();
    if (folder.empty() && arguments.size() >= 2)
        folder = arguments[1];
    if (!folder.empty())
        SelectFolder(folder);
}

// Mode 1 just empties the list, 4 reapplies the picture types to the grid and 5 recalculates the
// prices. Every other value does the full set-up, with 3 listing the rows quietly. All modes renew
// the callback and the total first and attach the tree at the end.
void TFrameSetupPrints::Activate(uintptr_t mode) {
    TPrintsScreenServices& services = PrintsScreenServices();
    // The services may still hold the callback when this screen is gone, so it keeps a QPointer
    // and does nothing once that is null.
    services.SetCartChangedCallback([target = QPointer<TFrameSetupPrints>(this)] {
        if (target)
            target->PricesChanged();
    });
    UpdatePriceLabel();
    if (mode == 1) {
        // Hidden while its rows are freed, so that the emptying is not seen row by row.
        OrderScrollBox->hide();
        FreeChildControls(OrderScrollBox, 0);
        OrderScrollBox->show();
    } else if (mode == 4) {
        services.ApplyExtTypes(ThumbImageView, false);
    } else if (mode == 5) {
        services.UpdateCartPrices();
    } else {
        ThumbImageView->SetAllImageTypes(services.RegistryBool("ExtTypes"));
        ThumbImageView->StartScan(true);
        TPrintOrderInfos& infos = PrintOrderInfos();
        // Looks the product up by its id in the current catalogue and climbs to its topmost
        // parent. Without a catalogue or a match, PrintsProduct stays as it was.
        TProductItem* found = nullptr;
        if (TProductItemList* catalogue = services.Catalogue();
            catalogue && catalogue->FindById(infos.PrintsProductId, found) && found) {
            while (found->Parent)
                found = found->Parent;
            infos.PrintsProduct = found;
        }
        // Climbs once more because PrintsProduct may not have come from the lookup above and could
        // still be a child. The group has to be the root, since its Children supply the formats
        // and its IndexPrint decides about the caption fields.
        group_ = infos.PrintsProduct;
        while (group_ && group_->Parent)
            group_ = group_->Parent;
        const bool indexPrint = group_ && group_->IndexPrint;
        IndexCaptionLabel->setVisible(indexPrint);
        IndexCaptionEdit->setVisible(indexPrint);
        IndexCaptionInfoButton->setVisible(indexPrint);
        IndexCaptionEdit->setText(QString::fromStdString(services.IndexPrintText()));
        // The entries carry bare pointers to the group's children, so the combo is refilled
        // whenever the group is determined again.
        ApplyFormatCombo->clear();
        // Entry 0 is empty and stands for no format. ApplyButtonClick relies on it: an index above
        // 0 means that a format was chosen.
        ApplyFormatCombo->addItem(QString(), QVariant::fromValue(static_cast<void*>(nullptr)));
        if (group_ && group_->Children)
            for (const auto& child : *group_->Children)
                if (!child->Hidden)
                    ApplyFormatCombo->addItem(QString::fromStdString(child->DispName),
                                              QVariant::fromValue(static_cast<void*>(child.get())));
        ApplyQuantityEdit->setText("1");
        // Prices are worked out before the rows are listed, and the rows are listed before the
        // check for an empty list below.
        services.UpdateCartPrices();
        ListCartRows(mode == 3);
        if (OrderScrollBox->ControlCount() == 0)
            IndexCaptionEdit->clear();
        // The total shown at the start of this method came from before the recalculation.
        UpdatePriceLabel();
    }
    // Has to be read before treeAttached_ is set below. The user's pictures are opened only if the
    // grid has no folder yet and the tree has either no selection or just its top node selected,
    // so a folder already chosen is kept.
    const bool firstVisit = !treeAttached_;
    services.AttachFolderTree(TreeView, true);
    treeAttached_ = true;
    // The root is asked of the server rather than remembered here, so the pressed tab matches what
    // the tree shows on each activation.
    if (TTreeViewServer* server = services.TreeViewServer()) {
        const bool desktop = server->IsDesktopRoot();
        MyComputerTabButton->SetDown(desktop);
        MyPicturesTabButton->SetDown(!desktop);
    }
    // The first visit without a remembered folder opens the user's pictures.
    if (firstVisit && ThumbImageView->Folder().empty() &&
        (!TreeView->Selected() || TreeView->Selected() == TreeView->TopNode()))
        MyPicturesTabButtonClick();
}

// Has the services build the list and returns their answer; LoadCartButtonClick goes to another
// page when it is false. AddRow does the making of each row, reached through RowProc.
bool TFrameSetupPrints::ListCartRows(bool quiet) {
    // rowsMade_ only ever grows, so a difference afterwards shows that new rows were made, even if
    // the list ends up with as many rows as before.
    const int before = rowsMade_;
    // Each row would scroll the list to its end as it comes: the rows are laid out once.
    OrderScrollBox->SetTag(1);
    bool found = false;
    try {
        found = PrintsScreenServices().BuildOrderList(OrderScrollBox, group_, quiet, RowProc(), this);
    } catch (...) {
        // The tag must be taken back on failure as well, or the list would stay in its batch state
        // for rows added later. The exception then goes on to the caller.
        OrderScrollBox->SetTag(0);
        throw;
    }
    OrderScrollBox->SetTag(0);
    OrderScrollBox->PlaceControls(true);
    // A list that gained no row keeps its scroll position.
    if (rowsMade_ != before)
        OrderScrollBox->VScroll(lsTop);
    return found;
}

// Captures nothing: the screen comes back as the first argument and is checked by its type. A null
// or foreign widget gives a null row instead of a call on the wrong object.
TAddRowProc TFrameSetupPrints::RowProc() {
    return [](QWidget* screen, int kind, TCartItemData* item, QWidget*& row, bool isFirst, bool isLast) {
        if (auto* prints = dynamic_cast<TFrameSetupPrints*>(screen))
            prints->AddRow(kind, item, row, isFirst, isLast);
        else
            row = nullptr;
    };
}

// Makes the frame for one cart item and hands it back through row, which is null if there is no
// item. The frame's parent is the list, while the item receives a TPrintRowControl that removes
// the frame when the item lets go of it.
void TFrameSetupPrints::AddRow(int kind, TCartItemData* item, QWidget*& row, bool isFirst, bool isLast) {
    (void)kind;
    (void)isFirst;
    (void)isLast;
    row = nullptr;
    if (!item)
        return;
    auto* frame = new TFrameItemPrints(OrderScrollBox, item);
    ++rowsMade_;
    if (item->GetLineCount() == 0)
        item->SetLineCount(1);
    // A line without a product falls back to the group itself, so that the row has a product to
    // work with.
    if (!item->Lines[0].Product && group_)
        item->Lines[0].Product = group_;
    // Each new row overwrites this, so after a full listing it holds the value of the last row
    // added.
    if (group_ && item->Lines[0].Product)
        group_->Article = item->Lines[0].Product->GetXchg();
    TFormConfig::ApplyFormConfig(frame, 0);
    // A row keeps its design size in the grid, whatever docking its making gave it.
    SetAlign(frame, TAlign::alNone);
    frame->resize(TFrameItemPrints::DesignWidth, TFrameItemPrints::DesignHeight);
    OrderScrollBox->AddControl(frame);
    // Posted rather than called, so the row refreshes after the current adding step has finished.
    // Code 0 asks for a full refresh, and -1 says there is no second change.
    msg::PostMessage(frame->Handle(), WM_PrintRowChanged, 0, -1);
    PrintOrderInfos().PrintsScreen = Handle();
    frame->DeleteButton->OnClick = [this](TXVButton* sender) { Guard("DeleteRowClick", [&] { DeleteRowClick(sender); }); };
    // From here on the item owns the link to its row: when the item goes, so does the frame.
    item->SetRowFrame(std::make_unique<TPrintRowControl>(frame));
    row = frame;
}

// Finds the row through the clicked button's parent frame. A row whose print has already left the
// cart has a null item, and then just the row is removed.
void TFrameSetupPrints::DeleteRowClick(QWidget* sender) {
    auto* row = dynamic_cast<TFrameItemPrints*>(FindParentFrame(sender));
    if (!row)
        return;
    TCart* cart = PrintsScreenServices().Cart();
    TCartItemData* item = row->Item();
    // The item leaves the cart now; its row goes once this click has run.
    if (cart && item)
        cart->DeleteItem(item);
    // Deleting the item may already have hidden the row and scheduled its deletion through
    // TPrintRowControl. Repeating both is harmless, since Qt deletes the object once, and it
    // covers the case without an item.
    row->hide();
    row->deleteLater();
    PrintsScreenServices().CartChanged();
}

// Collects the list's print rows, passing over controls of other types, and sorts them by their
// control tag rather than by the order in which the list holds them.
std::vector<TFrameItemPrints*> TFrameSetupPrints::Rows() const {
    std::vector<TFrameItemPrints*> rows;
    for (QWidget* control : OrderScrollBox->Controls())
        if (auto* row = dynamic_cast<TFrameItemPrints*>(control))
            rows.push_back(row);
    std::sort(rows.begin(), rows.end(),
              [](const QWidget* a, const QWidget* b) { return GetControlTag(a) < GetControlTag(b); });
    return rows;
}

void TFrameSetupPrints::RefreshRows() {
    for (TFrameItemPrints* row : Rows())
        row->UpdateFields();
}

// Prices are recalculated first because the total and the hints, which can show price steps, read
// the result.
void TFrameSetupPrints::PricesChanged() {
    PrintsScreenServices().UpdateCartPrices();
    UpdatePriceLabel();
    for (TFrameItemPrints* row : Rows())
        row->UpdateHint();
}

// Fills the placeholders by hand instead of with a printf call, so a translated text that lacks
// one simply goes without that value. The order counts: the first %s takes the word and the second
// the price. Without a cart it shows 0 and a zero total.
void TFrameSetupPrints::UpdatePriceLabel() {
    TPrintsScreenServices& services = PrintsScreenServices();
    TCart* cart = services.Cart();
    const int32_t count = cart ? cart->GetTotalQuantity() : 0;
    const float total = cart ? cart->GetTotalPrice() : 0.0f;
    std::string text = Text(414219, "Summe: %d %s %s");
    // Just a count of 1 takes the singular; 0 takes the plural.
    const std::string word = count == 1 ? Text(414220, "Abzug") + " " : Text(414221, "Abzüge") + " ";
    if (size_t at = text.find("%d"); at != std::string::npos)
        text.replace(at, 2, std::to_string(count));
    if (size_t at = text.find("%s"); at != std::string::npos) {
        text.replace(at, 2, word);
        // The search goes on behind the inserted word, so that nothing inside the word can be
        // taken for the price's placeholder.
        if (size_t next = text.find("%s", at + word.size()); next != std::string::npos)
            text.replace(next, 2, services.FormatPrice(total));
    }
    PriceLabel->SetCaption(text);
}

// Decreasing is off only while the text is exactly "1". Text that is no number counts as 1 for the
// other button, so an emptied edit can still be stepped up.
void TFrameSetupPrints::UpdateApplyUpDown() {
    const std::string text = ApplyQuantityEdit->text().toStdString();
    DecreaseButton->setEnabled(text != "1");
    int32_t quantity = 1;
    if (!DigitsValue(text, quantity))
        quantity = 1;
    IncreaseButton->setEnabled(quantity < kMaxQuantity);
}

void TFrameSetupPrints::SelectFolder(const std::string& path) {
    try {
        TreeView->SetPath(path);
    } catch (const std::exception&) {
        // A folder the tree cannot show changes nothing.
    }
}

void TFrameSetupPrints::AddFurtherPrint(const std::string& fileName) {
    // Uses the same RowProc as a listing, so the new print gets its row through AddRow.
    Guard("WMAddImage", [&] { AddImageAsPrint(fileName, {}, RowProc(), this); });
}

// ---- apply to all

void TFrameSetupPrints::ApplyButtonClick() {
    TPrintsScreenServices& services = PrintsScreenServices();
    TUpdateCartData data;
    ResetUpdateCartData(data);
    int32_t quantity = 0;
    // An empty edit, an unreadable text or 0 leaves Quantity as ResetUpdateCartData set it.
    if (DigitsValue(ApplyQuantityEdit->text().toStdString(), quantity) && quantity > 0)
        data.Quantity = quantity;
    // -1 means nothing is selected, which is also how the combo is left after an apply; 0 is the
    // empty entry.
    const int selected = ApplyFormatCombo->currentIndex();
    if (selected >= 0)
        data.Product = FormatComboProduct(*ApplyFormatCombo, selected);
    // Unlike quantity and format, this is filled in on every apply, so an unticked box is passed
    // on as 0.
    data.SaveInAlbum = ApplyArchiveCheckBox->isChecked() ? 1 : 0;
    ApplyToAllPrints(data);
    // The album choice alone does not call for new prices. Index 0 is the empty entry, hence the
    // test for more than 0.
    if (data.Quantity > 0 || selected > 0)
        services.UpdateCartPrices();
    // Back to the starting values, so that a second click does not repeat the last format and
    // quantity.
    ApplyFormatCombo->setCurrentIndex(-1);
    ApplyQuantityEdit->setText("1");
    RefreshRows();
    UpdatePriceLabel();
}

// Steps the quantity by the clicked button's tag and keeps it in range: "5" with tag 1 becomes 6,
// while "1" with tag -1 gives 0 and is raised to 1. Empty or unreadable text counts as 1 before
// the step.
void TFrameSetupPrints::UpDownButtonClick(TXVButton* sender) {
    if (ApplyQuantityEdit->text().isEmpty())
        ApplyQuantityEdit->setText("1");
    int32_t quantity = 1;
    if (!DigitsValue(ApplyQuantityEdit->text().toStdString(), quantity))
        quantity = 1;
    quantity = std::clamp(quantity + GetControlTag(sender), 1, kMaxQuantity);
    ApplyQuantityEdit->setText(QString::number(quantity));
    // setText sends no textChanged when the text stays the same, as at either bound, so the
    // buttons are updated explicitly.
    UpdateApplyUpDown();
}

void TFrameSetupPrints::ApplyQuantityEditKeyPress(char16_t& key) {
    FilterDigitKey(key);
    if (key == 0)
        return;
    // Selected text will be replaced by the key and does not count: with "123" in the edit and
    // "23" selected, the length is 1.
    const int current = ApplyQuantityEdit->text().size() - ApplyQuantityEdit->selectedText().size();
    LimitKeyToLength(key, kQuantityDigits, current);
}

void TFrameSetupPrints::ApplyQuantityEditExit() {
    // Just an emptied edit is filled; other text is left as typed.
    if (ApplyQuantityEdit->text().isEmpty())
        ApplyQuantityEdit->setText("1");
}

// ---- adding pictures

void TFrameSetupPrints::AddFiles(std::vector<std::string>& files, bool batchLayout) {
    if (files.empty())
        return;
    // The list is handed over only for a batch, and a null pointer otherwise. Folders are added as
    // a batch, drops only if they hold more than one picture.
    AddImagesAsPrints(files, batchLayout ? OrderScrollBox : nullptr, RowProc(), this);
}

// Adds a whole folder: the one clicked on for the tree's menu, the selected one for the button and
// the action. Files are listed first, then put in the grid's order, then added; with no files the
// customer gets a message and nothing is added.
void TFrameSetupPrints::AddFolderExecute(bool fromMenu) {
    std::vector<std::string> files;
    std::string folder;
    if (fromMenu) {
        TreeView->ListContextFolderPictures(files);
        // The tree returns files without naming their folder, so it is taken from the first one.
        // PutInGridOrder needs it to see whether the grid shows the same folder.
        if (!files.empty())
            folder = std::filesystem::path(files.front()).parent_path().string();
    } else if (folder = TreeView->GetSelectedPath(); !folder.empty()) {
        TreeView->ListPictureFiles(folder, files);
    }
    if (files.empty()) {
        // Nothing to add is told: a node that is no folder ("Computer"), or a folder without pictures.
        TPrintsScreenServices& services = PrintsScreenServices();
        // The message names the node as the tree shows it, and falls back to the path if nothing
        // is selected.
        const std::string name = TreeView->Selected() ? TreeView->Selected()->Text() : folder;
        std::string text = Text(414240, "In \"%s\" sind keine Bilder, die in den Warenkorb gelegt werden können. "
                                        "Bitte wählen Sie einen Ordner mit Bildern.");
        if (const size_t at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, name);
        services.ShowMessageBox(services.Title(), text, 0, 2, {TAppMsgDlgBtn::bOK}, 340, 270);
        return;
    }
    PutInGridOrder(files, folder, *ThumbImageView, ThumbImageView->Folder());
    AddFiles(files, true);
    FocusList();
}

void TFrameSetupPrints::AddImagesButtonClick() {
    AddImageViewSelectionAsPrints(*ThumbImageView, false, RowProc(), this);
}

void TFrameSetupPrints::AddSelectedActionExecute() {
    // Disabled while pictures are being added, so that a further click cannot start the same job
    // again. ThumbImageViewSelectionChanged then sets it according to the selection.
    AddImagesButton->setEnabled(false);
    AddImagesButtonClick();
    ThumbImageViewSelectionChanged();
    FocusList();
}

void TFrameSetupPrints::ThumbImageViewRefresh() {
    // The grid's content has changed: the folder commands need at least one picture, the selection
    // button at least one selected. The preview is left alone, unlike on a change of selection.
    const bool pictures = ThumbImageView->Count() > 0;
    AddDirButton->setEnabled(pictures);
    AddFolderAction->setEnabled(pictures);
    AddImagesButton->setEnabled(ThumbImageView->Selection().Count() > 0);
}

void TFrameSetupPrints::ThumbImageViewSelectionChanged() {
    const int selected = ThumbImageView->Selection().Count();
    AddImagesButton->setEnabled(selected > 0);
    AddImagesMenuItem->setEnabled(selected > 0);
    AddSelectedAction->setEnabled(selected > 0);
    ShowPreviewMenuItem->setEnabled(selected == 1);
    const bool pictures = ThumbImageView->Count() > 0;
    AddFolderAction->setEnabled(pictures);
    AddDirButton->setEnabled(pictures);
    // The preview follows a single selected picture. With none or several there is no one picture
    // to show, so it closes.
    if (selected == 1)
        PrintsScreenServices().UpdatePreviewFromView(nullptr, ThumbImageView);
    else
        PrintsScreenServices().ClosePicturePreview();
}

void TFrameSetupPrints::ShowPreviewMenuItemClick() { PrintsScreenServices().PreviewFromView(nullptr, ThumbImageView); }

// Reached from the tree's OnFolderChanged, from WM_RefreshFromTree and from the tree's popup menu
// when the path has moved on. It reapplies the picture types and records the path that the menu
// compares with.
void TFrameSetupPrints::TreeViewChange() {
    PrintsScreenServices().ApplyExtTypes(ThumbImageView, false);
    lastFolder_ = TreeView->GetSelectedPath();
    // The focus is taken only while the screen shows, so a folder change behind another screen
    // does not pull it away.
    if (isVisible())
        ThumbImageView->setFocus();
}

void TFrameSetupPrints::MyComputerTabButtonClick() {
    try {
        // Once attached, the tree takes its root from the server, so the change goes through
        // there. Before the first activation it is set on the tree itself.
        if (TTreeViewServer* server = treeAttached_ ? PrintsScreenServices().TreeViewServer() : nullptr)
            server->ShowMyComputer();
        else
            TreeView->SetRoot("rfDesktop");
    } catch (const std::exception& e) {
        // A failure is only written to the report; the tab is set down in either case.
        WriteReport(std::string(Unit) + "MyComputerTabButtonClick: " + e.what());
    }
    MyComputerTabButton->SetDown(true);
}

void TFrameSetupPrints::MyPicturesTabButtonClick() {
    // The folder from the settings is used only if it still is a directory. With the error code,
    // is_directory returns false for an unreachable path instead of throwing, and the system's
    // pictures folder takes over.
    std::string folder = PrintsScreenServices().RegistryValue("MyPicturesPath");
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec))
        folder = GetMyPicturesFolder();
    try {
        if (TTreeViewServer* server = treeAttached_ ? PrintsScreenServices().TreeViewServer() : nullptr)
            server->SetRoot(folder);
        else
            TreeView->SetRoot(folder);
    } catch (const std::exception& e) {
        WriteReport(std::string(Unit) + "MyPicturesTabButtonClick: " + e.what());
    }
    MyPicturesTabButton->SetDown(true);
    // Outside the try block, so the grid shows the folder even if the tree could not take it as
    // its root.
    ThumbImageView->SetFolder(folder);
    SelectFolder(folder);
}

// ---- index print, cart buttons

void TFrameSetupPrints::IndexCaptionEditChange() {
    PrintsScreenServices().SetIndexPrintText(IndexCaptionEdit->text().toStdString());
    PrintsScreenServices().CartChanged();
}

void TFrameSetupPrints::IndexCaptionInfoButtonClick() {
    TPrintsScreenServices& services = PrintsScreenServices();
    std::string text;
    // Mode 3 goes with the loaded help page; the fallback sentence used when the page cannot be
    // loaded switches to 0.
    uint8_t textMode = 3;
    try {
        text = services.LoadResourceText("Help/Index-Print.htm");
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, std::string(Unit) + "IndexCaptionInfoButtonClick", error);
        text = Text(414222, "Die Informationen zum Index-Abzug sind in dieser Installation nicht vorhanden.");
        textMode = 0;
    }
    services.ShowMessageBox(services.Title(), text, textMode, 2, {TAppMsgDlgBtn::bClose}, 420, 290);
}

void TFrameSetupPrints::CartButtonClick() {
    // The page changes only if CheckUpselling returns true; otherwise the customer stays here.
    if (PrintsScreenServices().CheckUpselling())
        PrintsScreenServices().Navigate(pages::OrderMain, "Main");
}

void TFrameSetupPrints::SaveCartButtonClick() {
    PrintsScreenServices().SaveCartAs();
    // Saving may have given the cart a file, on which the load button's state depends. Without a
    // cart the button stays as it is.
    if (TCart* cart = PrintsScreenServices().Cart())
        LoadCartButton->setEnabled(cart->HasCartFile());
}

void TFrameSetupPrints::LoadCartButtonClick() {
    TPrintsScreenServices& services = PrintsScreenServices();
    services.OpenCart();
    TCart* cart = services.Cart();
    // Without a cart, or with one not marked as loaded, the rows and the total stay untouched.
    if (!cart || !cart->Loaded)
        return;
    // If the listing returns false, the customer is taken to the browse page; the total is renewed
    // either way.
    if (!ListCartRows(false))
        services.Navigate(pages::Browse, {});
    UpdatePriceLabel();
}

// ---- drags

void TFrameSetupPrints::EnableRows(bool enabled) {
    for (TFrameItemPrints* row : Rows())
        row->setEnabled(enabled);
}

void TFrameSetupPrints::ShellStartDrag() {
    // Marks a drag that began in this screen's grid. While it is set, DragOver leaves the rows
    // alone, so they stay disabled until DragEnded however often the pointer enters and leaves the
    // list.
    dragging_ = true;
    EnableRows(false);
}

void TFrameSetupPrints::DragEnded() {
    dragging_ = false;
    EnableRows(true);
}

void TFrameSetupPrints::FocusList() {
    if (isVisible())
        OrderScrollBox->setFocus();
}

void TFrameSetupPrints::DragOver(TDragObject* source, QPoint pos, TDragState state, bool& accept) {
    (void)pos;
    // Only drags that carry photo files are accepted; others change neither the rows nor the
    // focus.
    accept = dynamic_cast<TPhotoFileDragObject*>(source) != nullptr;
    if (!accept)
        return;
    // A drag from elsewhere, such as the tree, sends no start or end through the grid, so entering
    // and leaving the list disables and enables the rows instead.
    if (state == dsDragEnter && !dragging_)
        EnableRows(false);
    if (state == dsDragLeave && !dragging_)
        EnableRows(true);
    FocusList();
}

void TFrameSetupPrints::DragDrop(TDragObject* source, QPoint pos) {
    (void)pos;
    // A drag from elsewhere that ends in a drop does not reach DragEnded, so the rows are enabled
    // again here, before the type of the source is even checked.
    EnableRows(true);
    auto* files = dynamic_cast<TPhotoFileDragObject*>(source);
    if (!files)
        return;
    // What was dragged, not what the grid has selected: a drag may come from elsewhere.
    std::vector<std::string> list;
    // The pictures of all dropped folders are gathered in one list, so they are added in a single
    // call.
    if (files->IsFolder) {
        for (const std::string& folder : files->FileNames)
            TreeView->ListPictureFiles(folder, list);
    } else {
        list = files->FileNames;
    }
    // Added once the drop has ended: a box about a picture (a damaged one) would otherwise
    // come up in the middle of the drag, with the mouse still held by it.
    QTimer::singleShot(0, this, [this, list = std::move(list)]() mutable {
        // This runs later from the event loop, outside the handler that took the drop, and so
        // needs its own Guard. The screen is the timer's context object: if it is destroyed first,
        // Qt drops the call.
        Guard("OrderScrollBoxDragDrop", [&] {
            AddFiles(list, list.size() > 1);
            PrintsScreenServices().CartChanged();
        });
        // Outside the Guard, so the list gets the focus even if adding failed and a message was
        // shown.
        FocusList();
    });
}

// Watches two controls: the quantity edit for keys and loss of focus, and the grid for a click
// with Alt held. Returning true swallows the event before the control sees it.
bool TFrameSetupPrints::eventFilter(QObject* watched, QEvent* event) {
    try {
        if (watched == ApplyQuantityEdit) {
            if (event->type() == QEvent::KeyPress) {
                const auto& key = *static_cast<QKeyEvent*>(event);
                // Checked before the general refusal, which would also turn away a digit too many
                // but without telling the customer about the limit.
                if (QuantityKeyTooLong(*ApplyQuantityEdit, key)) {
                    TellQuantityBound(ApplyQuantityEdit);
                    return true;
                }
                return RefusedQuantityKey(*ApplyQuantityEdit, key);
            }
            // The event is not swallowed: after an empty edit has been filled with "1", it goes on
            // to the edit as usual.
            if (event->type() == QEvent::FocusOut)
                ApplyQuantityEditExit();
        } else if (watched == ThumbImageView && event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // The modifiers must be exactly Alt, so Alt with Shift or Ctrl does not open the
            // preview. The press still goes on to the grid.
            if (mouse->button() == Qt::LeftButton && mouse->modifiers() == Qt::AltModifier)
                ShowPreviewMenuItemClick();
        }
    } catch (const std::exception& e) {
        // Nothing may be thrown through Qt's event delivery, so the failure is reported and the
        // event goes on to the base class.
        WriteReport(std::string(Unit) + "eventFilter: " + e.what());
    }
    return TFrame::eventFilter(watched, event);
}
