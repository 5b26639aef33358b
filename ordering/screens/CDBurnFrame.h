#pragma once
// The last step of a CD order (page 16): the recorder to use, what the inserted
// medium allows, erasing rewritable discs, and the order written to the disc
// (or saved as an ISO image) with its progress and result.
#include "app/Navigation.h"
#include "ui/XVStdCtrls.h"

#include <string>

class TXVButton;
class TXVGauge;
class TXVLabel;
class TXVPanel;
class TDiscRecorder;

class TFrameCDBurn : public TFrame {
public:
    explicit TFrameCDBurn(QWidget* parent = nullptr);
    ~TFrameCDBurn() override;

    TXVPanel* BackgroundPanel = nullptr;
    TXVPanel* ContentPanel = nullptr;
    TXVLabel* PrepareTitleLabel = nullptr;
    TXVLabel* InsertLabel = nullptr;
    TXVLabel* RelevantLabel = nullptr;
    TXVLabel* RecorderLabel = nullptr;
    TXVComboBox* RecorderComboBox = nullptr;
    TXVLabel* MediumTitleLabel = nullptr;
    TXVLabel* MediumInfoLabel = nullptr;
    TXVButton* UpdateInfoButton = nullptr;
    TXVButton* CDDeleteButton = nullptr;
    TXVLabel* WriteTitleLabel = nullptr;
    TXVLabel* ProgressLabel = nullptr;
    TXVGauge* CDProgressBar = nullptr;
    TXVLabel* BurnStatusLabel = nullptr;
    TXVLabel* ErrorLabel = nullptr;
    TXVLabel* HandInLabel = nullptr;
    TXVButton* CDBurnBackButton = nullptr;
    TXVButton* CDBurnButton = nullptr;
    TXVButton* CDBurnFinishedButton = nullptr;
    TXVButton* PrintButton = nullptr;

    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    void Activate();
    void Deactivate();
    void RecorderComboBoxChange();
    void UpdateMediumInfo();
    void UpdateBurnCaption();
    void CDBurnButtonClick();
    void CDDeleteButtonClick();
    void PrintButtonClick();

    // The recorder's callbacks.
    void Progress(int percent, const std::string& text);
    void EraseProgress(const std::string& text);
    void WriteStatus(const std::string& text, int code);
    void EraseDone(const std::string& text, int code);
    void DeviceChange();

    enum class TState { Idle, Busy, Done };
    void SetState(TState state);
    TState State() const { return state_; }
    bool ISOEntryChosen() const;

private:
    // The answer to the error dialog request (1398).
    intptr_t ErrorRequest(int32_t code, intptr_t lParam);
    // What codes 0, 112, 203, 204 and -5 to -1 do to the controls.
    void ResultHandling(int code);

    bool entered_ = false;
    TState state_ = TState::Idle;
    std::string couponCode_;  // of the order being written, recorded once the disc is done
};
