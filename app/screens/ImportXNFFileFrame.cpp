/*
 * Hosts the XNF viewer as a full-size screen. On activation it gives the viewer the current page
 * file; clicks in the page go to the navigation, and texts pass through the application's field
 * expansion.
 */
#include "app/screens/ImportXNFFileFrame.h"

#include "app/AppUtils.h"
#include "app/MainWindow.h"
#include "app/screens/XNFView.h"
#include "core/UVOErrors.h"
#include "ui/XVForms.h"
#include "ui/XVLayout.h"

#include <QResizeEvent>

TImportXNFFileFrame::TImportXNFFileFrame(QWidget* parent) : TFrame(parent) {
    setObjectName("ImportXNFFileFrame");
    SetFormClassName(this, "TImportXNFFileFrame");
    resize(800, 540);
    XNFViewer = new TXNFViewer(this);
    XNFViewer->setObjectName("XNFViewer");
    XNFViewer->setGeometry(rect());
    SetAlign(XNFViewer, TAlign::alClient);
    // Clicked controls run their hint as a command; texts take the application's fields.
    XNFViewer->OnNavigateClick = [](QWidget* sender) { AppNavigation().ExecuteControlCommand(sender); };
    XNFViewer->OnReplaceFields = [](const std::string& text) {
        std::string result;
        ExpandTextFields(text, 0, result);
        return result;
    };
}

intptr_t TImportXNFFileFrame::WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    try {
        if (message == WM_FrameActivate) {
            // The file is asked for at each activation, so a page named by a command since the
            // last one is picked up here.
            XNFViewer->SetXNFFile(CurrentXNFPageFile());
            return 0;
        }
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "FrmImportXNFFile.TImportXNFFileFrame.WndProc", error);
        // A page that fails to load still counts as handled, and the exception does not leave the
        // window procedure.
        return 0;
    }
    return TFrame::WndProc(message, wParam, lParam);
}

// Reloads what the viewer already has, without asking for the current page file again.
void TImportXNFFileFrame::RefreshPage() { XNFViewer->Reload(); }

void TImportXNFFileFrame::resizeEvent(QResizeEvent* event) {
    TFrame::resizeEvent(event);
    XNFViewer->setGeometry(rect());
}
