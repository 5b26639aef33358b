#pragma once
// The disc backup (page 49, a dialog): the recorder list, what the inserted
// medium holds, the three backup modes with their counts, erasing, writing
// with "close medium", and the progress and status of the recorder. It cannot
// be left while a medium is erased or written.
#include "app/Navigation.h"
#include "ui/XVStdCtrls.h"

#include <string>

class TXVButton;
class TXVGauge;
class TXVLabel;

class TFrameCDBackup : public TFrame {
public:
    explicit TFrameCDBackup(QWidget* parent = nullptr);
    ~TFrameCDBackup() override;

    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    // The radio captions formatted with the mode counts (their "%s" templates kept).
    void SetModeCaptions(const std::string& archive, const std::string& all, const std::string& selected);
    void CloseClick();

    TXVLabel* InsertLabel = nullptr;
    TXVLabel* RecorderLabel = nullptr;
    TXVComboBox* RecorderComboBox = nullptr;
    TXVButton* ErasewMediumButton = nullptr;
    TXVButton* UpdateInfoButton = nullptr;
    TXVLabel* MediumTitleLabel = nullptr;
    TXVLabel* MediumInfoLabel = nullptr;
    TXVLabel* ModeLabel = nullptr;
    TXVRadioButton* BackupArchiveRadioButton = nullptr;
    TXVRadioButton* BackupAllRadioButton = nullptr;
    TXVRadioButton* BackupSelectedRadioButton = nullptr;
    TXVLabel* PrepareLabel = nullptr;
    TXVCheckBox* CloseMediumCheckBox = nullptr;
    TXVLabel* WriteLabel = nullptr;
    TXVLabel* ProgressLabel = nullptr;
    TXVGauge* CDProgressBar = nullptr;
    TXVLabel* BurnStatusLabel = nullptr;
    TXVLabel* ErrorLabel = nullptr;
    TXVButton* CDBurnButton = nullptr;
    TXVButton* CloseButton = nullptr;

    // The radio captions as the frame has them, each with one "%s".
    std::string ArchiveTemplate, AllTemplate, SelectedTemplate;
};
