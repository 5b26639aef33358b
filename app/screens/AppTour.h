#pragma once
// The program tour (page 40): the tour page "{Data}/Tour/Tour.html" in a
// dialog, with the choice whether it is shown at start ("ShowTour").
#include "app/screens/DocumentView.h"

#include <QDialog>

class TRegConfiguration;
class TXVButton;
class TXVLabel;
class TXVPanel;
class QCheckBox;

class TAppTourForm : public QDialog {
public:
    // configuration: where "ShowTour" is kept; nullptr takes the application object's.
    explicit TAppTourForm(QWidget* parent = nullptr, TRegConfiguration* configuration = nullptr);

    TXVPanel* BackgroundPanel = nullptr;
    TXVButton* HeaderButton = nullptr;
    TXVPanel* BrowserPanel = nullptr;
    TDocumentView* Browser = nullptr;
    QCheckBox* ShowIntroOnStartCheck = nullptr;
    TXVLabel* ShowIntroOnStartLabel = nullptr;
    TXVButton* CloseButton = nullptr;

    void reject() override;  // the close box gives 2

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TRegConfiguration* configuration_;
};
