/*
 * Runs the HTML area of an XNF page against a local lab server and checks when the area appears
 * and when it must stay hidden. Show writes a page whose res entries point at the server, the
 * area's thread fetches them in turn, and the finished document is shown on the main thread. The
 * tests therefore have to keep serving events and synchronous calls while they wait, which the
 * local WaitUntil does. The flags stalled and release are shared with the server's handler, and
 * TearDown depends on a fixed order: area, handler, threads, server.
 */
#include "app/screens/XNFHTMLViewer.h"
#include "tests/common/Waits.h"

#include "app/screens/XNFView.h"
#include "labserver/LabServer.h"
#include "platform/messages/Messages.h"
#include "tests/common/TestSupport.h"
#include "tests/ui/UiWidgetSupport.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QApplication>
#include <QTextDocument>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Polls about every 5 ms and does the main thread's work in between. Sleeping alone would not do,
// because a download thread may be waiting for a call that this thread has to serve. The condition
// is tested before the deadline, so a success during the last sleep still counts.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60s) {
    const auto end = std::chrono::steady_clock::now() + testsupport::WaitBound(timeout);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QApplication::processEvents();
        platform::messages::ServeSynchronousCalls();
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// An XNF page with one HTML area, against a lab server on 127.0.0.1 that serves
// the pages it publishes under /files.
struct XNFHtmlTest : SkinnedWidgetTest {
    void SetUp() override {
        SkinnedWidgetTest::SetUp();
        QImage red(30, 20, QImage::Format_RGB888);
        red.fill(Qt::red);
        const auto published = testsupport::SandboxFolder() / "lab-files";
        testsupport::WriteFile(published / "teaser" / "pic.png", EncodeImage(red, "PNG"));
        // The two umlaut bytes are windows-1252 and not valid UTF-8, so the text comes out right
        // only if the meta charset is followed. The literal is split before the e because a hex
        // escape would take that letter as a further digit.
        testsupport::WriteFile(published / "teaser" / "main.html",
                               "<html><head><meta charset=\"windows-1252\"></head><body>"
                               "<p>Gr\xFC\xDF" "e aus dem Labor</p><img src=\"pic.png\"></body></html>");
        labserver::LabServerOptions options;
        options.DataFolder = testsupport::SandboxFolder() / "lab";
        options.FilesFolder = published;
        server = std::make_unique<labserver::LabServer>(options);
        server->Routes().Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            // Handlers run on a server thread, hence the atomic flags. Once stalled is set, the
            // download is known to be in the middle of its request.
            stalled = true;
            // Longer than any wait of a test: an area that waited for this answer never ends first.
            testsupport::WaitUntil([this] { return release.load(); }, 3 * testsupport::kLeastStateWait);
            res.set_content("<html><body>late</body></html>", "text/html");
        });
        server->Start();
        viewer = std::make_unique<TXNFViewer>();
        viewer->resize(400, 300);
        viewer->show();
    }
    void TearDown() override {
        viewer.reset();
        // The handler of /stall may still be waiting, so it is released before the server is
        // stopped. The viewer went first, so a late answer finds no area to show.
        release = true;
        WaitUntil([] { return THTMLDisplayThread::LiveThreads() == 0; });
        server->Stop();
        SkinnedWidgetTest::TearDown();
    }
    // Shows a page whose area has these "res" entries (id, path on the server).
    TXNFHTMLViewer* Show(const std::vector<std::pair<std::string, std::string>>& resources) {
        std::string xml = R"(<page><html left="10" top="10" width="300" height="200" scrollbars="Both">)";
        for (const auto& [id, path] : resources)
            xml += "<res id=\"" + id + "\" url=\"" + server->BaseUrl() + path + "\"/>";
        xml += "</html></page>";
        // Each page gets a new file name, because the viewer ignores a name that it already shows.
        const auto file = testsupport::DataFolder() / ("page" + std::to_string(++pages) + ".xnf");
        testsupport::WriteFile(file, xml);
        viewer->SetXNFFile(file.string());
        const QList<QWidget*> controls = viewer->PageControls();
        // A page that did not yield exactly one control gives null, which the tests check before
        // they go on.
        return controls.size() == 1 ? dynamic_cast<TXNFHTMLViewer*>(controls[0]) : nullptr;
    }
    static bool Ended(TXNFHTMLViewer* html) {
        // Both conditions are needed: the area may have finished while its thread is still winding
        // up, and LiveThreads counts the threads of other areas too.
        return WaitUntil([html] { return !html->Downloading() && THTMLDisplayThread::LiveThreads() == 0; });
    }

    std::unique_ptr<labserver::LabServer> server;
    std::unique_ptr<TXNFViewer> viewer;
    std::atomic<bool> stalled{false};
    std::atomic<bool> release{false};
    int pages = 0;
};

}  // namespace

