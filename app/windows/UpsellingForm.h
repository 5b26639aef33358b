#pragma once
// The price-advantage notice shown before ordering (page 23): how the order
// would get a better price, with the choice to change the order (result 3) or
// go on with it (result 5), and whether such notices are shown at all.
#include <QDialog>

#include <string>

class TRegConfiguration;
class TXVButton;
class TXVLabel;
class TXVPanel;
class QCheckBox;

class TUpsellingForm : public QDialog {
public:
    // configuration: where "ShowUpselling" is kept; nullptr takes the application object's.
    explicit TUpsellingForm(QWidget* parent = nullptr, TRegConfiguration* configuration = nullptr);

    // The notice text (HTML allowed, as the server sends it).
    void SetText(const std::string& text);

    TXVPanel* BackgroundPanel = nullptr;
    TXVButton* HeaderButton = nullptr;
    TXVLabel* TitleLabel = nullptr;
    TXVLabel* InfoLabel = nullptr;
    QCheckBox* UpsellingCheckbox = nullptr;
    TXVButton* AbortButton = nullptr;
    TXVButton* ContinueButton = nullptr;

    static constexpr int ResultAbort = 3;
    static constexpr int ResultContinue = 5;

    void done(int result) override;
    void reject() override;  // the close box gives 2

protected:
    void showEvent(QShowEvent* event) override;

private:
    TRegConfiguration* configuration_;
};
