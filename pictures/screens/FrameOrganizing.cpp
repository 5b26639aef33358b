/*
 * Builds the organising screen in code and passes its events to the controller. A folder chosen in
 * the tree goes through OnFolderChanged to the label and the grid, and changes in the grid's
 * selection or list go on to the controller's keyword actions. The tree is served by a server
 * shared through the application: WM_FrameActivate attaches it and notes which folder the server
 * held, and Open then uses those notes to choose the first folder, so activation has to come
 * before Open. Once attached, the tab buttons change the root through the server; before that they
 * set it on the tree itself.
 */
#include "pictures/screens/FrameOrganizing.h"

#include "app/AppUtils.h"
#include "app/Application.h"
#include "core/FileUtils.h"
#include "core/DebugUtils.h"
#include "core/RegConfiguration.h"
#include "core/ResStrings.h"
#include "pictures/editor/EditPictureDialog.h"
#include "pictures/editor/EditorControls.h"
#include "pictures/screens/CtxOrganizing.h"
#include "pictures/screens/PictureEditor.h"
#include "pictures/views/ImageViewTreeLink.h"
#include "pictures/views/XVImageView.h"
#include "pictures/views/XVZoomSlider.h"
#include "ui/XVForms.h"
#include "ui/XVLayout.h"

#include <QListWidget>
#include <QMenu>
#include <QScrollArea>

#include <algorithm>
#include <filesystem>

using namespace editorforms;

namespace {

constexpr int kWidth = 1000, kHeight = 640;
// The frame is laid out at its design size and alignment stretches it later. The centre gets what
// the side panels leave, 1000 - 230 - 200 = 570, and the grid the height between tool row and
// slider, 640 - 46 - 34 = 560.
constexpr int kLeftWidth = 230, kRightWidth = 200, kToolHeight = 46, kSliderHeight = 34;
constexpr int32_t kHelpContext = 30;

// The configured folder counts only while it exists as a directory, so a deleted folder or an
// unplugged drive falls back to the system's pictures folder. The error_code form of is_directory
// keeps an unreachable path from throwing. The fallback itself is returned unchecked.
std::string PicturesFolder() {
    std::string folder;
    if (TUVOApp* app = GetApp(); app && app->Configuration)
        folder = app->Configuration->Values("MyPicturesPath");
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec))
        folder = GetMyPicturesFolder();
    return folder;
}

// The hint is passed as the caption and again as the control's hint. With a width of 36, the
// callers place these buttons 38 apart (6, 44, 82, 120), which leaves a gap of 2.
TXVButton* ToolButton(QWidget* parent, const char* name, const std::string& hint, const char* picture, int x) {
    TXVButton* button = Button(parent, name, hint, "tool", QPoint(x, 5), 36);
    button->SetIndivImageID(picture);
    SetControlHint(button, hint);
    return button;
}

}  // namespace

// The base class handles the change first, so GetSelectedPath is read after it. Changes made while
// the tree is busy are not passed on, and neither is a node without a path, so the listener does
// not get an empty folder from here.
void TOrganizingTree::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    TUVOSHellTreeView::currentChanged(current, previous);
    if (IsBusy() || !OnFolderChanged)
        return;
    const std::string folder = GetSelectedPath();
    if (!folder.empty())
        OnFolderChanged(folder);
}

