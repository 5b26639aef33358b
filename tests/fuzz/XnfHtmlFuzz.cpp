// The HTML areas of XNF pages on arbitrary downloads: the document and the
// resources an "html" element names (style sheets, pictures) come from the
// input as the display thread hands its downloads over, and the area shows
// them, is laid out and painted, and every link of the document is clicked
// through the page viewer, which runs commands through the navigation. The
// input holds the downloads, each begun by a line "--res <id>" (a first part
// without one is "main"). Besides the sanitizers' findings, a run fails when a
// downloaded page fetches a resource that is none of its downloads, or when a
// click hands the desktop anything but a web or mail address.
#include "app/AppUtils.h"
#include "app/Navigation.h"
#include "app/screens/XNFHTMLViewer.h"
#include "app/screens/XNFView.h"
#include "ui/XVDesign.h"
#include "tests/fuzz/WidgetFuzzSupport.h"

#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

using namespace fuzzsupport;

namespace {

// The area as the page makes it; a resource that it would find outside its downloads is reported.
class TCheckedHTMLViewer : public TXNFHTMLViewer {
public:
    using TXNFHTMLViewer::TXNFHTMLViewer;

protected:
    QVariant loadResource(int type, const QUrl& name) override {
        const QVariant found = TXNFHTMLViewer::loadResource(type, name);
        if (found.isValid() && !found.isNull())
            Fail("a downloaded page fetched a resource that is none of its downloads", name.toString().toStdString());
        return found;
    }
};

struct TDownloads {
    std::vector<std::string> Ids, Streams, Urls;
};

TDownloads Split(const std::string& input) {
    TDownloads downloads;
    const std::string marker = "--res ";
    size_t at = 0;
    std::string id = "main";
    if (input.rfind(marker, 0) != 0) at = std::string::npos;  // a first part of its own
    size_t start = 0;
    for (;;) {
        if (at != std::string::npos) {
            const size_t eol = input.find('\n', at);
            id = input.substr(at + marker.size(), eol == std::string::npos ? std::string::npos : eol - at - marker.size());
            start = eol == std::string::npos ? input.size() : eol + 1;
        }
        const size_t next = input.find("\n" + marker, start);
        downloads.Ids.push_back(id);
        downloads.Streams.push_back(input.substr(start, next == std::string::npos ? std::string::npos : next - start));
        downloads.Urls.push_back("http://127.0.0.1:9/xnf/" + id);
        if (next == std::string::npos || downloads.Ids.size() >= 16) break;
        at = next + 1;
    }
    return downloads;
}

TXNFViewer* page = nullptr;
TAppNavigation* navigation = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartWidgets(argc, argv);
    ResourceManager().LoadDesign();
    SetDesktopOpener([](const std::string& url) {
        if (!IsDesktopAddress(url)) Fail("a click handed the desktop what is no web or mail address", url);
        return true;
    });
    navigation = new TAppNavigation;
    navigation->NavigateCallback = [](int32_t, const std::vector<std::string>&) {};
    page = new TXNFViewer;
    page->resize(800, 600);
    page->OnNavigateClick = [](QWidget* sender) { navigation->ExecuteControlCommand(sender); };
    page->show();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TDownloads downloads = Split(std::string(reinterpret_cast<const char*>(data), size));
    auto* area = new TCheckedHTMLViewer(page->PagePanel(), [](const std::string& url) { page->LinkClick(url); });
    area->setGeometry(10, 10, 400 + int(size % 5) * 60, 300);
    area->ShowDownloads(downloads.Ids, downloads.Streams, downloads.Urls);
    static QImage canvas(800, 600, QImage::Format_ARGB32_Premultiplied);
    area->render(&canvas);
    area->resize(300, 200);
    area->render(&canvas);
    // Every link of the document, clicked.
    std::vector<QString> links;
    for (QTextBlock block = area->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor()) links.push_back(it.fragment().charFormat().anchorHref());
    for (size_t i = 0; i < links.size() && i < 32; ++i) emit area->anchorClicked(QUrl(links[i]));
    delete area;
    SettleEvents();
    return 0;
}
