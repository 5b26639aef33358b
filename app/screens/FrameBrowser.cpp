/*
 * Shows an HTML document in a titled box inside the main window. Open stores the help topic and
 * hands the document name to ShowFile, which reads the file, fills its fields, gives it to the
 * view and takes the title from the parsed page. A clicked link comes back through LinkClicked,
 * which tries it as a command before treating it as an address. RefreshPage repeats ShowFile with
 * the remembered name, and resizing ends in Arrange, which sizes and centres title and view.
 */
#include "app/screens/FrameBrowser.h"

#include "app/AppUtils.h"
#include "app/Application.h"
#include "app/screens/DocumentView.h"
#include "app/FormUtils.h"
#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/ResStrings.h"
#include "core/StringUtils.h"
#include "core/UVOErrors.h"
#include "platform/files/Files.h"
#include "ui/XVCtrls.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"

#include <QFileInfo>
#include <QResizeEvent>
#include <QTextDocument>
#include <QUrl>

#include <filesystem>

namespace fs = std::filesystem;

namespace {
// DesignHeight covers title and page together, so the view starts with 500 - 30 = 470 pixels below
// the title.
constexpr int DesignWidth = 780, DesignHeight = 500, TitleHeight = 30, MaxWidth = 980;
}

TFrameBrowser::TFrameBrowser(QWidget* parent) : TFrame(parent) {
    setObjectName("FrameBrowser");
    SetFormClassName(this, "TFrameBrowser");
    resize(800, 540);
    EnableAlignment(this);
    BackPanel = new TXVPanel(this);
    BackPanel->setObjectName("BackPanel");
    BackPanel->SetStyle("Background");
    SetAlign(BackPanel, TAlign::alClient);
    EnableAlignment(BackPanel);
    BackgroundBrowserPanel = new TXVPanel(BackPanel);
    BackgroundBrowserPanel->setObjectName("BackgroundBrowserPanel");
    BackgroundBrowserPanel->SetStyle("ContentBoxWF");
    SetAlign(BackgroundBrowserPanel, TAlign::alClient);
    TitleLabel = new TXVLabel(BackgroundBrowserPanel);
    TitleLabel->setObjectName("TitleLabel");
    TitleLabel->SetStyle("TitleBar");
    TitleLabel->SetAutoSize(false);
    TitleLabel->SetCaption(ResString(62580, "Informationen zu den Fotogeschenken"));
    TitleLabel->setGeometry(10, 10, DesignWidth, TitleHeight);
    Browser = new TDocumentView(BackgroundBrowserPanel);
    Browser->setObjectName("Browser");
    Browser->setFrameShape(QFrame::NoFrame);
    Browser->SetStyle("standard");
    Browser->setGeometry(10, 10 + TitleHeight, DesignWidth, DesignHeight - TitleHeight);
    Browser->OnLinkClicked = [this](const std::string& link) { LinkClicked(link); };
    LinkToResources(this);
}

// A missing or unreadable second argument gives help topic 0. Without arguments ShowFile gets an
// empty name, and RefreshPage then does nothing.
void TFrameBrowser::Open(int32_t, const std::vector<std::string>& arguments) {
    int32_t context = 0;
    if (arguments.size() < 2 || !TryStrToInt(arguments[1], context))
        context = 0;
    HelpContext = context;
    ShowFile(arguments.empty() ? std::string() : arguments.front());
}

void TFrameBrowser::ShowFile(const std::string& fileName) {
    // Remembered before the read, so that RefreshPage tries the same document again even after a
    // failure.
    currentFile_ = fileName;
    const fs::path file = platform::files::FromDataPath(ExpandPathPlaceholder(fileName));
    std::string text;
    try {
        text = platform::files::ReadWholeFile(file);
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "FrmBrowser.TFrameBrowser.ShowFile", error);
        WriteReport("document browser: cannot read \"" + file.string() + "\"");
        // The error page belongs to no folder, so the one of the previous document must not stay
        // behind.
        Browser->DocumentFolder.clear();
        // The name goes into markup, so characters such as "&" and "<" are escaped to appear as
        // text.
        const QString shown = QString::fromStdString(fileName).toHtmlEscaped();
        Browser->setHtml("<html><body><p>" +
                         QString::fromStdString(ResString(62581, "Die Seite konnte nicht geöffnet werden:")) +
                         "</p><p>" + shown + "</p></body></html>");
        TitleLabel->SetCaption(ResString(62580, "Informationen zu den Fotogeschenken"));
        return;
    }
    std::string expanded;
    ExpandTextFields(text, 0, expanded);
    // Set before setHtml, so that the view already has this document's folder, not the previous
    // one's, when it takes the page.
    Browser->DocumentFolder = file.parent_path();
    Browser->setHtml(QString::fromUtf8(expanded.data(), qsizetype(expanded.size())));
    // The title is known once setHtml has parsed the page; a missing or blank one falls back to
    // the standard caption.
    const QString title = Browser->document()->metaInformation(QTextDocument::DocumentTitle).trimmed();
    TitleLabel->SetCaption(title.isEmpty() ? ResString(62580, "Informationen zu den Fotogeschenken")
                                           : title.toStdString());
}

void TFrameBrowser::RefreshPage() {
    if (!currentFile_.empty())
        ShowFile(currentFile_);
}

// The decoded text is tried as a command, so "a%7Cb" runs as "a|b". The address check and OpenURL
// get the link as it came, because the encoding is part of an address. What is neither ends as a
// report line.
void TFrameBrowser::LinkClicked(const std::string& link) {
    // The view hands the link over as an address: "|" and blanks of a command come encoded.
    const std::string command = QUrl::fromPercentEncoding(QByteArray::fromStdString(link)).toStdString();
    if (AppNavigation().ExecuteCommand(command))
        return;
    if (IsDesktopAddress(link)) {
        OpenURL(link);
        return;
    }
    WriteReport("document browser: no command \"" + link + "\"");
}

void TFrameBrowser::Arrange() {
    // The page grows with the panel up to a readable width; the whole is centred.
    const QSize area = BackgroundBrowserPanel->size();
    // A panel 800 wide gives 780; one 1200 wide gives 1180, cut to 980. The lower bounds keep
    // width and height positive while the panel is still tiny.
    const int width = std::clamp(area.width() - 20, 200, MaxWidth);
    const int height = std::max(area.height() - 20, 120);
    TitleLabel->resize(width, TitleHeight);
    Browser->resize(width, height - TitleHeight);
    // Comes after both resizes, since centring depends on the final sizes.
    CenterPanelContents(BackgroundBrowserPanel, 0, 0);
}

void TFrameBrowser::resizeEvent(QResizeEvent* event) {
    TFrame::resizeEvent(event);
    // From the outside in: the frame sizes BackPanel, BackPanel sizes the browser panel, and
    // Arrange then reads that panel's new size.
    Realign(this);
    Realign(BackPanel);
    Arrange();
}
