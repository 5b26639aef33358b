#pragma once
// The program's side of the cart file routines: Qt's file dialog for the cart's
// save and open dialogs, the message box, the progress display and the settings.
#include "ordering/cart/CartFile.h"

#include <QString>

#include <functional>

class QFileDialog;
class QWidget;

// "Name (*.psc)|*.psc;*.qmv" as Qt writes a name filter: "Name (*.psc *.qmv)".
QString QtCartFileFilter(const std::string& filter);

// The dialog, set up but not run: mode, proposed name, filter, default
// extension and folder. The cart asks its own overwrite question.
QFileDialog* CreateCartFileDialog(QWidget* parent, const TCartFileDialog& dialog);

// What the application object gives the cart file routines.
class TAppCartFileUI : public TCartFileUI {
public:
    // The message box: text, kind (0 warning, 2 information, 3 question), Yes/No when asking.
    using TBox = std::function<int(const std::string& text, uint8_t kind, bool yesNo)>;
    using TSetting = std::function<std::string(const std::string& name)>;
    TAppCartFileUI(std::function<QWidget*()> parent, TBox box, TSetting setting);
    ~TAppCartFileUI() override;

    bool RunFileDialog(const TCartFileDialog& dialog, std::string& fileName) override;
    void ShowMessage(const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    void Notify(uint8_t code, const std::string& text, float fraction) override;
    void ProcessMessages() override;
    void SetWaitCursor(bool on) override;
    std::string Setting(const std::string& name) override;

private:
    std::function<QWidget*()> parent_;
    TBox box_;
    TSetting setting_;
    int waitDepth_ = 0;
    bool processing_ = false;
};
