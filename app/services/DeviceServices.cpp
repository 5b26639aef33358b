// Device detection of the application object: the device check handler in
// its "DD State" mode, its reports opening the picture import (page 43), the
// copy's target shown in the folder tree, and the folder tree's import.
#include "app/Application.h"

#include "app/FormUtils.h"
#include "app/MainWindow.h"
#include "core/RegConfiguration.h"
#include "pictures/devices/CameraProvider.h"
#include "pictures/devices/DevCheckHandler.h"
#include "pictures/devices/DeviceChangeInfo.h"

#include <QString>

void TUVOApp::StartDeviceDetection() {
    TDevCheckHandler* handler = GetDevCheckHandler();
    handler->OnDevice = [this] { DeviceFound(); };
    handler->RequestingWidget = MainForm();
    const platform::WindowHandle mainWindow = MainWindow;
    handler->OnTargetFolder = [mainWindow](const std::string& folder) {
        if (mainWindow)
            PostTreeViewFolder(mainWindow, folder);
    };
    handler->ShowMessage = [](const std::string& text) {
        QString html = QString::fromStdString(text).toHtmlEscaped();
        html.replace('\n', QStringLiteral("<br>"));
        ShowInfoBox(nullptr, html.toStdString(), "Fotos kopieren", 2, {TAppMsgDlgBtn::bOK});
    };
    // The folder tree's "Bilder importieren" works with detection on or off.
    SetDeviceImportHandler([](const TDeviceChangeInfo& info) {
        if (TDevCheckHandler* h = ExistingDevCheckHandler())
            h->HandleDeviceRecord(info);
    });
    if (!Settings || !Settings->IsOn(AppIni::UseDevCheck))
        return;
    // Cameras under Computer in the folder trees, coming and going with the cameras.
    StartCameraProvider();
    handler->SetMode(Configuration ? Configuration->GetInteger("DD State") : 2);
    SwitchDeviceDetection = [](int32_t mode) {
        if (TDevCheckHandler* h = ExistingDevCheckHandler())
            h->SetMode(mode);
    };
}

void TUVOApp::StopDeviceDetection() {
    StopCameraProvider();
    SetDeviceImportHandler(nullptr);
    SwitchDeviceDetection = nullptr;
    FreeDevCheckHandler();
}
