#pragma once
// The program in one process, as a person starts it: its main window on a fresh
// home and a copy of the sample data, the lab server over HTTPS on a port of its
// own, every message box answered (Yes to the resume question, else the box's
// first choice, unless the test chooses) and recorded. The roads of the order and
// of the prints walk it.
#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/windows/MessageBox.h"
#include "app/Navigation.h"
#include "app/screens/ShellScreens.h"
#include "core/FileUtils.h"
#include "labserver/LabServer.h"
#include "ordering/HttpClient.h"
#include "ordering/OrderInterface.h"
#include "ordering/screens/EditDeliveryInfoFrame.h"
#include "ordering/screens/OrderingScreens.h"
#include "ordering/screens/RegisterFrame.h"
#include "ordering/xtci/XTCI.h"
#include "photobook/ProductItem.h"
#include "platform/messages/Messages.h"
#include "tests/common/ProgramRun.h"
#include "tests/common/TestSupport.h"
#include "tests/ordering/LabFixture.h"
#include "ui/XVImage.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace programroad {

namespace fs = std::filesystem;

inline std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class ProgramRoad : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterXTCIProtocol();
        RegisterOrderingScreens();
        RegisterShellScreens();
        labserver::LabServerOptions options;
        options.Https = true;
        options.Identity = labtest::Pki().Server;
        options.DataFolder = testsupport::SandboxFolder() / "lab";
        // The lab's price data in a copy of the test's own, which a test may change.
        options.PriceFolder = testsupport::SandboxFolder() / "prices";
        fs::create_directories(options.PriceFolder);
        fs::copy_file(testsupport::SourceFolder() / "labserver" / "data" / "pricelists.xml",
                      options.PriceFolder / "pricelists.xml");
        priceFile = options.PriceFolder / "pricelists.xml";
        server = std::make_unique<labserver::LabServer>(options);
        server->Start();

        programFolder = testsupport::SandboxFolder() / "program";
        testsupport::LayOutProgramFolder(programFolder, server->Port());
        // The server traffic is logged: no secret may reach the log.
        testsupport::WriteFile(programFolder / "Debug.cfg", "EnableProtocolLog=1\n");
        setenv("ALBARO_TRUST_FILE", labtest::TrustFile().c_str(), 1);

        answerer = new QTimer;
        QObject::connect(answerer, &QTimer::timeout, [this] { AnswerBoxes(); });
        answerer->start(10);
    }
    void TearDown() override {
        delete answerer;
        StopProgram();
        GetINA().SetLimits(TINALimits{});
        unsetenv("ALBARO_TRUST_FILE");
        ClearPathPlaceholders();
        server->Stop();
    }

    void StartProgram() {
        app = testsupport::StartProgramIn(programFolder);
        GetINA().SetTrustFile(labtest::TrustFile());
        ASSERT_FALSE(app->Terminated);
        form = dynamic_cast<TMainForm*>(app->MainForm());
        ASSERT_NE(form, nullptr);
        testsupport::Settle();
    }
    void StopProgram() {
        if (!app)
            return;
        delete app->MainForm();
        app.reset();
        form = nullptr;
    }

    // Answers every message box of the program: Yes to the resume question, else the box's first choice.
    // A file dialog takes fileToChoose when the test names one.
    virtual void AnswerBoxes() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* files = dynamic_cast<QFileDialog*>(widget); files && files->isVisible() && lookAtFileDialog) {
                // The test looks at the dialog until it has seen what it wanted; then it is cancelled.
                if (lookAtFileDialog(*files)) {
                    lookAtFileDialog = nullptr;
                    files->reject();
                }
                continue;
            }
            if (auto* files = dynamic_cast<QFileDialog*>(widget);
                files && files->isVisible() && !fileToChoose.empty()) {
                // A dialog that became active before this answer has the focus in its name field, and
                // selectFile leaves a focused name field as it is: the focus goes, so that the name goes in.
                if (QWidget* focused = files->focusWidget())
                    focused->clearFocus();
                files->selectFile(QString::fromStdString(std::exchange(fileToChoose, {})));
                static_cast<QDialog*>(files)->accept();  // the dialog's own check of the name runs
                continue;
            }
            auto* box = dynamic_cast<TFormInfoBox*>(widget);
            if (!box) {
                // The tour and other windows that come up by themselves are closed.
                if (auto* dialog = dynamic_cast<QDialog*>(widget); dialog && dialog->isVisible() && dialog->isModal()) {
                    dialogsClosed.push_back(dialog->objectName().toStdString());
                    dialog->reject();
                }
                continue;
            }
            if (!box->isVisible())
                continue;
            std::string text;
            if (auto* view = box->findChild<QTextBrowser*>())
                text = view->toPlainText().toStdString();
            boxes.push_back(text);
            box->done(choose ? choose(text) : text.find("abgebrochener Auftrag") != std::string::npos ? 6 : 1);
        }
    }

    bool RunUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
        return testsupport::RunEventsUntil(done, timeoutMs);
    }

    template <class Frame>
    Frame* Current() {
        return dynamic_cast<Frame*>(AppNavigation().CurrentFrame.data());
    }
    template <class Frame>
    Frame* WaitFor() {
        Frame* frame = nullptr;
        RunUntil([&] { return (frame = Current<Frame>()) != nullptr; });
        return frame;
    }

    // What the program shows, for a failure's message.
    std::string Situation() {
        std::string text = "current screen: ";
        if (TFrame* frame = AppNavigation().CurrentFrame.data())
            text += frame->objectName().toStdString();
        if (auto* registration = Current<TFrameRegister>())
            text += " (" + registration->ErrorLabel->Caption() + ")";
        if (auto* delivery = Current<TFrameEditDeliveryInfo>())
            text += " (" + delivery->ErrorLabel->Caption() + ")";
        for (const std::string& box : boxes)
            text += "\nbox: " + box;
        if (app)
            text += "\nactions " + std::to_string(app->CurrentAction) + "/" + std::to_string(app->NextAction) +
                    ", requests running " +
                    std::to_string(app->OrderInterface ? app->OrderInterface->RunningCount() : -1) +
                    (app->CloseAfterCancel ? ", closing after the cancel" : "");
        return text;
    }

    // With ALBARO_SCREENSHOT_DIR set, the screen as it stands is saved there.
    static void Shoot(QWidget* screen, const char* name) {
        const char* folder = std::getenv("ALBARO_SCREENSHOT_DIR");
        if (!folder || !screen)
            return;
        QApplication::processEvents();
        screen->window()->grab().save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
    }

    TProductItem* Product(const std::string& id) {
        TProductItem* product = nullptr;
        EXPECT_TRUE(app->Products->FindById(id, product)) << id;
        return product;
    }

    std::unique_ptr<labserver::LabServer> server;
    fs::path priceFile;  // the lab's price data
    fs::path programFolder;
    std::unique_ptr<TUVOApp> app;
    TMainForm* form = nullptr;
    QTimer* answerer = nullptr;
    std::vector<std::string> boxes;
    // The object names of the other modal windows that came up (and were closed), the tour's among them.
    std::vector<std::string> dialogsClosed;
    // The answer to a message box by its text; empty: Yes to the resume question, else the first choice.
    std::function<int(const std::string& text)> choose;
    // Shown each file dialog while it is up, before any other answer; true: seen enough, cancel it.
    std::function<bool(QFileDialog& dialog)> lookAtFileDialog;
    std::string fileToChoose;  // the next file dialog's answer
};

}  // namespace programroad
