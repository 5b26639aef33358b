#pragma once
// The help window's content (page 9): the topic list on the left, the page on
// the right, printing and closing below. It is made once and kept; entering it
// turns to the help topic of the current screen.
#include "app/Navigation.h"

#include <functional>

class QPrinter;
class THelpBrowser;
class TXVButton;
class TXVLabel;
class TXVListBox;
class TXVPanel;

class THelpFrame : public TFrame {
public:
    explicit THelpFrame(QWidget* parent = nullptr);

    TXVPanel* BackgroundPanel = nullptr;
    TXVButton* HeaderButton = nullptr;
    TXVLabel* TopicTitleLabel = nullptr;  // "Thema"
    TXVLabel* InfoTitleLabel = nullptr;   // "Informationen"
    TXVListBox* TopicListBox = nullptr;
    THelpBrowser* Browser = nullptr;
    TXVPanel* TopSpacer = nullptr;
    TXVPanel* BottomPanel = nullptr;
    TXVButton* PrintButton = nullptr;
    TXVButton* CloseButton = nullptr;

    // The print dialog; true when the user confirmed it. Empty: Qt's print dialog.
    std::function<bool(QPrinter& printer)> RunPrintDialog;
    // The screen whose help topic entering shows; empty: the current screen.
    std::function<TFrame*()> CurrentScreen;

    // With an argument: its number is the help topic.
    void Open(int32_t pageId, const std::vector<std::string>& arguments) override;
    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    void PrintButtonClick();
    void CloseButtonClick();
    // Prints the whole page, from its first to its last sheet.
    void PrintPage(QPrinter& printer);

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    void Entered();
};
