#pragma once
// An HTML view of a page file of the data folder: its pictures are read by
// their names with the path placeholders expanded; a name without a folder is
// looked for beside the page, then among the resources.
#include "ui/XVImage.h"

#include <filesystem>

class TDocumentView : public TXVHtmlViewer {
public:
    explicit TDocumentView(QWidget* parent = nullptr) : TXVHtmlViewer(parent) {}
    // The folder of the page shown; empty: names are resources only.
    std::filesystem::path DocumentFolder;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};
