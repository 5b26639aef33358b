/*
 * Starts the application object on a private copy of the data and routes its message boxes, page
 * requests and cart calls into the fixture's own records, so a screen can run without dialogs or a
 * page switcher. The destructor takes the navigation hooks out again, as they are global and
 * capture the fixture. NewBook refills the global book data and belongs before the screen is
 * entered; Spin and SpinUntil keep events running meanwhile.
 */
#include "tests/photobook_screens/ScreenSupport.h"

#include "core/FileUtils.h"
#include "tests/common/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

namespace fs = std::filesystem;

namespace pbscreen {

ScreenFixture::ScreenFixture() {
    ProgramFolder = testsupport::SandboxFolder() / "program";
    fs::create_directories(ProgramFolder);
    fs::copy(testsupport::SourceFolder() / "data", ProgramFolder / "Data", fs::copy_options::recursive);
    fs::rename(ProgramFolder / "Data" / "Resources", ProgramFolder / "Resources");
    TUVOAppArgs args;
    args.ShortName = "qmv";
    args.ProgramFolder = ProgramFolder;
    app_ = std::make_unique<TUVOApp>(args);
    app_->Title = "Vantogo";
    app_->MessageBoxCallback = [this](const std::string&, const std::string& text, uint8_t, uint8_t,
                                      const std::vector<TAppMsgDlgBtn>&, int32_t, int32_t, int32_t, bool) {
        Boxes.push_back(text);
        // With Answers {2} the first box gets 2 and later ones get 1.
        if (Answers.empty()) return 1;
        const int answer = Answers.front();
        Answers.pop_front();
        return answer;
    };
    AppNavigation().NavigateCallback = [this](int32_t page, const std::vector<std::string>& arguments) {
        std::string entry = std::to_string(page);
        for (const auto& a : arguments) entry += " " + a;
        Pages.push_back(entry);
    };
    AppNavigation().IncludePhotobookInCart = [this] { ++BooksIntoCart; };
    PhotoBookData() = {};
}

ScreenFixture::~ScreenFixture() {
    AppNavigation().NavigateCallback = nullptr;
    AppNavigation().IncludePhotobookInCart = nullptr;
    AppNavigation().CurrentFrame = nullptr;
    PhotoBookData() = {};
    app_.reset();
    ClearPathPlaceholders();
}

void ScreenFixture::NewBook(const std::string& productId) {
    // Drops what an earlier book left behind before the new fields are set.
    PhotoBookData() = {};
    PhotoBookData().ProductId = productId;
    PhotoBookData().NewBook = true;
}

void ScreenFixture::Spin(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool SpinUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        // Checked after done(), so a condition that already holds succeeds even with ms at 0.
        if (clock.elapsed() > ms)
            return false;
        ScreenFixture::Spin(20);
    }
    return true;
}

std::string ScreenFixture::Picture(const std::string& name, int width, int height) {
    const fs::path file = testsupport::SandboxFolder() / name;
    // An existing file is kept: a second call with the same name but another size returns the old
    // picture.
    if (!fs::exists(file)) {
        QImage image(width, height, QImage::Format_RGB888);
        image.fill(QColor(70, 130, 90));
        image.save(QString::fromStdString(file.string()), "JPEG", 85);
    }
    return file.string();
}

}  // namespace pbscreen
