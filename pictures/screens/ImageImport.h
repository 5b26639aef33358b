#pragma once
// The picture import (page 43, a dialog): offered when a memory card or a
// camera arrives, or from the folder tree's "Bilder importieren". The user
// picks a base folder and a target below it (today's date first, then the
// base folder's subfolders with the date below them); OK copies the device's
// pictures there with a progress dialog, and the folder tree then shows them.
#include "app/Navigation.h"
#include "ui/XVStdCtrls.h"

#include <functional>
#include <string>
#include <vector>

class TXVButton;
class TXVLabel;

class TImageImportFrame : public TFrame {
public:
    explicit TImageImportFrame(QWidget* parent = nullptr);

    void Open(int32_t pageId, const std::vector<std::string>& arguments) override;

    // Fills the target list from the base folder.
    void FillTargets();
    void SetBaseFolder(const std::string& folder);
    std::string BaseFolder() const;
    // base folder + "/" + the selected entry + "/".
    std::string TargetFolder() const;

    void ChangeFolderClick();
    void OKClick();
    void CancelClick();

    TXVButton* HeaderButton = nullptr;
    TXVLabel* HelpLabel = nullptr;
    TXVEdit* BaseFolderEdit = nullptr;
    TXVButton* ChangeFolderButton = nullptr;
    TXVComboBox* TargetFolderCombo = nullptr;
    TXVCheckBox* SupressFormCheckBox = nullptr;
    TXVButton* OKButton = nullptr;
    TXVButton* CancelButton = nullptr;
    TXVButton* HelpButton = nullptr;

    // The folder browser (title, start folder; "" when cancelled); tests replace it.
    static std::function<std::string(QWidget* parent, const std::string& title, const std::string& start)>
        BrowseForFolder;
};

// Today's date as one folder name in the short date form ("16.12.2026"; a
// form with "/" gets "-" in its place).
std::string ImportDateEntry();
// The target list of a base folder: the date, then every subfolder down to
// three levels (in the order the file system lists them, no dot folders, no
// links) as its relative path, "/" and the date.
std::vector<std::string> ImportTargetEntries(const std::string& baseFolder, const std::string& date);
