#pragma once
// The document browser (page 2 with a document that is no XNF page): an HTML
// page of the data folder in the main window's panel, its title above it. The
// page's braced fields are filled before it is shown, its pictures are read by
// their names with the path placeholders expanded, and its links run as commands.
#include "app/Navigation.h"

#include <string>

class TXVLabel;
class TXVPanel;
class TDocumentView;

class TFrameBrowser : public TFrame {
public:
    explicit TFrameBrowser(QWidget* parent = nullptr);

    TXVPanel* BackPanel = nullptr;
    TXVPanel* BackgroundBrowserPanel = nullptr;
    TXVLabel* TitleLabel = nullptr;
    TDocumentView* Browser = nullptr;

    // Page 2: the first argument is the document, the second the help topic.
    void Open(int32_t pageId, const std::vector<std::string>& arguments) override;
    // Shows the file (placeholders expanded); a file that cannot be read shows why.
    void ShowFile(const std::string& fileName);
    // 0x498: the current document is read anew.
    void RefreshPage() override;
    const std::string& CurrentFile() const { return currentFile_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void LinkClicked(const std::string& link);
    void Arrange();
    std::string currentFile_;
};
