#pragma once
// The terms of sale (page 28, in a dialog): the resource file "HTML/Terms.html",
// so that an installation's resource folders decide the text.
#include "app/Navigation.h"

class TXVButton;
class TXVHtmlViewer;
class TXVLabel;
class TXVPanel;

class TSellingTermsFrame : public TFrame {
public:
    explicit TSellingTermsFrame(QWidget* parent = nullptr);

    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    // Loads the terms into the view; an installation without them shows an empty page.
    void LoadTerms();

    TXVPanel* BackgroundPanel = nullptr;
    TXVButton* HeaderButton = nullptr;
    TXVLabel* TitleLabel = nullptr;
    TXVHtmlViewer* TermsHTML = nullptr;
    TXVButton* CloseButton = nullptr;
};
