#pragma once
// The cart file (extension "psc"): the cart's XML in a data-file container with
// copies of its pictures in the "<name>-Dateien" folder beside it; the save-as
// and open dialogs of the cart; the product change that keeps a design's pictures.
//
// The dialogs, message boxes, progress display and settings belong to the
// program on top: the routines reach them through TCartFileUI, which the
// application installs and the tests script.
#include "ordering/cart/Cart.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// A file dialog as the cart asks for it. Filter is "Name (*.psc)|*.psc" with
// further patterns after ";" ("|*.psc;*.qmv").
struct TCartFileDialog {
    bool Save = true;  // a save dialog, else an open dialog
    std::string FileName;       // proposed name (save)
    std::string Filter;
    std::string DefaultExt;     // without the dot
    std::string InitialFolder;  // with or without the trailing "/"
};

class TCartFileUI {
public:
    virtual ~TCartFileUI() = default;
    // Runs the dialog; false when cancelled, else fileName is the chosen file.
    virtual bool RunFileDialog(const TCartFileDialog& dialog, std::string& fileName) { return false; }
    // A message box with the OK button.
    virtual void ShowMessage(const std::string& text) {}
    // A question with Yes and No; true on Yes.
    virtual bool AskYesNo(const std::string& text) { return false; }
    // The progress display (8 shows it with the text and a fraction from 0 to 1
    // or below 0 for none, 1 closes it).
    virtual void Notify(uint8_t code, const std::string& text, float fraction) {}
    // Lets the windows repaint (never runs user input).
    virtual void ProcessMessages() {}
    virtual void SetWaitCursor(bool on) {}
    // A setting of the settings list by name; "" when absent.
    virtual std::string Setting(const std::string& name) { return {}; }
};

// The installed interface; without one nothing is shown, dialogs are cancelled
// and settings read as absent. The caller keeps it alive while installed.
void SetCartFileUI(TCartFileUI* ui);
TCartFileUI& CartFileUI();

// Resource texts of the cart file.
std::string CartFileDefaultName();  // "Warenkorb"
std::string CartFileFilter(const std::string& legacyExt = {});  // "Vantogo Warenkorb (*.psc)|*.psc[;*.qmv]"
constexpr const char* kCartFileExt = "psc";

// Re-applies the product's page design to the item and puts its pictures back
// into the same fields (print and field by position); pictures the new design
// has no field for go to its empty fields in order. Line 0 goes to the
// product's default leaf. A product without design changes nothing but line 0.
void ApplyProductKeepPictures(TProductCartItemData& item, TProductItem* product);

// Mode 1 asks for the file in a save dialog (not writable, not enough space:
// the dialog again; an existing file only after Yes to the overwrite question,
// which removes the cart stored there first); then the cart is saved with its
// pictures. False when cancelled or the save failed.
bool SaveCartWithDialog(TCart& cart, TCartFileUI& ui);

// Imports a legacy cart file into the application's cart (the open dialog's
// second file kind); empty when the program has none.
using TLegacyCartImportRoutine = std::function<bool(const std::string& fileName)>;

struct TCartOpenOptions {
    TLegacyCartImportRoutine LegacyImport;
    std::string LegacyExt;    // "qmv"
    uint8_t HandlingMode = 1;  // of the new cart ("cart_handling_mode")
};

// Mode 1 asks for the file in an open dialog; a legacy file goes to the legacy
// import (whose answer is the result). Otherwise a new cart loads the file and, only when reading did not
// fail, takes the old one's place in cart with its loaded flag set (the load's
// message shown when it had something to report). A read failure keeps the old
// cart, shows the error and gives false. False when cancelled.
bool OpenCartWithDialog(std::unique_ptr<TCart>& cart, const TCartOpenOptions& options, TCartFileUI& ui);
