/*
 * Fills a TWizardServices table with small lambdas and hands it to the wizard, which thereby needs
 * no direct access to the application object; those that use the application look it up at each
 * call and do nothing, or return null or the default, when there is none.
 */
#include "photobook/screens/WizardServices.h"

#include "app/AppUtils.h"
#include "app/Application.h"
#include "photobook/wizard/SmallPhotobookWizard.h"
#include "ui/XVForms.h"

#include <QDialog>
#include <QPointer>

void InstallWizardServices() {
    TWizardServices services;
    services.UpdateCartPrices = [] {
        if (TUVOApp* app = GetApp()) app->UpdateCartPrices(true);
    };
    services.GetTreeViewServer = []() -> TTreeViewServer* {
        TUVOApp* app = GetApp();
        return app ? app->GetTreeViewServer() : nullptr;
    };
    services.AttachFolderTree = [](TUVOSHellTreeView* tree, bool restoreRoot) {
        if (TUVOApp* app = GetApp()) app->AttachFolderTree(tree, restoreRoot);
    };
    // Inside the lambda FormatPrice means the free function, which writes into text, and not the
    // service field of that name.
    services.FormatPrice = [](double price) {
        std::string text;
        FormatPrice(true, false, text, static_cast<float>(price));
        return text;
    };
    services.ReadRegistryBool = [](const std::string& name, bool defaultValue) {
        TUVOApp* app = GetApp();
        return app && app->Configuration ? app->Configuration->GetBoolean(name) : defaultValue;
    };
    services.WriteRegistryBool = [](const std::string& name, bool value) {
        if (TUVOApp* app = GetApp(); app && app->Configuration) app->Configuration->WriteElement(name, value);
    };
    // The pointer starts empty on each call, so no form is carried over from an earlier one. A
    // result that is no QDialog comes back as null.
    services.CreateForm = [](const std::function<QDialog*()>& formClass) -> QDialog* {
        QPointer<QWidget> form;
        CreateFormOnce(form, [&formClass]() -> QWidget* { return formClass(); });
        return qobject_cast<QDialog*>(form.data());
    };
    services.PushModalForm = [](QWidget* form) { PushModalForm(form); };
    services.PopModalForm = [] { PopModalForm(); };
    // Only centres and runs the form; the modal-form stack is left to the two services above.
    services.RunModal = [](QDialog& form) {
        CentreOnOwner(&form);
        return form.exec();
    };
    SetWizardServices(std::move(services));
}