// The order of construction matters: the tree's callback uses FolderLabel and ImageViewer, which
// are still null when it is set. No node may be selected before both exist, and the link between
// tree and grid is therefore made near the end.
TFrameOrganizing::TFrameOrganizing(QWidget* parent) : TFrame(parent) {
    setObjectName("FrameOrganizing");
    SetFormClassName(this, "TFrameOrganizing");
    HelpContext = kHelpContext;
    resize(kWidth, kHeight);
    EnableAlignment(this);
    TCtxOrganizing* ctx = GetCtxOrganizing();

    // --- Left: the folder tree with its tabs, the keyword filter.
    LeftPanel = Panel(this, "LeftPanel", "ContentBox", QRect(0, 0, kLeftWidth, kHeight));
    SetAlign(LeftPanel, TAlign::alLeft);
    EnableAlignment(LeftPanel);
    MyPicturesTabButton = Button(LeftPanel, "MyPicturesTabButton", ResString(311730, "Meine Bilder"), "standard",
                                 QPoint(6, 6), 107);
    MyComputerTabButton = Button(LeftPanel, "MyComputerTabButton", ResString(311731, "Arbeitsplatz"), "standard",
                                 QPoint(117, 6), 107);
    // Each tab's click handler sets only its own button down, so releasing the other one rests on
    // this shared group.
    for (TXVButton* tab : {MyPicturesTabButton, MyComputerTabButton})
        tab->SetTabGroup(1);
    MyPicturesTabButton->OnClick = [this](TXVButton*) { MyPicturesTabClick(); };
    MyComputerTabButton->OnClick = [this](TXVButton*) { MyComputerTabClick(); };
    TreeView = new TOrganizingTree(LeftPanel);
    TreeView->setObjectName("TreeView");
    TreeView->SetObjectTypes(otFolders);
    TreeView->AcceptFileDragObject = true;
    TreeView->SetAutoExpandNodesOnDragOver(true);
    TreeView->CreateDefaultPopupMenu();
    SetControlBounds(TreeView, QRect(6, 42, kLeftWidth - 12, 270));
    // The tree is anchored on all four sides and takes up the height when the panel grows. The
    // filter controls below it are tied to the bottom edge and keep their height, so the two areas
    // do not run into each other.
    SetAnchors(TreeView, {true, true, true, true});
    TreeView->OnFolderChanged = [this](const std::string& folder) {
        // A node that is no folder of the files ("Computer") is named as the tree names it.
        std::error_code ec;
        // Nodes without a directory behind them give false here. The grid is then handed an empty
        // folder and also cleared, so that the pictures of the folder shown before do not stay
        // under the new caption. The caption falls back to the path itself when no node is
        // selected.
        const bool files = !folder.empty() && std::filesystem::is_directory(folder, ec);
        FolderLabel->SetCaption(files || !TreeView->Selected() ? folder : TreeView->Selected()->Text());
        ImageViewer->SetFolder(files ? folder : std::string());
        if (!files)
            ImageViewer->ClearImages();
    };
    FilterLabel = Label(LeftPanel, "FilterLabel", ResString(311732, "Bilder mit diesen Keywords zeigen:"),
                        QRect(6, 320, kLeftWidth - 12, 18));
    SetAnchors(FilterLabel, {true, false, true, true});
    KeywordFilterBox = new QListWidget(LeftPanel);
    KeywordFilterBox->setObjectName("KeywordFilterBox");
    SetControlBounds(KeywordFilterBox, QRect(6, 340, kLeftWidth - 12, 200));
    SetAnchors(KeywordFilterBox, {true, false, true, true});
    SelAllButton = Button(LeftPanel, "SelAllButton", ResString(311733, "Alles auswählen"), "standard",
                          QPoint(6, 546), 107);
    SelNoneButton = Button(LeftPanel, "SelNoneButton", ResString(311734, "Auswahl löschen"), "standard",
                           QPoint(117, 546), 107);
    // The style widens a button to its caption (and its skin): two that no longer fit side by
    // side in the panel go one above the other, the filter list a row shorter.
    if (6 + SelAllButton->width() + 4 + SelNoneButton->width() > kLeftWidth - 6) {
        // At the nominal width of 107 the sum is 6 + 107 + 4 + 107 = 224, exactly the limit, and
        // the buttons stay side by side; one pixel more stacks them. The common width is capped at
        // 218. With a height of 24, row is 28: the upper button moves to 518 and the list ends at
        // 512, which keeps the gap of 6 that the single row has.
        const int width = std::min(std::max(SelAllButton->width(), SelNoneButton->width()), kLeftWidth - 12);
        const int row = SelNoneButton->height() + 4;
        SetControlBounds(SelAllButton, QRect(6, 546 - row, width, SelAllButton->height()));
        SetControlBounds(SelNoneButton, QRect(6, 546, width, SelNoneButton->height()));
        SetControlBounds(KeywordFilterBox, QRect(6, 340, kLeftWidth - 12, 200 - row));
    } else {
        // Starts the second button 4 pixels after the real width of the first, since the fixed 117
        // is right only when that one is exactly 107 wide.
        SetControlBounds(SelNoneButton, QRect(6 + SelAllButton->width() + 4, 546, SelNoneButton->width(),
                                              SelNoneButton->height()));
    }
    SetAnchors(SelAllButton, {true, false, false, true});
    SetAnchors(SelNoneButton, {true, false, false, true});
    // These handlers capture no frame. They go to the shared controller, which learns through
    // FrameActivated which frame it is working for.
    SelAllButton->OnClick = [](TXVButton*) { GetCtxOrganizing()->SelectAllKeywords(); };
    SelNoneButton->OnClick = [](TXVButton*) { GetCtxOrganizing()->SelectNoKeyword(); };
    RecursiveSearchCheckBox = new TXVCheckBox(LeftPanel);
    RecursiveSearchCheckBox->setObjectName("RecursiveSearchCheckBox");
    RecursiveSearchCheckBox->setText(QString::fromStdString(ResString(311735, "Unterordner durchsuchen")));
    SetControlBounds(RecursiveSearchCheckBox, QRect(6, 584, kLeftWidth - 12, 22));
    SetAnchors(RecursiveSearchCheckBox, {true, false, true, true});
    // The clicked signal is used because setChecked does not emit it: setting the box from code
    // does not call back into the controller, as toggled would.
    QObject::connect(RecursiveSearchCheckBox, &QCheckBox::clicked, this,
                     [](bool checked) { GetCtxOrganizing()->SetRecursiveSearch(checked); });

    // --- Right: the keywords of the selected pictures.
    RightPanel = Panel(this, "RightPanel", "ContentBox", QRect(kWidth - kRightWidth, 0, kRightWidth, kHeight));
    SetAlign(RightPanel, TAlign::alRight);
    EnableAlignment(RightPanel);
    KeywordTitleLabel = Label(RightPanel, "KeywordTitleLabel", ResString(311736, "Keywords der markierten Bilder:"),
                              QRect(8, 10, kRightWidth - 16, 18), "bold");
    KeywordEditor = new QScrollArea(RightPanel);
    KeywordEditor->setObjectName("KeywordEditor");
    KeywordEditor->setFrameShape(QFrame::NoFrame);
    KeywordEditor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SetControlBounds(KeywordEditor, QRect(8, 32, kRightWidth - 16, 480));
    SetAnchors(KeywordEditor, {true, true, true, true});
    // Created without a parent because setWidget hands its ownership to the scroll area. The size
    // given here is only a start, as setWidgetResizable makes the content follow the viewport;
    // with the horizontal bar off, rows have to fit that width.
    KeywordContent = new QWidget;
    KeywordContent->setObjectName("KeywordContent");
    KeywordContent->resize(kRightWidth - 32, 40);
    KeywordEditor->setWidget(KeywordContent);
    KeywordEditor->setWidgetResizable(true);
    KeywordMasterLabel = Label(KeywordContent, "KeywordMasterLabel", "", QRect(2, 2, 100, 15), "KeywordEdit");
    KeywordMasterLabel->SetAutoSize(true);
    KeywordCountMasterLabel =
        Label(KeywordContent, "KeywordCountMasterLabel", KeywordCountText, QRect(106, 2, 30, 15), "KeywordEdit");
    KeywordCountMasterLabel->SetAutoSize(true);
    KeywordAddMasterButton = Button(KeywordContent, "KeywordAddMasterButton", "", "icon12", QPoint(132, 3), 12);
    KeywordAddMasterButton->SetIndivImageID("IconOrganizingAdd");
    // The style may give a button a size of its own, so the bounds are set again after Button to
    // hold the icon at 12 by 12. The same is done for the remove button.
    SetControlBounds(KeywordAddMasterButton, QRect(132, 3, 12, 12));
    SetControlHint(KeywordAddMasterButton, ResString(311737, "Keyword bei allen markierten Bildern hinzufügen"));
    KeywordRemoveMasterButton =
        Button(KeywordContent, "KeywordRemoveMasterButton", "", "icon12", QPoint(150, 3), 12);
    KeywordRemoveMasterButton->SetIndivImageID("IconOrganizingDelete");
    SetControlBounds(KeywordRemoveMasterButton, QRect(150, 3, 12, 12));
    SetControlHint(KeywordRemoveMasterButton, ResString(311738, "Keyword bei allen markierten Bildern entfernen"));
    NewKeywordLabel = Label(RightPanel, "NewKeywordLabel", ResString(311739, "Neues Keyword:"),
                            QRect(8, 528, kRightWidth - 16, 18));
    SetAnchors(NewKeywordLabel, {true, false, true, true});
    NewKeywordEdit = new TXVEdit(RightPanel);
    NewKeywordEdit->setObjectName("NewKeywordEdit");
    SetControlBounds(NewKeywordEdit, QRect(8, 552, kRightWidth - 102, 26));
    SetAnchors(NewKeywordEdit, {true, false, true, true});
    NewKeywordButton = Button(RightPanel, "NewKeywordButton", ResString(311740, "Neu"), "standard",
                              QPoint(kRightWidth - 88, 550), 80);
    // At the panel's right margin as wide as its style makes it; the edit takes what is left.
    SetControlBounds(NewKeywordButton, QRect(kRightWidth - 8 - NewKeywordButton->width(), 550,
                                             NewKeywordButton->width(), NewKeywordButton->height()));
    // Measured from the button's final position, so it has to follow the button's bounds. A button
    // 80 wide stands at 200 - 8 - 80 = 112; the edit then gets 112 - 6 - 8 = 98 and ends at 106, 6
    // pixels before it.
    SetControlBounds(NewKeywordEdit, QRect(8, 552, NewKeywordButton->x() - 6 - 8, 26));
    SetAnchors(NewKeywordButton, {false, false, true, true});
    SetControlHint(NewKeywordButton, ResString(311741, "Keyword hinzufügen"));
    NewKeywordButton->OnClick = [](TXVButton*) { GetCtxOrganizing()->NewKeyword(); };
    // The text is one of the things the keyword actions depend on, so each change has them worked
    // out again.
    QObject::connect(NewKeywordEdit, &QLineEdit::textChanged, this, [] { GetCtxOrganizing()->UpdateKeywordActions(); });
    // The return key takes the same way as a mouse click and respects the button's state, so a
    // keyword that the button would refuse cannot be added from the keyboard.
    QObject::connect(NewKeywordEdit, &QLineEdit::returnPressed, this, [this] {
        if (NewKeywordButton->isEnabled())
            NewKeywordButton->Click();
    });

    // --- Centre: tool buttons, the grid, the zoom slider.
    CenterPanel = Panel(this, "CenterPanel", "", QRect(kLeftWidth, 0, kWidth - kLeftWidth - kRightWidth, kHeight));
    SetAlign(CenterPanel, TAlign::alClient);
    EnableAlignment(CenterPanel);
    const int centerWidth = kWidth - kLeftWidth - kRightWidth;
    ToolPanel = Panel(CenterPanel, "ToolPanel", "", QRect(0, 0, centerWidth, kToolHeight));
    SetAlign(ToolPanel, TAlign::alTop);
    DeleteButton = ToolButton(ToolPanel, "DeleteButton", ResString(311742, "Entfernen"), "Delete", 6);
    CutButton = ToolButton(ToolPanel, "CutButton", ResString(311743, "Ausschneiden"), "Cut", 44);
    CopyButton = ToolButton(ToolPanel, "CopyButton", ResString(311744, "Kopieren"), "Copy", 82);
    PasteButton = ToolButton(ToolPanel, "PasteButton", ResString(311745, "Einfügen"), "Paste", 120);
    EditButton = Button(ToolPanel, "EditButton", ResString(311702, "Bild bearbeiten"), "standard", QPoint(162, 8), 108);
    OrderButton = Button(ToolPanel, "OrderButton", ResString(311746, "Bestellen"), "standard", QPoint(274, 8), 86);
    SetControlHint(OrderButton, ResString(311747, "Bestellen Sie Abzüge von den ausgewählten Bildern"));
    SlideshowButton =
        Button(ToolPanel, "SlideshowButton", ResString(311748, "Diashow starten"), "standard", QPoint(364, 8), 112);
    SetControlHint(SlideshowButton, ResString(311749, "Bilder als Diashow anzeigen"));
    RecorderButton = Button(ToolPanel, "RecorderButton", ResString(311750, "Backup"), "standard", QPoint(480, 8), 80);
    SetControlHint(RecorderButton, ResString(311751, "Erstellen Sie Sicherungskopien von Ihren Bildern"));
    EditButton->OnClick = [this](TXVButton*) { EditButtonClick(); };
    OrderButton->OnClick = [](TXVButton*) { GetCtxOrganizing()->OrderPrints(); };
    SlideshowButton->OnClick = [](TXVButton*) { GetCtxOrganizing()->SlideStart(); };
    RecorderButton->OnClick = [](TXVButton*) { GetCtxOrganizing()->Backup(); };

    SliderPanel = Panel(CenterPanel, "SliderPanel", "", QRect(0, kHeight - kSliderHeight, centerWidth, kSliderHeight));
    SetAlign(SliderPanel, TAlign::alBottom);
    ZoomSlider = new TXVZoomSlider(SliderPanel);
    ZoomSlider->setObjectName("ZoomSlider");
    ZoomSlider->SetStyle("slider");
    ZoomSlider->SetButtonStyle("slider_knob");
    SetControlBounds(ZoomSlider, QRect(8, 5, 200, 24));
    FolderLabel = Label(SliderPanel, "FolderLabel", "", QRect(220, 8, centerWidth - 228, 18));
    SetAnchors(FolderLabel, {true, true, true, false});

    ImageViewer = new TXVImageView(CenterPanel);
    ImageViewer->setObjectName("ImageViewer");
    ImageViewer->SetStyle("Standard");
    SetControlBounds(ImageViewer, QRect(0, kToolHeight, centerWidth, kHeight - kToolHeight - kSliderHeight));
    // As client of the centre panel the grid takes the space between the tool row on top and the
    // slider row at the bottom, so both of those are aligned before it.
    SetAlign(ImageViewer, TAlign::alClient);
    ImageViewer->SetMultiSelect(true);
    ImageViewer->SetAllImageTypes(true);
    ImageViewer->SetKeywordsNeeded(true);
    ImageViewer->SetShowExtendedHint(true);
    ImageViewer->SetShowHint(true);
    ImageViewer->SetDragMode(TViewDragMode::Automatic);
    ImageViewer->SetImageArrangement(2);
    ImageViewer->OnSelectionChanged = [this](TImageView*) { SelectionChanged(); };
    // A refresh rebuilds the list and can leave the keyword actions out of date, so it ends in the
    // same update as a change of selection.
    ImageViewer->OnRefresh = [this](TImageView*) { SelectionChanged(); };
    // The item can be null, in which case nothing is opened. Unlike the edit button, this opens
    // the picture that was clicked and does not look at the selection.
    ImageViewer->OnImageDblClick = [this](TImageView* view, TImageInfo* item) {
        if (item)
            EditViewPicture(item, view, EditorPagesAll, 1);
    };
    ZoomSlider->SetImageViewer(ImageViewer);
    // The tree's selected folder is the grid's; renames and removed drives follow.
    LinkImageViewToTree(TreeView, ImageViewer);
    // Comes after SetImageViewer, so that the setting applied to the slider finds the grid already
    // connected.
    if (const TUVOApp* app = GetApp())
        app->ApplyZoomSliderSetting(ZoomSlider);

    // The view's actions on the tool buttons and in its popup menu.
    TImageViewActions actions = CreateImageViewActions(ImageViewer, this);
    actions.Refresh->ForceReScan = true;
    // Ties a button to an action: a click executes it and the button copies its enabled state. The
    // state is copied once at the start, because the changed signal reports only later changes.
    // The button is the context of the connection, which therefore ends with it; the action is
    // held as a bare pointer and must live as long as the button can be clicked.
    auto bind = [](TXVButton* button, TImageViewAction* action) {
        button->OnClick = [action](TXVButton*) { action->Execute(); };
        button->setEnabled(action->isEnabled());
        QObject::connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
    };
    bind(DeleteButton, actions.Delete);
    bind(CutButton, actions.Cut);
    bind(CopyButton, actions.Copy);
    bind(PasteButton, actions.Paste);
    ViewMenu = new QMenu(this);
    // The menu shows the same action objects that the tool buttons are bound to, so both are
    // enabled and disabled together. QMenu does not take ownership of actions added this way.
    for (QAction* action : std::initializer_list<QAction*>{actions.Refresh, actions.SelectAll, actions.Cut,
                                                           actions.Copy, actions.Paste, actions.Delete})
        ViewMenu->addAction(action);
    ImageViewer->SetPopupMenu(ViewMenu);

    LinkToResources(this);
    // The controller is given the frame only now that all controls exist, and before
    // SelectionChanged, which asks that controller to update them.
    ctx->FrameActivated(this);
    SelectionChanged();
}

