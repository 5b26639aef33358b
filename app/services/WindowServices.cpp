// The application object's window and resource helpers: button order, minimum
// window size, price labels, the zoom slider and coupon switches, resource
// texts, and the temporary leftovers of earlier runs.
#include "app/Application.h"

#include "app/AppUtils.h"
#include "app/Commands.h"
#include "app/Navigation.h"
#include "platform/files/Files.h"
#include "ui/XVResource.h"

#include <QWidget>

#include <algorithm>

void TUVOApp::ReverseButtons(std::vector<TAppMsgDlgBtn>& buttons) const {
    // A list such as [Yes, No] becomes [No, Yes] in place; with fewer than two buttons there is
    // nothing to swap.
    if (buttons.size() >= 2 && ReverseDialogButtonOrder)
        std::reverse(buttons.begin(), buttons.end());
}

std::string TUVOApp::GetResourceStream(const std::string& name) { return ResourceManager().GetResourceStream(name); }

void TUVOApp::LoadResourceText(const std::string& name, std::string& text) { text = GetResourceStream(name); }

// Height and width are separate settings: one left empty keeps the window's present minimum in
// that direction, so setting only the height leaves the width alone.
void ApplyMinConstraints(const TAppSettings& settings, QWidget* window) {
    if (!window)
        return;
    QSize minimum = window->minimumSize();
    if (!settings.Value(AppIni::MinConstraintsHeight).empty())
        minimum.setHeight(settings.GetInt(AppIni::MinConstraintsHeight));
    if (!settings.Value(AppIni::MinConstraintsWidth).empty())
        minimum.setWidth(settings.GetInt(AppIni::MinConstraintsWidth));
    window->setMinimumSize(minimum);
}

void HidePriceLabels(const TAppSettings& settings, const std::vector<QWidget*>& labels) {
    if (settings.IsOn(AppIni::ShowPrices))
        return;
    // Labels are hidden here and not shown again, so a later change of the setting does not bring
    // them back by itself; null entries are skipped.
    for (QWidget* label : labels)
        if (label)
            label->hide();
}

void TUVOApp::ApplyMinConstraints(QWidget* window) const {
    // The leading :: is needed, because the member of the same name hides the free function inside
    // the class.
    if (Settings)
        ::ApplyMinConstraints(*Settings, window);
}

void TUVOApp::HidePriceLabels(const std::vector<QWidget*>& labels) const {
    if (Settings)
        ::HidePriceLabels(*Settings, labels);
}

void TUVOApp::ApplyZoomSliderSetting(QWidget* slider) const {
    // Without settings the slider is shown; with them the switch decides both ways, so this can
    // also bring back a hidden slider.
    if (slider)
        slider->setVisible(!Settings || Settings->IsOn(AppIni::ActiveZoomSlider));
}

bool TUVOApp::IsCouponVisible() const { return !Settings || Settings->IsOn(AppIni::ShowCoupon); }

void TUVOApp::ExpandTextFieldsDefault(const std::string& text, std::string& result) const {
    ExpandTextFields(text, 0, result);
}

void TUVOApp::DeleteTempFiles() {
    try {
        DeleteTempLeftovers(platform::files::PrivateTempRoot());
    } catch (const std::exception&) {
        // no private root: nothing of ours to delete
    }
}

// Clears whatever row the caller passed in; the other arguments play no part.
void TUVOApp::NoRowRefresh(QWidget*, int, TCartItemData*, QWidget*& row, bool, bool) { row = nullptr; }

void TUVOApp::DeviceFound() { AppNavigation().Navigate(pages::DeviceImport); }
