#pragma once
// The program's main window: the button bar across the top and the client
// panel in which the screens are shown one at a time, and the page switcher
// that turns a page id and its arguments into a screen.
//
// Screens of the subsystems register a factory per page id; a page without a
// factory is refused with a report line and leaves the current screen.
#include "core/app/Navigation.h"

#include <QPointer>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class TXVButton;
class TXVPanel;

// Registers the screen of a page; the main window makes it on first use and keeps it.
void RegisterPageFactory(int32_t pageId, TFrameFactory factory);
void UnregisterPageFactory(int32_t pageId);

class TMainForm : public TMessageWidget {
public:
    // navigation: the dispatcher the window serves; nullptr: the application's.
    explicit TMainForm(TAppNavigation* navigation = nullptr, QWidget* parent = nullptr);
    ~TMainForm() override;

    TXVPanel* ButtonPanel = nullptr;
    TXVButton* OverviewButton = nullptr;
    TXVButton* CartButton = nullptr;
    TXVButton* PricelistButton = nullptr;
    TXVButton* SettingsButton = nullptr;
    TXVButton* WebsiteButton = nullptr;
    TXVButton* UpdateButton = nullptr;
    TXVButton* HelpButton = nullptr;
    TXVButton* OrganizingButton = nullptr;
    TXVButton* IntroButton = nullptr;
    TXVButton* CloseButton = nullptr;
    TXVPanel* MainFrame = nullptr;

    bool ImportPending = false;
    bool NavButtonsLocked = false;

    // The page switcher.
    void NavigateTo(int32_t pageId, const std::vector<std::string>& arguments);
    // The screen of a page once it has been made.
    TFrame* Screen(int32_t pageId) const;

    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    void OverviewButtonClick();
    void CartButtonClick();
    void PricelistButtonClick();
    void SettingsButtonClick();
    void HelpButtonClick();
    void IntroButtonClick();
    void OrganizingButtonClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TXVButton* MakeButton(const char* name, const char* caption, const char* picture, int left);
    void UpdateButtons();
    void PlaceButtons();

    TAppNavigation& nav_;
    std::map<int32_t, QPointer<TFrame>> screens_;
    std::vector<std::pair<TXVButton*, int>> designLefts_;
};
