// The document browser of page 2: the page's fields and title, its pictures by
// their expanded names, links as commands, the help topic, reloading, and a
// page that cannot be read.
#include "app/screens/FrameBrowser.h"

#include "app/Application.h"
#include "app/screens/DocumentView.h"
#include "app/MainWindow.h"
#include "platform/messages/Messages.h"
#include "tests/app/TestApp.h"
#include "tests/common/TestSupport.h"
#include "ui/XVImage.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTextDocument>
#include <QUrl>

namespace fs = std::filesystem;

namespace {

// Each test gets a browser, a page with two pictures, and a navigation callback that records page
// numbers and arguments instead of switching pages.
class FrameBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        data = GetApp()->DataFolder;
        QImage red(8, 6, QImage::Format_RGB32);
        red.fill(Qt::red);
        fs::create_directories(data / "Info");
        ASSERT_TRUE(red.save(QString::fromStdString((data / "Info" / "red.png").string())));
        ASSERT_TRUE(red.save(QString::fromStdString((data / "Tasse.png").string())));
        testsupport::WriteFile(data / "Info" / "Page.htm",
                               "<html><head><title>Fototassen</title></head><body>"
                               "<p>Die Datei liegt in {[file]{Data}/Tasse.png}.</p>"
                               "<img src=\"{Data}/Tasse.png\"><img src=\"red.png\">"
                               "<a href=\"AddProduct(|products.mug|;GoToCartItem)\">Gestalten</a></body></html>");
        previous = AppNavigation().NavigateCallback;
        // The navigation object is reached through a global function, so the callback in place
        // before is kept and put back in TearDown. Otherwise it would go on pointing to a fixture
        // that is gone.
        AppNavigation().NavigateCallback = [this](int32_t page, const std::vector<std::string>& arguments) {
            navigated.push_back({page, arguments});
        };
    }
    void TearDown() override { AppNavigation().NavigateCallback = previous; }
    // Asks the document for a picture under the name written in the page, the way the text layout
    // does, so the browser's own name lookup is what is tested.
    QImage Picture(const QString& name) {
        return browser.Browser->document()->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>();
    }

    // The order matters: app is built before browser and destroyed after it, so the application
    // exists for the browser's whole life.
    TTestApp app;
    fs::path data;
    TFrameBrowser browser;
    TPageSwitcher previous;
    std::vector<std::pair<int32_t, std::vector<std::string>>> navigated;
};

TEST_F(FrameBrowserTest, ShowsThePageWithItsFieldsTitleAndPictures) {
    // The arguments are the document's name and the help context as text.
    browser.Open(pages::Browse, {"{Data}/Info/Page.htm", "3"});
    EXPECT_EQ(browser.TitleLabel->Caption(), "Fototassen");
    EXPECT_EQ(browser.HelpContext, 3);
    const std::string text = browser.Browser->toPlainText().toStdString();
    // The field in the page's text comes out as the full path in the platform's notation, while
    // CurrentFile() below keeps the placeholder.
    EXPECT_NE(text.find("Die Datei liegt in " + (data / "Tasse.png").string()), std::string::npos) << text;
    EXPECT_EQ(Picture("{Data}/Tasse.png").pixelColor(0, 0), QColor(Qt::red)) << "a name with a placeholder";
    EXPECT_EQ(Picture("red.png").pixelColor(0, 0), QColor(Qt::red)) << "a name beside the page";
    EXPECT_EQ(browser.CurrentFile(), "{Data}/Info/Page.htm");

    // The context is 3 from the call above, so the first case shows that a missing second argument
    // resets it to 0 and doesn't keep the old value. Text that is no number also gives 0.
    for (const auto& [arguments, context] : std::vector<std::pair<std::vector<std::string>, int>>{
             {{"{Data}/Info/Page.htm"}, 0}, {{"{Data}/Info/Page.htm", "x"}, 0}, {{"{Data}/Info/Page.htm", "12"}, 12}}) {
        browser.Open(pages::Browse, arguments);
        EXPECT_EQ(browser.HelpContext, context);
    }
}

TEST_F(FrameBrowserTest, LinksRunAsCommands) {
    browser.Open(pages::Browse, {"{Data}/Info/Page.htm"});
    // The signal is emitted directly, as a click on the link would do. The bars quote the first
    // argument and the semicolon separates the two, so the recorded arguments are products.mug and
    // GoToCartItem without the bars.
    emit browser.Browser->anchorClicked(QUrl("AddProduct(|products.mug|;GoToCartItem)"));
    ASSERT_EQ(navigated.size(), 1u);
    EXPECT_EQ(navigated[0].first, pages::AddProduct);
    EXPECT_EQ(navigated[0].second, (std::vector<std::string>{"products.mug", "GoToCartItem"}));
    emit browser.Browser->anchorClicked(QUrl("NoSuchCommand"));
    EXPECT_EQ(navigated.size(), 1u) << "an unknown command changes nothing";
}

TEST_F(FrameBrowserTest, ReloadsTheDocumentAndTellsWhenAPageCannotBeRead) {
    browser.Open(pages::Browse, {"{Data}/Info/Page.htm"});
    // The file changes under the same name, so the new title can only appear if RefreshPage reads
    // it again.
    testsupport::WriteFile(data / "Info" / "Page.htm", "<html><head><title>Neu</title></head><body>Zweite Fassung</body></html>");
    browser.RefreshPage();
    EXPECT_EQ(browser.TitleLabel->Caption(), "Neu");
    EXPECT_TRUE(browser.Browser->toPlainText().contains("Zweite Fassung"));

    // The page before was titled "Neu"; the failed one has to replace that with the default title
    // and not leave it standing.
    browser.Open(pages::Browse, {"{Data}/Info/Missing.htm"});
    EXPECT_TRUE(browser.Browser->toPlainText().contains("konnte nicht geöffnet werden"));
    EXPECT_TRUE(browser.Browser->toPlainText().contains("Missing.htm"));
    EXPECT_EQ(browser.TitleLabel->Caption(), "Informationen zu den Fotogeschenken");
}

TEST(FrameBrowserPage, PageTwoWithADocumentShowsTheBrowserAndTheRefreshReloadsIt) {
    TTestApp app;
    const fs::path data = GetApp()->DataFolder;
    testsupport::WriteFile(data / "Doc.html", "<html><head><title>Erste</title></head><body>A</body></html>");
    // The factory has to be registered before NavigateTo, which makes the page's frame through it.
    RegisterPageFactory(screens::DocumentBrowser, [](QWidget* owner) { return new TFrameBrowser(owner); });
    TAppNavigation nav;
    TMainForm form(&nav);
    form.NavigateTo(pages::Browse, {"{Data}/Doc.html", "4"});
    auto* browser = dynamic_cast<TFrameBrowser*>(nav.CurrentFrame.data());
    // An assertion that ends the test, because the lines below use the pointer.
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->TitleLabel->Caption(), "Erste");
    EXPECT_EQ(browser->HelpContext, 4);
    EXPECT_EQ(form.CurrentDocument, "{Data}/Doc.html");
    testsupport::WriteFile(data / "Doc.html", "<html><head><title>Zweite</title></head><body>B</body></html>");
    // The message goes to the main window, which passes the refresh on to its current frame.
    // SendMessage returns after it has been handled, so the title can be checked at once.
    platform::messages::SendMessage(form.Handle(), WM_RefreshStartPage);
    EXPECT_EQ(browser->TitleLabel->Caption(), "Zweite");
    // The registration outlives this test's objects, so it is taken back for the tests that
    // follow.
    UnregisterPageFactory(screens::DocumentBrowser);
}

}  // namespace