// Takes the tree out of the shared server before it goes. The tree is a child widget and is
// deleted only after this body, so the pointer is still valid here. Without a server there is
// nothing to detach.
TFrameOrganizing::~TFrameOrganizing() {
    if (TUVOApp* app = GetApp(); app && app->TreeViewServer)
        app->TreeViewServer->Detach(TreeView);
}

// Activation, the question whether the screen may be left, and deactivation are answered here with
// 0; other messages go to the base class. An exception during activation is reported and also ends
// in 0, so it does not reach the sender of the message.
intptr_t TFrameOrganizing::WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    try {
        if (message == WM_FrameActivate) {
            GetCtxOrganizing()->FrameActivated(this);
            if (TUVOApp* app = GetApp()) {
                // Read only until the first attach has succeeded, and before the attach call, so
                // that both values describe the server as this screen found it. If attaching
                // throws, treeAttached_ stays false and the next activation reads them again.
                if (!treeAttached_) {
                    rememberedPath_ = !app->GetTreeViewServer()->NodePath().empty();
                    // A folder handed over before (the picture import's target) is the one to show.
                    handedPath_ = app->GetTreeViewServer()->PendingPath();
                }
                app->AttachFolderTree(TreeView, true);
                treeAttached_ = true;
                // The tabs follow the server's root on every activation and not the last click
                // here, because the root is shared and may have changed while the screen was
                // hidden.
                const bool desktop = app->GetTreeViewServer()->IsDesktopRoot();
                MyComputerTabButton->SetDown(desktop);
                MyPicturesTabButton->SetDown(!desktop);
            }
            return 0;
        }
        if (message == WM_FrameCanLeave || message == WM_FrameDeactivate)
            return 0;
    } catch (const std::exception& e) {
        WriteReport(std::string("FrmOrganizing.TFrameOrganizing.WndProc: ") + e.what());
        return 0;
    }
    return TFrame::WndProc(message, wParam, lParam);
}

