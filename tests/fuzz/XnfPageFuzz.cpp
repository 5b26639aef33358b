// The XNF page reader on arbitrary pages: one viewer, as the program keeps one,
// shows each page in turn (built, laid out, painted, its clickable controls
// clicked), and the event loop's turn between two pages frees the page before.
// The HTML areas' downloads go to a port where nothing listens. Besides the
// sanitizers' findings, a run fails when a click hands the desktop anything but
// a web or mail address, or when the page's controls leave the viewer's page panel.
#include "app/AppUtils.h"
#include "app/screens/XNFHTMLViewer.h"
#include "app/screens/XNFView.h"
#include "ordering/HttpClient.h"
#include "ui/XVCtrls.h"
#include "ui/XVDesign.h"
#include "tests/fuzz/WidgetFuzzSupport.h"

#include <QImage>
#include <QMouseEvent>

#include <cstddef>
#include <cstdint>

using namespace fuzzsupport;

namespace {

TXNFViewer* viewer = nullptr;
int pages = 0;

void Click(QWidget* control) {
    const QPointF at(1, 1);
    QMouseEvent press(QEvent::MouseButtonPress, at, control->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, control->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(control, &press);
    QApplication::sendEvent(control, &release);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartWidgets(argc, argv);
    // The bundled design, as the program starts with it.
    ResourceManager().LoadDesign();
    GetINA().SetProxy("127.0.0.1", 9, "", "");
    SetDesktopOpener([](const std::string& url) {
        if (!IsDesktopAddress(url)) Fail("a click handed the desktop what is no web or mail address", url);
        return true;
    });
    viewer = new TXNFViewer;
    viewer->resize(800, 600);
    viewer->OnNavigateClick = [](QWidget*) {};
    viewer->OnReplaceFields = [](const std::string& text) { return text; };
    viewer->show();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Two names in turn: the same name again shows nothing new.
    const fs::path file = RunData() / (++pages % 2 ? "Page1.xnf" : "Page2.xnf");
    WriteBytes(file, data, size);
    viewer->SetXNFFile(file.string());
    for (QWidget* control : viewer->PageControls())
        if (control->parentWidget() != viewer->PagePanel()) Fail("a page control outside the page panel");
    viewer->resize(640 + pages % 3 * 80, 480);
    // One canvas for every page: a picture of the viewer's size each time would cost more than the page.
    static QImage canvas(800, 600, QImage::Format_ARGB32_Premultiplied);
    viewer->render(&canvas);
    for (QWidget* control : viewer->PagePanel()->findChildren<QWidget*>())
        if (!ControlHint(control).empty() && control->isVisible()) Click(control);
    SettleEvents();
    return 0;
}
