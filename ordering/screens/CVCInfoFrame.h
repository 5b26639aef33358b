#pragma once
// The help on the card verification code (page 29, in a dialog).
#include "app/Navigation.h"

class TXVButton;
class TXVImage;
class TXVLabel;
class TXVPanel;

class TCVCInfoFrame : public TFrame {
public:
    explicit TCVCInfoFrame(QWidget* parent = nullptr);

    TXVPanel* ContentPanel = nullptr;
    TXVButton* HeaderButton = nullptr;
    TXVImage* CVCImage = nullptr;
    TXVLabel* TitleLabel = nullptr;
    TXVLabel* InfoLabel = nullptr;
    TXVButton* CloseButton = nullptr;
};
