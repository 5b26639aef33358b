#pragma once
// The program's one message box: a skinned dialog with the kind's header, an
// HTML view for the text and a row of buttons.
#include "core/UVOErrors.h"
#include "ui/XVImage.h"  // the HTML view is a QTextBrowser to every caller

#include <QDialog>

#include <optional>
#include <string>
#include <vector>

class TAppSettings;
class TXVButton;
class TXVPanel;

struct TInfoBoxButtonSpec {
    std::string Caption;
    std::string PictureId;
    int ModalResult = 0;
};

// The button a value makes; nothing for bAll, bNoToAll, bYesToAll and bHelp.
std::optional<TInfoBoxButtonSpec> InfoBoxButtonSpec(TAppMsgDlgBtn button);

struct TInfoBoxHeader {
    std::string Text;
    std::string PictureId;
};
// The header of a kind (0 warning .. 4 advice); other kinds keep "Tipp".
TInfoBoxHeader InfoBoxHeader(uint8_t kind);

// Left edges of the buttons of a row by "info_box_buttons_position" ("left",
// "center", "rightmiddle", anything else right-aligned; case ignored).
std::vector<int> ArrangeInfoBoxButtons(const std::string& position, int clientWidth, int offset, int space,
                                       const std::vector<int>& widths);

// Text from outside (a server's message, a file name) as HTML body text.
std::string HtmlEscapeText(const std::string& text);

class TFormInfoBox : public QDialog {
public:
    // settings: the settings list the box reads its button placement from (may be null).
    explicit TFormInfoBox(QWidget* parent = nullptr, const TAppSettings* settings = nullptr);

    // Fills the box: text by mode (0 body HTML, 1 and 2 bold, 3 whole document, 4 an HTML
    // file below the current folder), header by kind, buttons by the list.
    void Fill(const std::string& text, uint8_t textMode, uint8_t kind, std::vector<TAppMsgDlgBtn> buttons,
              int32_t width, int32_t height, bool scrollable);
    // Fill, show modally; the result of the button that closed it (2 for the close box).
    int ShowBox(const std::string& text, uint8_t textMode, uint8_t kind, const std::vector<TAppMsgDlgBtn>& buttons,
                int32_t width, int32_t height, bool scrollable);
    // Places the buttons in the bottom panel by the settings.
    void ArrangeButtons();
    // The answer to the HTML view's request for a file: the resource "Help/" + name
    // (nothing for a name that leaves that folder or is missing). Not attached to
    // the view: its pictures are resource IDs of their own.
    std::optional<std::string> BrowserStreamRequest(const std::string& name) const;

    TXVPanel* BackgroundPanel = nullptr;
    TXVButton* HeaderButton = nullptr;
    TXVHtmlViewer* Browser = nullptr;
    TXVPanel* BottomPanel = nullptr;
    std::vector<TXVButton*> Buttons;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    std::string Setting(const char* key) const;
    const TAppSettings* settings_;
};

// Creates a box owned by parent, shows it modally and frees it. Title and reserved are
// not used: the header names the kind. A visible progress window stays on top no
// more while the box is up.
int ShowMessageBox(QWidget* parent, const std::string& title, const std::string& text, uint8_t textMode,
                   uint8_t kind, const std::vector<TAppMsgDlgBtn>& buttons, int32_t width, int32_t height,
                   int32_t reserved, bool scrollable);

// The error dialog: the request's text as plain text (escaped), kind 1, 360 x 300.
int ShowErrorMessageBox(QWidget* parent, const std::string& title, const TErrorMsgParams& params);