// On the first visit a handed folder wins, then the pictures folder if nothing useful was
// remembered. If a real folder was remembered and the grid shows it, no branch applies and the
// view stays as it is. On later visits only an empty grid is filled, through ShowFolder, which
// leaves the tabs alone.
void TFrameOrganizing::Open(int32_t pageId, const std::vector<std::string>& arguments) {
    (void)pageId;
    (void)arguments;
    // The first visit without a remembered folder, or with only the Desktop itself
    // remembered (the stored default), opens the user's pictures.
    const bool onlyDesktop = !TreeView->Selected() || TreeView->Selected() == TreeView->TopNode();
    // A folder handed over before the first showing (the picture import's target) is shown.
    if (!visited_ && !handedPath_.empty())
        ShowFolder(handedPath_);
    else if (!visited_ && (!rememberedPath_ || ImageViewer->Folder().empty() || onlyDesktop))
        MyPicturesTabClick();
    else if (ImageViewer->Folder().empty())
        ShowFolder(PicturesFolder());
    // Limits the handed folder to the first visit: handedPath_ is not cleared, so without this
    // flag each return to the screen would jump back to it.
    visited_ = true;
    GetCtxOrganizing()->Activate(this);
}

// The label and the grid are set before the tree is touched, so they keep the folder even if
// SetPath throws. Until the tree is attached only these two change.
void TFrameOrganizing::ShowFolder(const std::string& folder) {
    FolderLabel->SetCaption(folder);
    ImageViewer->SetFolder(folder);
    if (!treeAttached_)
        return;
    try {
        const QSignalBlocker quiet(TreeView);
        TreeView->SetPath(folder);
    } catch (const std::exception&) {
        // A folder the tree cannot show stays in the grid alone.
    }
}