TEST_F(XNFHtmlTest, DownloadsInOrderThenShowsTheMainDocumentWithItsPicture) {
    // The picture is listed before the document on purpose. The recorded requests must follow this
    // order, not put main first.
    TXNFHTMLViewer* html = Show({{"pic.png", "/files/teaser/pic.png"}, {"main", "/files/teaser/main.html"}});
    ASSERT_NE(html, nullptr);
    EXPECT_TRUE(html->isHidden()) << "hidden until the document is there";
    ASSERT_TRUE(WaitUntil([html] { return !html->isHidden(); }));
    EXPECT_NE(html->toPlainText().toStdString().find("Grüße aus dem Labor"), std::string::npos)
        << "the page's meta charset decodes it";
    const auto requests = server->Recorded();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Path, "/files/teaser/pic.png");
    EXPECT_EQ(requests[1].Path, "/files/teaser/main.html");
    ASSERT_TRUE(Ended(html));
    // The pictures stay with the document after the thread has gone.
    html->resize(280, 190);
    html->document()->adjustSize();
    const QVariant picture = html->document()->resource(QTextDocument::ImageResource, QUrl("pic.png"));
    ASSERT_TRUE(picture.isValid());
    const QImage shown = html->viewport()->grab().toImage();
    bool red = false;
    // One pure red pixel is enough, since the picture is solid red and nothing else on the page
    // is. Both loops end at the first hit.
    for (int y = 0; y < shown.height() && !red; ++y)
        for (int x = 0; x < shown.width() && !red; ++x)
            red = shown.pixelColor(x, y) == QColor(255, 0, 0);
    EXPECT_TRUE(red) << "the downloaded picture is drawn";
}

TEST_F(XNFHtmlTest, WithoutMainOrAfterAFailedDownloadNothingShows) {
    struct TCase {
        const char* name;
        std::vector<std::pair<std::string, std::string>> resources;
        bool reset;
    };
    // Each case ends without a usable main document, or loses a file on the way to it. The last
    // one asks for one byte more than XNFMaxDownloadBytes, so it is the smallest size that must be
    // refused.
    const TCase cases[] = {
        {"no main", {{"pic.png", "/files/teaser/pic.png"}}, false},
        {"404", {{"main", "/status/404"}}, false},
        {"a picture fails first", {{"pic.png", "/files/teaser/missing.png"}, {"main", "/files/teaser/main.html"}}, false},
        {"reset", {{"main", "/files/teaser/main.html"}}, true},
        {"over the cap", {{"main", "/bytes/" + std::to_string(XNFMaxDownloadBytes + 1)}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reset)
            server->ArmFault({labserver::FaultKind::Reset, labserver::FaultSide::Response, 10, 1});
        TXNFHTMLViewer* html = Show(c.resources);
        ASSERT_NE(html, nullptr);
        ASSERT_TRUE(Ended(html));
        // A request to show the area could still be queued after the thread has ended, so the
        // queue is emptied before the check.
        QApplication::processEvents();
        EXPECT_TRUE(html->isHidden());
        server->ClearFault();
    }
    // Proves that the oversized download was really requested, so the area stayed hidden because
    // of its answer and not for want of a request.
    EXPECT_EQ(server->Recorded().back().Path, "/bytes/" + std::to_string(XNFMaxDownloadBytes + 1));
}

TEST_F(XNFHtmlTest, FreedDuringAStalledDownload) {
    TXNFHTMLViewer* html = Show({{"main", "/stall"}});
    ASSERT_NE(html, nullptr);
    ASSERT_TRUE(WaitUntil([this] { return stalled.load(); }));
    viewer.reset();  // frees the area while its thread waits for the server
    // release is still false here, so the thread cannot have ended by getting its answer. It must
    // have noticed the stop itself.
    EXPECT_TRUE(WaitUntil([] { return THTMLDisplayThread::LiveThreads() == 0; }, 10s))
        << "the stopped thread gives up its download";
    release = true;
}

TEST_F(XNFHtmlTest, AReloadStopsTheOldDownloads) {
    TXNFHTMLViewer* first = Show({{"main", "/stall"}});
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(WaitUntil([this] { return stalled.load(); }));
    // Loading the second page may free the first area, so the raw pointer must not be used after
    // that. The QPointer turns null instead.
    QPointer<TXNFHTMLViewer> old = first;
    TXNFHTMLViewer* second = Show({{"main", "/files/teaser/main.html"}});
    ASSERT_NE(second, nullptr);
    // The old request is still held back at this point, so the new area must not depend on the end
    // of the old thread.
    ASSERT_TRUE(WaitUntil([second] { return !second->isHidden(); }));
    release = true;
    EXPECT_TRUE(WaitUntil([] { return THTMLDisplayThread::LiveThreads() == 0; }));
    QApplication::processEvents();
    EXPECT_TRUE(!old || old->isHidden()) << "the old area never shows";
}

// In the last case E4 opens a three-byte UTF-8 sequence, but just one more byte follows. The text
// is thus no valid UTF-8 and is read as windows-1252, where E4 is ä and 80 is the euro sign.
TEST(XNFHtmlText, DecodesByTheMetaCharsetElseUtf8ElseWindows1252) {
    struct TCase {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"<meta charset=\"windows-1252\">\xE4", "<meta charset=\"windows-1252\">ä"},
        {"<META http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\">\xFC",
         "<META http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\">ü"},
        {"<meta charset='utf-8'>ä", "<meta charset='utf-8'>ä"},
        {"ohne Angabe: ä", "ohne Angabe: ä"},
        {"ohne Angabe: \xE4\x80", "ohne Angabe: ä€"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeHTMLText(c.bytes), c.text) << c.bytes;
}
