#include "pictures/screens/FrameOrganizing.h"

#include "app/AppUtils.h"
#include "app/Application.h"
#include "core/FileUtils.h"
#include "core/RegConfiguration.h"
#include "core/ResStrings.h"
#include "pictures/editor/EditPictureDialog.h"
#include "pictures/editor/EditorControls.h"
#include "pictures/foldertree/UVOShellTreeView.h"
#include "pictures/screens/PictureEditor.h"
#include "pictures/views/ImageViewEx.h"
#include "pictures/views/ImageViewTreeLink.h"
#include "ui/XVForms.h"
#include "ui/XVLayout.h"

#include <QFileDialog>
#include <QTimer>

#include <filesystem>

using namespace editorforms;

namespace {

constexpr int kWidth = 800, kHeight = 600, kToolHeight = 52, kTreeWidth = 230;
constexpr int32_t kHelpContext = 30;

std::string PicturesFolder() {
    std::string folder;
    if (TUVOApp* app = GetApp(); app && app->Configuration)
        folder = app->Configuration->Values("MyPicturesPath");
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec))
        folder = GetMyPicturesFolder();
    return folder;
}

}  // namespace

TFrameOrganizing::TFrameOrganizing(QWidget* parent) : TFrame(parent) {
    setObjectName("FrameOrganizing");
    SetFormClassName(this, "TFrameOrganizing");
    HelpContext = kHelpContext;
    resize(kWidth, kHeight);
    EnableAlignment(this);

    ContentPanel = Panel(this, "ContentPanel", "ContentBox", rect());
    SetAlign(ContentPanel, TAlign::alClient);
    EnableAlignment(ContentPanel);
    ToolPanel = Panel(ContentPanel, "ToolPanel", "", QRect(0, 0, kWidth, kToolHeight));
    SetAlign(ToolPanel, TAlign::alTop);
    FolderLabel = Label(ToolPanel, "FolderLabel", "", QRect(12, 16, kWidth - 340, 20));
    SetAnchors(FolderLabel, {true, true, true, false});
    ChooseFolderButton = Button(ToolPanel, "ChooseFolderButton", ResString(311701, "Ordner wählen..."), "standard",
                                QPoint(kWidth - 320, 10), 140);
    SetAnchors(ChooseFolderButton, {false, true, true, false});
    ChooseFolderButton->OnClick = [this](TXVButton*) { ChooseFolderClick(); };
    EditButton = Button(ToolPanel, "EditButton", ResString(311702, "Bild bearbeiten"), "standard",
                        QPoint(kWidth - 170, 10), 150);
    SetAnchors(EditButton, {false, true, true, false});
    EditButton->OnClick = [this](TXVButton*) { EditButtonClick(); };

    TreeView = new TUVOSHellTreeView(ContentPanel);
    TreeView->setObjectName("TreeView");
    SetControlBounds(TreeView, QRect(0, kToolHeight, kTreeWidth, kHeight - kToolHeight));
    SetAlign(TreeView, TAlign::alLeft);
    TreeView->AcceptFileDragObject = true;
    TreeView->SetAutoExpandNodesOnDragOver(true);
    TreeView->CreateDefaultPopupMenu();

    ImageViewer = new TImageViewEx(ContentPanel);
    ImageViewer->setObjectName("ImageViewer");
    SetControlBounds(ImageViewer, QRect(0, kToolHeight, kWidth, kHeight - kToolHeight));
    SetAlign(ImageViewer, TAlign::alClient);
    ImageViewer->SetMultiSelect(true);
    ImageViewer->SetAllImageTypes(true);
    ImageViewer->SetShowExtendedHint(true);
    ImageViewer->SetImageSize(160);
    ImageViewer->SetImageArrangement(2);  // as many columns as the width takes
    ImageViewer->OnSelectionChanged = [this](TImageView*) { UpdateButtons(); };
    ImageViewer->OnRefresh = [this](TImageView*) {
        FolderLabel->SetCaption(ImageViewer->Folder());
        UpdateButtons();
    };
    ImageViewer->OnImageDblClick = [this](TImageView* view, TImageInfo* item) {
        if (item)
            EditViewPicture(item, view, EditorPagesAll, 1);
    };

    LinkImageViewToTree(TreeView, ImageViewer);

    LinkToResources(this);
    UpdateButtons();
}

TFrameOrganizing::~TFrameOrganizing() = default;

void TFrameOrganizing::Open(int32_t pageId, const std::vector<std::string>& arguments) {
    (void)pageId;
    (void)arguments;
    // Once the tree is shown: the shared tree state selects the folder of the last visit.
    QTimer::singleShot(0, this, [this] {
        if (TUVOApp* app = GetApp())
            app->AttachFolderTree(TreeView, true);
        // Nothing remembered but the Desktop itself (the stored default): the user's pictures.
        if (ImageViewer->Folder().empty() || !TreeView->Selected() || TreeView->Selected() == TreeView->TopNode())
            ShowFolder(PicturesFolder());
    });
}

void TFrameOrganizing::ShowFolder(const std::string& folder) {
    FolderLabel->SetCaption(folder);
    try {
        TreeView->SetPath(folder);
    } catch (const std::exception&) {
        // A folder the tree cannot reach is still shown in the grid.
    }
    ImageViewer->SetFolder(folder);
}

const std::string& TFrameOrganizing::Folder() const { return ImageViewer->Folder(); }

void TFrameOrganizing::UpdateButtons() {
    EditButton->setEnabled(ImageViewer && ImageViewer->Selection().Count() == 1);
}

void TFrameOrganizing::EditButtonClick() {
    if (!ImageViewer || ImageViewer->Selection().Count() == 0)
        return;
    EditViewPicture(ImageViewer->Selection().GetItem(0), ImageViewer, EditorPagesAll, 1);
}

void TFrameOrganizing::ChooseFolderClick() {
    QFileDialog dialog(window());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setDirectory(QString::fromStdString(Folder()));
    dialog.setWindowTitle(QString::fromStdString(ResString(311701, "Ordner wählen...")));
    if (ShowModalForm(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    ShowFolder(dialog.selectedFiles().first().toStdString());
}
