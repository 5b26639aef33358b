#pragma once
// The screen of XNF pages (page 2 with an ".xnf" file or without argument): it
// shows the current XNF page file, the start page "{Data}/Overview.xnf" unless
// a command named another.
#include "app/Navigation.h"

class TXNFViewer;

class TImportXNFFileFrame : public TFrame {
public:
    explicit TImportXNFFileFrame(QWidget* parent = nullptr);

    TXNFViewer* XNFViewer = nullptr;

    // 0x465: the viewer takes the current XNF page file.
    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    // 0x498: the page is read and built anew.
    void RefreshPage() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
};
