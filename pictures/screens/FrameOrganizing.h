#pragma once
// The organising screen (page 48), as far as it stands: the pictures of a
// folder in the thumbnail grid, the user's picture folder ("MyPicturesPath")
// when the page opens, another one through "Ordner wählen...". A double click
// on a picture, or "Bild bearbeiten" with exactly one picture selected, opens
// the picture editor on it with every page, starting on the effects page; the
// grid shows the edited picture afterwards.
#include "app/Navigation.h"

#include <string>
#include <vector>

class TImageViewEx;
class TUVOSHellTreeView;
class TXVButton;
class TXVLabel;
class TXVPanel;

class TFrameOrganizing : public TFrame {
public:
    explicit TFrameOrganizing(QWidget* parent = nullptr);
    ~TFrameOrganizing() override;

    // Shows the user's picture folder the first time; later visits keep the folder.
    void Open(int32_t pageId, const std::vector<std::string>& arguments) override;

    // The picture view scans the folder; the grid fills when the scan is done.
    void ShowFolder(const std::string& folder);
    const std::string& Folder() const;
    // The editor on the first selected picture (enabled with exactly one).
    void EditButtonClick();
    // Asks for another folder (a folder dialog through the modal-window stack).
    void ChooseFolderClick();

    TXVPanel* ContentPanel = nullptr;
    TXVPanel* ToolPanel = nullptr;
    TXVLabel* FolderLabel = nullptr;
    TXVButton* ChooseFolderButton = nullptr;
    TXVButton* EditButton = nullptr;
    TImageViewEx* ImageViewer = nullptr;
    TUVOSHellTreeView* TreeView = nullptr;

private:
    void UpdateButtons();
};