const std::string& TFrameOrganizing::Folder() const { return ImageViewer->Folder(); }

void TFrameOrganizing::SelectionChanged() { GetCtxOrganizing()->UpdateKeywordActions(); }

// With several pictures selected, the first one in the selection is opened; with none, the click
// does nothing.
void TFrameOrganizing::EditButtonClick() {
    if (!ImageViewer || ImageViewer->Selection().Count() == 0)
        return;
    EditViewPicture(ImageViewer->Selection().GetItem(0), ImageViewer, EditorPagesAll, 1);
}

// The root is changed before ShowFolder, so that SetPath looks for the folder under the new root.
// A failure to set the root is only reported: the grid still shows the folder and the tab still
// goes down.
void TFrameOrganizing::MyPicturesTabClick() {
    const std::string folder = PicturesFolder();
    try {
        if (TUVOApp* app = GetApp(); app && treeAttached_)
            app->GetTreeViewServer()->SetRoot(folder);
        else
            TreeView->SetRoot(folder);
    } catch (const std::exception& e) {
        WriteReport(std::string("FrmOrganizing.TFrameOrganizing.MyPicturesTabClick: ") + e.what());
    }
    ShowFolder(folder);
    MyPicturesTabButton->SetDown(true);
}

// Changes only the root and names no folder for the grid, in contrast to MyPicturesTabClick. The
// grid follows when the tree reports a new selection.
void TFrameOrganizing::MyComputerTabClick() {
    try {
        if (TUVOApp* app = GetApp(); app && treeAttached_)
            app->GetTreeViewServer()->ShowMyComputer();
        else
            TreeView->SetRoot("rfDesktop");
    } catch (const std::exception& e) {
        WriteReport(std::string("FrmOrganizing.TFrameOrganizing.MyComputerTabClick: ") + e.what());
    }
    MyComputerTabButton->SetDown(true);
}

// The keyword rows depend on the width, so they are laid out again after the base class has
// handled the event. The check matters because the controller is shared: a resize of a frame it is
// not serving, or not yet serving during construction, must not touch the editor of another.
void TFrameOrganizing::resizeEvent(QResizeEvent* event) {
    TFrame::resizeEvent(event);
    if (GetCtxOrganizing()->Frame() == this)
        GetCtxOrganizing()->UpdateKeywordEditor();
}

void TFrameOrganizing::UpdateToolButtons() { SelectionChanged(); }
