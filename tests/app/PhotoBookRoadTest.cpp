// The photo-book road as a customer takes it, in one process: the program with
// its main window on a fresh home and a copy of the sample data, the lab server
// over HTTPS on a port of its own. From the start page every book family of the
// catalogue opens in the photo-book screen with the page count of its smallest
// price step; the small wizard builds an A4 book with a red cover and a title; on the
// screen layouts change by drop, by double-click and from the popup, with the
// question before pictures go and the undo; the cover's colour and title show
// in the preview's pixels; the book is saved from a dialog that starts in the
// documents folder, opened again with the start page's open command, put into
// the cart and ordered from the lab, which receives the red cover and the page
// count. Every step goes through the program's own windows and buttons.
#include "app/Application.h"
#include "app/screens/FrameBrowser.h"
#include "app/screens/ImportXNFFileFrame.h"
#include "app/MainWindow.h"
#include "app/windows/MessageBox.h"
#include "app/Navigation.h"
#include "app/screens/ShellScreens.h"
#include "app/screens/XNFHTMLViewer.h"
#include "core/FileUtils.h"
#include "labserver/LabServer.h"
#include "ordering/HttpClient.h"
#include "ordering/cart/CartItems.h"
#include "ordering/screens/LoginFrame.h"
#include "ordering/screens/OrderConfirmationFrame.h"
#include "ordering/screens/OrderMainFrame.h"
#include "ordering/screens/OrderOverviewFrame.h"
#include "ordering/screens/OrderingScreens.h"
#include "ordering/screens/RegisterFrame.h"
#include "ordering/xtci/XTCI.h"
#include "photobook/PhotoBookData.h"
#include "photobook/ProductItem.h"
#include "photobook/designer/ProductDesigner.h"
#include "photobook/editor/PageThumbView.h"
#include "photobook/render/LayoutView.h"
#include "photobook/screens/FramePhotoBook.h"
#include "photobook/screens/FrameSetupProducts.h"
#include "photobook/screens/PBPreview.h"
#include "photobook/screens/PhotobookScreens.h"
#include "photobook/wizard/PhotobookWizard.h"
#include "photobook/wizard/SmallPhotobookWizard.h"
#include "pictures/dragdrop/DragManager.h"
#include "pictures/foldertree/UVOShellTreeView.h"
#include "pictures/views/XVImageView.h"
#include "platform/messages/Messages.h"
#include "tests/common/ProgramRun.h"
#include "tests/common/TestSupport.h"
#include "tests/ordering/LabFixture.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVLayout.h"
#include "ui/XVStdCtrls.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace {

constexpr const char* kPassword = "Buch-Pass-4417";
constexpr const char* kTitle = "Urlaub 2026 – Sommer";  // the en dash is in the texts' code page

void Click(QWidget* widget, QPoint at, bool twice = false) {
    const QPointF local(at), global(widget->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
    if (twice) {
        QMouseEvent dbl(QEvent::MouseButtonDblClick, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &dbl);
        QMouseEvent again(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &again);
    }
}

// A picture or text area of the designer (a windowless control on its print area).
void ClickArea(TGraphicArea* area, bool twice = false) {
    ASSERT_NE(area, nullptr);
    Click(area->PrintArea(), area->BoundsRect().center(), twice);
}

// An entry of a thumbnail list, as a person clicks it.
void ClickItem(TCustomListViewEx& view, int index, bool twice = false) {
    ASSERT_LT(index, view.Count());
    Click(view.viewport(), view.ItemRect(view.Item(index)).center(), twice);
}

int PictureCount(const TPrintDef& print) {
    int n = 0;
    for (const auto& field : print.Pictures) n += field->Photo->HasPicture();
    return n;
}

int PicturesPlaced(const TPhotoBookDef& book) {
    int n = 0;
    for (const auto& page : book.Pages)
        for (const auto& print : page->Prints) n += PictureCount(*print);
    return n;
}

// Red, green and blue within a tolerance.
bool Near(QColor color, int r, int g, int b, int tolerance = 24) {
    return std::abs(color.red() - r) <= tolerance && std::abs(color.green() - g) <= tolerance &&
           std::abs(color.blue() - b) <= tolerance;
}

class PhotoBookRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterXTCIProtocol();
        RegisterOrderingScreens();
        RegisterPhotobookScreens();
        RegisterShellScreens();
        // The lab publishes the start page's teaser, as it does for the demo run.
        const fs::path published = testsupport::SandboxFolder() / "lab-files";
        fs::create_directories(published);
        fs::copy(testsupport::SourceFolder() / "labserver" / "teaser", published / "teaser", fs::copy_options::recursive);
        server = labtest::StartOrderLab(testsupport::SandboxFolder() / "lab", true, published);
        programFolder = testsupport::SandboxFolder() / "program";
        testsupport::LayOutProgramFolder(programFolder, server->Port());
        setenv("ALBARO_TRUST_FILE", labtest::TrustFile().c_str(), 1);
        // The user's documents folder, as the desktop names it.
        const fs::path home = std::getenv("ALBARO_HOME");
        documents = home / "Dokumente";
        fs::create_directories(documents);
        fs::create_directories(home / ".config");
        testsupport::WriteFile(home / ".config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
        samples = programFolder / "Data" / "Images" / "Samples";

        answerer = new QTimer;
        QObject::connect(answerer, &QTimer::timeout, [this] { AnswerWindows(); });
        answerer->start(10);
    }
    void TearDown() override {
        delete answerer;
        if (app) {
            delete app->MainForm();
            app.reset();
        }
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
        testsupport::RunUntilIdle();
    }

    // The program's windows that wait for the user: message boxes answered by
    // their text, file dialogs given the scripted file, the wizard run by its
    // script; other modal windows (the tour) are closed.
    void AnswerWindows() {
        if (answering) return;
        answering = true;
        // One window a tick: answering runs the event loop, which may free others.
        std::vector<QPointer<QWidget>> windows;
        for (QWidget* widget : QApplication::topLevelWidgets()) windows.emplace_back(widget);
        for (const QPointer<QWidget>& window : windows) {
            QWidget* widget = window.data();
            if (!widget || !widget->isVisible()) continue;
            if (auto* box = dynamic_cast<TFormInfoBox*>(widget)) {
                AnswerBox(*box);
            } else if (auto* dialog = dynamic_cast<QFileDialog*>(widget)) {
                // Once a dialog, and again should it still be up a moment later; the choice
                // is confirmed from the event loop, where the dialog may ask questions of its own.
                const auto now = std::chrono::steady_clock::now();
                if (dialog == lastDialog.data() && now - lastDialogTime < std::chrono::milliseconds(1000)) continue;
                if (dialog != lastDialog.data())
                    dialogFolders.push_back(dialog->directory().absolutePath().toStdString());
                lastDialog = dialog;
                lastDialogTime = now;
                if (fileToChoose.empty()) {
                    dialog->reject();
                } else {
                    // A dialog that already took the focus keeps its file-name edit as typed:
                    // the name goes in as a person types it, then the choice is confirmed.
                    if (QWidget* focused = dialog->focusWidget()) focused->clearFocus();
                    dialog->selectFile(QString::fromStdString(fileToChoose));
                    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                }
            } else if (auto* wizard = dynamic_cast<TPhotobookWizard*>(widget)) {
                wizardSeen = true;
                wizardPlace = wizard->frameGeometry();
                if (!wizardScript) continue;
                // A person waits until the wizard takes input: a folder scan holds it for a moment.
                // This tick may run inside that scan's list load (its progress lets timers run), so
                // the wait is not here, where the load could not end: a later tick tries again.
                if (!wizard->isEnabled()) continue;
                auto script = std::move(wizardScript);
                wizardScript = nullptr;
                QPointer<TPhotobookWizard> running = wizard;
                // The wizard's own boxes are answered while the script runs.
                answering = false;
                script(*running);
                // A script that stopped halfway closes the wizard, so that the road goes on.
                if (running && running->isVisible()) running->reject();
                return;
            } else if (auto* message = dynamic_cast<QMessageBox*>(widget)) {
                boxes.push_back(message->text().toStdString());
                message->done(QMessageBox::Cancel);
            } else if (auto* modal = dynamic_cast<QDialog*>(widget); modal && modal->isModal()) {
                modal->reject();
            } else {
                continue;
            }
            break;
        }
        answering = false;
    }
    void AnswerBox(TFormInfoBox& box) {
        std::string text;
        if (auto* view = box.findChild<QTextBrowser*>()) text = view->toPlainText().toStdString();
        boxes.push_back(text);
        std::string answer = "OK";
        for (const auto& [part, caption] : answers)
            if (text.find(part) != std::string::npos) answer = caption;
        for (TXVButton* button : box.Buttons)
            if (button->isVisible() && button->Caption() == answer) {
                button->Click();
                return;
            }
        box.done(1);
    }

    // The bound is at least the shared one of a wait (tests/common/Waits.h).
    bool RunUntil(const std::function<bool()>& done, int timeoutMs = 120000) {
        return testsupport::RunEventsUntil(done, timeoutMs);
    }

    template <class Frame>
    Frame* Current() {
        return dynamic_cast<Frame*>(AppNavigation().CurrentFrame.data());
    }
    template <class Frame>
    Frame* WaitFor(int timeoutMs = 120000) {
        Frame* frame = nullptr;
        RunUntil([&] { return (frame = Current<Frame>()) != nullptr; }, timeoutMs);
        return frame;
    }
    std::string Boxes() const {
        std::string text;
        for (const std::string& box : boxes) text += "\nbox: " + box;
        return text;
    }

    // With ALBARO_SCREENSHOT set, the window as it stands is saved there.
    static void Shoot(QWidget* widget, const char* name) {
        const char* folder = std::getenv("ALBARO_SCREENSHOT");
        if (!folder || !widget) return;
        QApplication::processEvents();
        fs::create_directories(folder);
        widget->window()->grab().save(QString::fromStdString((fs::path(folder) / name).string()));
    }

    // The start page's control whose command is the text.
    TXVButton* StartPageCommand(const std::string& command) {
        auto* start = Current<TImportXNFFileFrame>();
        if (!start) return nullptr;
        // The image and the caption may carry the command too; the button is what a person presses.
        for (QWidget* control : start->findChildren<QWidget*>())
            if (auto* button = dynamic_cast<TXVButton*>(control))
                if (ControlHint(button) == command && button->isVisible()) return button;
        return nullptr;
    }
    // Back to the start page with the main window's own button.
    void ToStartPage() {
        form->OverviewButton->Click();
        RunUntil([&] { return Current<TImportXNFFileFrame>() != nullptr; });
    }
    // A family's new book from the start page, the wizard run by script.
    TFramePhotoBook* NewBookFromStartPage(const std::string& productId, std::function<void(TPhotobookWizard&)> script) {
        wizardSeen = false;
        wizardScript = std::move(script);
        // The main window is the one the person works in (a closed message box may have had the focus).
        form->activateWindow();
        RunUntil([&] { return form->isActiveWindow(); }, 60000);
        // Found just before the click: the start page builds itself anew when its data change.
        TXVButton* command = StartPageCommand("NewPhotobook(" + productId + ")");
        EXPECT_NE(command, nullptr) << "the start page offers " << productId;
        if (!command) return nullptr;
        command->Click();
        if (!WaitFor<TFramePhotoBook>()) return nullptr;
        // The screen is entered: the wizard of the new, empty book.
        RunUntil([&] { return wizardSeen && !wizardScript && !QApplication::activeModalWidget(); });
        return Current<TFramePhotoBook>();
    }
    // The bundled pictures in the screen's grid.
    void ShowSamplePictures(TFramePhotoBook& screen) {
        screen.PicturesTabButton->Click();
        screen.ThumbImageView->SetFolder(samples.string());
        ASSERT_TRUE(RunUntil([&] { return screen.ThumbImageView->Items().Count() == 3; }));
    }
    void SelectPage(TFramePhotoBook& screen, int index) {
        screen.PageThumbView->SetSelectedIndex(index);
        RunUntil([&] { return screen.Editor()->CurrentPage == index; }, 60000);
        testsupport::RunUntilIdle();
    }
    // A point of the designer's page area: fx, fy fractions of its width and height.
    QPoint PagePoint(TFramePhotoBook& screen, double fx, double fy) {
        TPageArea* page = screen.ProductDesigner->PageArea();
        return page->mapToGlobal(QPoint(int(page->width() * fx), int(page->height() * fy)));
    }
    // The layout list's entry with that many picture fields (and text fields).
    int LayoutEntry(TFramePhotoBook& screen, int pictures, int texts = 0) {
        for (int i = 0; i < screen.LayoutView->Count(); ++i)
            if (auto* print = dynamic_cast<TPrintDef*>(screen.LayoutView->ItemDef(screen.LayoutView->Item(i))))
                if (print->Pictures.Count() == pictures && print->Labels.Count() == texts) return i;
        return -1;
    }

    std::unique_ptr<labserver::LabServer> server;
    fs::path programFolder, documents, samples;
    std::unique_ptr<TUVOApp> app;
    TMainForm* form = nullptr;
    QTimer* answerer = nullptr;
    bool answering = false;
    QPointer<QFileDialog> lastDialog;
    std::chrono::steady_clock::time_point lastDialogTime;
    std::vector<std::string> boxes;
    std::vector<std::pair<std::string, std::string>> answers;  // text part, button caption
    std::string fileToChoose;
    std::vector<std::string> dialogFolders;
    std::function<void(TPhotobookWizard&)> wizardScript;
    bool wizardSeen = false;
    QRect wizardPlace;
};

// Wizard steps as a person clicks them: once the button shows and takes clicks (a
// folder scan of the wizard's picture views holds the wizard until it is done).
void Press(TXVButton* button) {
    testsupport::RunEventsUntil([&] { return button && button->isVisible() && button->isEnabled(); }, 15000);
    ASSERT_TRUE(button && button->isVisible() && button->isEnabled())
        << (button ? button->objectName().toStdString() + " visible " + std::to_string(button->isVisible()) +
                         " enabled " + std::to_string(button->isEnabled()) + " window enabled " +
                         std::to_string(button->window()->isEnabled())
                   : std::string("no button"));
    button->Click();
    QApplication::processEvents();
}

TEST_F(PhotoBookRoadTest, EveryBookFamilyOpensWithThePageCountOfItsStep) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_TRUE(RunUntil([&] { return Current<TImportXNFFileFrame>() != nullptr; }));
    // Every family of the catalogue's photo books has its command on the start page, and the open command too.
    TProductItem* books = nullptr;
    ASSERT_TRUE(app->Products->FindById("books", books));
    std::vector<std::string> families;
    ASSERT_TRUE(books->HasChildren());
    for (int i = 0; i < books->Children->GetCount(); ++i) families.push_back(books->Children->GetItem(i)->GetFullId());
    ASSERT_EQ(families, (std::vector<std::string>{"books.a4", "books.classic", "books.square"}));
    for (const std::string& family : families)
        EXPECT_NE(StartPageCommand("NewPhotobook(" + family + ")"), nullptr) << family;
    EXPECT_NE(StartPageCommand("OpenPhotobook(books)"), nullptr);
    // A family's other cover kinds have commands of their own; a softcover book opens as one.
    for (int i = 0; i < books->Children->GetCount(); ++i) {
        TProductItem* family = books->Children->GetItem(i);
        if (!family->HasChildren() || family->SubgroupName != "Einband") continue;
        for (int k = 0; k < family->Children->GetCount(); ++k) {
            if (TProductItem* kind = family->Children->GetItem(k); kind != family->DefaultChild) {
                EXPECT_NE(StartPageCommand("NewPhotobook(" + kind->GetFullId() + ")"), nullptr) << kind->GetFullId();
            }
        }
    }
    Shoot(form, "start-page.png");
    {
        TFramePhotoBook* softcover = NewBookFromStartPage("books.a4.softcover", [](TPhotobookWizard& wizard) {
            Press(wizard.NoButton);
        });
        ASSERT_NE(softcover, nullptr) << Boxes();
        EXPECT_EQ(PhotoBookData().ProductId, "books.a4.softcover");
        EXPECT_EQ(softcover->Editor()->Book->ProductId, "books.a4.softcover");
        ToStartPage();
        ASSERT_NE(Current<TImportXNFFileFrame>(), nullptr) << Boxes();
    }

    // Classic: the family's five price steps. "Nein" to the wizard; the combo shows the real count.
    TFramePhotoBook* screen = NewBookFromStartPage("books.classic", [](TPhotobookWizard& wizard) {
        Press(wizard.NoButton);
    });
    ASSERT_NE(screen, nullptr) << Boxes();
    TPhotoBookBase& classic = *screen->Editor();
    EXPECT_EQ(PhotoBookData().ProductId, "books.classic");
    std::vector<std::string> steps;
    for (int i = 0; i < screen->PageCountSelectCB->count(); ++i)
        steps.push_back(screen->PageCountSelectCB->itemText(i).toStdString());
    EXPECT_EQ(steps, (std::vector<std::string>{"24 Seiten", "36 Seiten", "48 Seiten", "72 Seiten", "96 Seiten"}));
    EXPECT_EQ(classic.Book->GetPageCount(), 24);
    EXPECT_EQ(screen->PageCountSelectCB->currentText().toStdString(), "24 Seiten");
    // The largest step, pictures beyond page 48, the smallest step: the question, No keeps the pages.
    screen->PageCountSelectCB->setCurrentIndex(4);
    EXPECT_EQ(classic.Book->GetPageCount(), 96);
    ASSERT_NO_FATAL_FAILURE(ShowSamplePictures(*screen));
    SelectPage(*screen, 40);
    screen->SelectAllImagesButton->Click();
    testsupport::RunUntilIdle();
    screen->AddImagesButton->Click();
    EXPECT_EQ(PicturesPlaced(*classic.Book), 3);
    answers = {{"löscht mehrere Seiten", "Nein"}};
    screen->PageCountSelectCB->setCurrentIndex(0);
    EXPECT_EQ(classic.Book->GetPageCount(), 96);
    EXPECT_EQ(screen->PageCountSelectCB->currentText().toStdString(), "96 Seiten");
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().find("löscht mehrere Seiten"), std::string::npos);
    // Leaving the changed book asks; "Nein" leaves it unsaved.
    boxes.clear();
    answers = {{"Sollen Ihre Änderungen", "Nein"}};
    ToStartPage();
    ASSERT_NE(Current<TImportXNFFileFrame>(), nullptr) << Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Sollen Ihre Änderungen"), std::string::npos);

    // Square: a cover without colours and without a title field. The wizard asks for no title.
    bool titleAsked = true, coverPage = false, noColoursSaid = false;
    screen = NewBookFromStartPage("books.square", [&](TPhotobookWizard& wizard) {
        Press(wizard.YesButton);
        coverPage = !wizard.CoverColorPage->isHidden();
        // No empty list of colours: the note that this cover has none.
        noColoursSaid = wizard.CoverBkgndView->isHidden() && wizard.NoCoverLabel->isVisible();
        Press(wizard.NextButton);
        titleAsked = !wizard.CoverTextEdit->isHidden();
        Press(wizard.CancelButton);
    });
    ASSERT_NE(screen, nullptr) << Boxes();
    EXPECT_TRUE(coverPage);
    EXPECT_TRUE(noColoursSaid) << "the square cover has no colours";
    EXPECT_FALSE(titleAsked) << "the square cover has no text field";
    EXPECT_EQ(screen->Editor()->Book->GetPageCount(), 20) << "the smallest step";
    EXPECT_EQ(screen->PageCountSelectCB->currentText().toStdString(), "20 Seiten");
    boxes.clear();
    ToStartPage();
    EXPECT_TRUE(boxes.empty()) << "an unchanged book leaves without a question" << Boxes();
}

// The A4 book comes in the lab's price steps from 24 to 96 pages: it starts at
// the smallest, "Leere Seiten entfernen" brings a book of 14 pictures back from
// 96 pages to it, pictures that do not fit grow it to the step that holds them,
// and the cart takes the book with that step's article and price.
TEST_F(PhotoBookRoadTest, TheA4BookComesInPriceStepsAndLosesItsEmptyPagesDownToTheCheapestStep) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_TRUE(RunUntil([&] { return Current<TImportXNFFileFrame>() != nullptr; }));
    TFramePhotoBook* screen = NewBookFromStartPage("books.a4", [](TPhotobookWizard& wizard) {
        Press(wizard.NoButton);
    });
    ASSERT_NE(screen, nullptr) << Boxes();
    TPhotoBookBase& editor = *screen->Editor();
    QComboBox& steps = *screen->PageCountSelectCB;
    std::vector<std::string> offered;
    for (int i = 0; i < steps.count(); ++i) offered.push_back(steps.itemText(i).toStdString());
    EXPECT_EQ(offered, (std::vector<std::string>{"24 Seiten", "32 Seiten", "40 Seiten", "48 Seiten", "64 Seiten",
                                                 "80 Seiten", "96 Seiten"}));
    EXPECT_EQ(editor.Book->GetPageCount(), 24);
    EXPECT_EQ(steps.currentText().toStdString(), "24 Seiten");
    // The actions' rules, as the program runs them when it is idle.
    auto rules = [&] { editor.ActionList1Update(); };
    rules();
    EXPECT_FALSE(screen->EmptyPageOptimizationButton->isEnabled()) << "nothing to remove";

    // Fourteen pictures of the customer's.
    const fs::path folder = documents / "Urlaub";
    fs::create_directories(folder);
    for (int i = 0; i < 14; ++i) {
        QImage image(600, 400, QImage::Format_RGB888);
        image.fill(QColor(20 * i % 256, 120, 200 - 10 * i));
        ASSERT_TRUE(image.save(QString::fromStdString((folder / ("Bild" + std::to_string(10 + i) + ".jpg")).string())));
    }
    screen->PicturesTabButton->Click();
    screen->ThumbImageView->SetFolder(folder.string());
    ASSERT_TRUE(RunUntil([&] { return screen->ThumbImageView->Items().Count() == 14; }));
    // Every picture from the first empty field on (from page first on).
    auto addAll = [&](int first) {
        int page = -1, print = 0, field = 0;
        for (int p = first; p < editor.Book->Pages.Count() && page < 0; ++p)
            for (int k = 0; k < editor.Book->Pages[p]->Prints.Count() && page < 0; ++k)
                for (int f = 0; f < editor.Book->Pages[p]->Prints[k]->Pictures.Count() && page < 0; ++f)
                    if (!editor.Book->Pages[p]->Prints[k]->Pictures[f]->Photo->HasPicture()) {
                        page = p;
                        print = k;
                        field = f;
                    }
        ASSERT_GT(page, 0);
        SelectPage(*screen, page);
        ClickArea(screen->ProductDesigner->PageArea()->PrintArea(print)->PictureAreas().at(size_t(field)));
        screen->PicturesTabButton->Click();
        screen->SelectAllImagesButton->Click();
        ASSERT_TRUE(RunUntil([&] {
            rules();
            return screen->AddImagesButton->isEnabled();
        }));
        screen->AddImagesButton->Click();
    };

    // The largest step, the pictures from page 1 on: about 8 pages filled, 88 empty.
    steps.setCurrentIndex(6);
    ASSERT_EQ(editor.Book->GetPageCount(), 96);
    ASSERT_NO_FATAL_FAILURE(addAll(1));
    ASSERT_EQ(PicturesPlaced(*editor.Book), 14) << Boxes();
    EXPECT_EQ(editor.Book->GetPageCount(), 96);
    rules();
    ASSERT_TRUE(screen->EmptyPageOptimizationButton->isEnabled());
    Shoot(screen, "steps-96-pages.png");
    screen->EmptyPageOptimizationButton->Click();
    EXPECT_EQ(editor.Book->GetPageCount(), 24) << "the cheapest step that holds the pictures";
    EXPECT_EQ(steps.currentText().toStdString(), "24 Seiten");
    EXPECT_EQ(PicturesPlaced(*editor.Book), 14);
    rules();
    EXPECT_FALSE(screen->EmptyPageOptimizationButton->isEnabled());

    // Fourteen more, four more than the 24 pages hold: the book grows to the step that takes them all.
    ASSERT_NO_FATAL_FAILURE(addAll(1));
    EXPECT_EQ(PicturesPlaced(*editor.Book), 28) << Boxes();
    EXPECT_EQ(editor.Book->GetPageCount(), 32);
    EXPECT_EQ(steps.currentText().toStdString(), "32 Seiten");
    Shoot(screen, "steps-32-pages.png");

    // Into the cart: the step of 32 pages with its price.
    fileToChoose = (documents / "Stufen.pbf").string();
    answers = {{"müssen Sie es jetzt speichern", "Ja"}};
    screen->CartButton->Click();
    ASSERT_NE(WaitFor<TFrameOrderMain>(), nullptr) << Boxes();
    ASSERT_EQ(app->Cart->GetCount(), 1);
    auto* item = dynamic_cast<TPhotoBookRefCartItemData*>(app->Cart->GetItem(0));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->PageCount, 32);
    EXPECT_EQ(item->GetProductItem()->GetFullId(), "books.a4.hardcover.s32");
    EXPECT_NEAR(item->Lines[0].UnitPrice, 34.95, 0.001);
}

TEST_F(PhotoBookRoadTest, AWizardBookWithLayoutsCoverColourAndTitleIsSavedOpenedAndOrdered) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_TRUE(RunUntil([&] { return Current<TImportXNFFileFrame>() != nullptr; }));

    // ---- the wizard: red cover, the title, a cover picture, the sample pictures
    bool ran = false;
    QColor redSwatch;
    TFramePhotoBook* screen = NewBookFromStartPage("books.a4", [&](TPhotobookWizard& wizard) {
        Press(wizard.YesButton);
        ASSERT_FALSE(wizard.CoverColorPage->isHidden());
        TAreaThumbView& colours = *wizard.CoverBkgndView;
        ASSERT_TRUE(RunUntil([&] {
            if (colours.Count() != 3) return false;
            for (int i = 0; i < 3; ++i)
                if (colours.Item(i)->ImageIndex < 0) return false;
            return true;
        }));
        ClickItem(colours, 1);
        // The swatch shows its colour once it is painted: the back of the cover in the thumbnail.
        auto swatch = [&] {
            const QImage shot = colours.viewport()->grab().toImage();
            const QRect image = colours.ImageRect(colours.Item(1));
            return shot.pixelColor(image.left() + image.width() / 6, image.top() + image.height() / 2);
        };
        RunUntil([&] { return TWizardBase::ChosenIndex(colours) == 1 && Near(swatch(), 122, 31, 30); }, 30000);
        EXPECT_EQ(TWizardBase::ChosenIndex(colours), 1) << "the red cover";
        redSwatch = swatch();
        Shoot(&wizard, "wizard-colour-page.png");
        Press(wizard.NextButton);

        ASSERT_FALSE(wizard.CoverTextEdit->isHidden()) << "the A4 cover has a title field";
        wizard.CoverTextEdit->setText(QString::fromUtf8(kTitle));
        wizard.TreeView2->SetPath(samples.string());
        ASSERT_TRUE(RunUntil([&] { return wizard.PicImageView2->Items().Count() == 3; }));
        Click(wizard.PicImageView2, wizard.PicImageView2->CellRect(TGridCell{0, 0}).center());
        ASSERT_EQ(wizard.PicImageView2->GetFileNames(false).size(), 1u);
        Shoot(&wizard, "wizard-title-page.png");
        Press(wizard.NextButton);  // the background
        Press(wizard.NextButton);  // the layout: one picture a page
        ASSERT_TRUE(RunUntil([&] { return wizard.NextButton->isEnabled(); }));
        Press(wizard.NextButton);
        wizard.TreeView->SetPath(samples.string());
        ASSERT_TRUE(RunUntil([&] { return GetWizardBase() && GetWizardBase()->CurrentFolderFiles.size() == 3; }));
        Press(wizard.AddFolderButton);
        Press(wizard.CreateButton);
        ASSERT_FALSE(wizard.FinishPage->isHidden()) << Boxes();
        Press(wizard.ReadyButton);
        ran = true;
    });
    ASSERT_NE(screen, nullptr) << Boxes();
    ASSERT_TRUE(ran) << Boxes();
    EXPECT_TRUE(Near(redSwatch, 122, 31, 30)) << "the red swatch shows " << redSwatch.name().toStdString();
    // The wizard stood centred on the main window.
    EXPECT_LE(std::abs(wizardPlace.center().x() - form->frameGeometry().center().x()), 2);
    EXPECT_LE(std::abs(wizardPlace.center().y() - form->frameGeometry().center().y()), 2);
    TPhotoBookBase& editor = *screen->Editor();
    ASSERT_TRUE(editor.Book);
    TPageDef& cover = *editor.Book->Pages[0];
    EXPECT_EQ(cover.Photo->Tag, 0x0000FF) << "red, blue in the high byte";
    ASSERT_EQ(cover.Prints.Count(), 1);
    ASSERT_EQ(cover.Prints[0]->Labels.Count(), 1);
    EXPECT_EQ(cover.Prints[0]->Labels[0]->Paragraphs.Items(), std::vector<std::string>{kTitle});
    EXPECT_EQ(cover.Prints[0]->Labels[0]->Lines, std::vector<std::string>{kTitle}) << "the dash on the page";
    EXPECT_EQ(PictureCount(*cover.Prints[0]), 1) << "the cover picture";
    EXPECT_EQ(editor.Book->GetPageCount(), 24) << "the smallest step holds the pictures";
    EXPECT_EQ(screen->PageCountSelectCB->currentText().toStdString(), "24 Seiten");
    EXPECT_EQ(PicturesPlaced(*editor.Book), 4);

    // ---- the cover with its colour and title in the preview's rendering
    SelectPage(*screen, 0);
    ASSERT_FALSE(screen->CoverBkgndTabButton->isHidden());
    Shoot(screen, "cover-in-editor.png");
    screen->PreviewButton->Click();
    TFramePBPreview* preview = screen->PreviewFrame();
    ASSERT_NE(preview, nullptr);
    // The content of the spread bitmap starts inside the frame; 430 mm make its width.
    auto coverPixel = [&](double mmX, double mmY) {
        const QImage& bitmap = preview->Preview().Bitmap();
        const int cw = editor.PageFrameWidth(), ch = editor.PageFrameHeight();
        const double scale = (bitmap.width() - 2 * cw) / 430.0;
        return bitmap.pixelColor(cw + int(mmX * scale), ch + int(mmY * scale));
    };
    ASSERT_TRUE(RunUntil([&] {
        preview->PaintBox1->repaint();
        return Near(coverPixel(100, 150), 122, 31, 30);
    }, 10000)) << "the back of the cover is red: " << coverPixel(100, 150).name().toStdString();
    EXPECT_TRUE(Near(coverPixel(425, 20), 122, 31, 30)) << "the front's margin is red too";
    EXPECT_TRUE(Near(coverPixel(250, 240), 255, 255, 255, 8)) << "the card is white";
    int dark = 0;
    for (double x = 255; x < 395; x += 0.5)
        for (double y = 199; y < 243; y += 0.5) dark += coverPixel(x, y).lightness() < 100;
    EXPECT_GT(dark, 40) << "the title stands on the card";
    Shoot(screen, "cover-colour-and-title.png");
    preview->BackButton->Click();

    // ---- the cover colour from the "Farben" tab, and back
    screen->CoverBkgndTabButton->Click();
    ASSERT_TRUE(RunUntil([&] { return screen->CoverBkgndView->Count() == 3; }));
    ClickItem(*screen->CoverBkgndView, 2, true);
    EXPECT_EQ(cover.Photo->Tag, 0) << "black";
    ASSERT_TRUE(testsupport::RunUntilIdle()) << testsupport::Awaited("the screen to be idle");
    ASSERT_TRUE(screen->UndoButton->isEnabled());
    screen->UndoButton->Click();
    EXPECT_EQ(cover.Photo->Tag, 0x0000FF) << "red again";

    // ---- layouts on page 2 + 3: by drop, by double-click, from the popup, with the question and the undo
    SelectPage(*screen, 2);
    TPageDef& spread = *editor.Book->Pages[2];
    ASSERT_EQ(spread.Prints.Count(), 2);
    const int before = PicturesPlaced(*editor.Book);
    screen->LayoutTabButton->Click();
    TAreaThumbView& layouts = *screen->LayoutView;
    ASSERT_TRUE(RunUntil([&] { return layouts.Count() >= 5; }));
    Shoot(screen, "layout-before.png");
    // By drop: the two-picture layout dragged onto the right page.
    const int two = LayoutEntry(*screen, 2);
    ASSERT_GE(two, 0);
    const QPoint from = layouts.ItemRect(layouts.Item(two)).center();
    ClickItem(layouts, two);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(from), QPointF(layouts.viewport()->mapToGlobal(from)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(layouts.viewport(), &press);
    const QPoint away = from + QPoint(QApplication::startDragDistance() + 6, 0);
    QMouseEvent move(QEvent::MouseMove, QPointF(away), QPointF(layouts.viewport()->mapToGlobal(away)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(layouts.viewport(), &move);
    ASSERT_TRUE(GetDragManager().Dragging()) << "the layout is dragged";
    GetDragManager().DragTo(PagePoint(*screen, 0.75, 0.5));
    GetDragManager().DragDone(true);
    EXPECT_FALSE(GetDragManager().Dragging());
    ASSERT_EQ(spread.Prints.Count(), 2);
    EXPECT_EQ(spread.Prints[1]->Pictures.Count(), 2) << "the right page has the dropped layout";
    EXPECT_EQ(spread.Prints[0]->Pictures.Count(), 1) << "the left page kept its own";
    EXPECT_EQ(PicturesPlaced(*editor.Book), before) << "the page's picture moved along";
    testsupport::RunUntilIdle();
    Shoot(screen, "layout-after-drop.png");

    // By double-click, with a picture of the left page selected: the layout goes to that side.
    TPrintArea* leftArea = screen->ProductDesigner->PageArea()->PrintArea(0);
    ASSERT_FALSE(leftArea->PictureAreas().empty());
    ClickArea(leftArea->PictureAreas().front());
    const int three = LayoutEntry(*screen, 3);
    ASSERT_GE(three, 0);
    ClickItem(layouts, three, true);
    EXPECT_EQ(spread.Prints[0]->Pictures.Count(), 3) << "the left page has the double-clicked layout";
    EXPECT_EQ(spread.Prints[1]->Pictures.Count(), 2);

    // Both fields of the right page filled; the one-picture layout from the popup asks first.
    TPrintArea* rightArea = screen->ProductDesigner->PageArea()->PrintArea(1);
    ASSERT_EQ(rightArea->PictureAreas().size(), 2u);
    ClickArea(rightArea->PictureAreas()[1]);
    ASSERT_NO_FATAL_FAILURE(ShowSamplePictures(*screen));
    Click(screen->ThumbImageView, screen->ThumbImageView->CellRect(TGridCell{1, 0}).center());
    screen->AddImagesButton->Click();
    ASSERT_EQ(PictureCount(*spread.Prints[1]), 2) << Boxes();
    const std::vector<std::string> rightFiles = {spread.Prints[1]->Pictures[0]->Photo->FileName,
                                                 spread.Prints[1]->Pictures[1]->Photo->FileName};
    screen->LayoutTabButton->Click();
    ClickArea(rightArea->PictureAreas()[0]);
    ClickItem(layouts, LayoutEntry(*screen, 1));
    QAction* transfer = nullptr;
    for (QAction* action : screen->LayoutPopup->actions())
        if (action->text() == "Layout übernehmen") transfer = action;
    ASSERT_NE(transfer, nullptr);
    boxes.clear();
    answers = {{"nicht genug Felder", "Nein"}};
    transfer->trigger();
    ASSERT_EQ(boxes.size(), 1u) << "the question before a picture goes";
    EXPECT_NE(boxes[0].find("1 Bild(er) würden entfernt"), std::string::npos) << boxes[0];
    EXPECT_EQ(spread.Prints[1]->Pictures.Count(), 2) << "No keeps the page";
    answers = {{"nicht genug Felder", "Ja"}};
    transfer->trigger();
    EXPECT_EQ(spread.Prints[1]->Pictures.Count(), 1);
    EXPECT_EQ(PictureCount(*spread.Prints[1]), 1);
    testsupport::RunUntilIdle();
    Shoot(screen, "layout-after-popup.png");
    // Taken back: both pictures again.
    ASSERT_TRUE(screen->UndoButton->isEnabled());
    screen->UndoButton->Click();
    ASSERT_EQ(spread.Prints[1]->Pictures.Count(), 2);
    EXPECT_EQ(spread.Prints[1]->Pictures[0]->Photo->FileName, rightFiles[0]);
    EXPECT_EQ(spread.Prints[1]->Pictures[1]->Photo->FileName, rightFiles[1]);
    EXPECT_EQ(spread.Prints[0]->Pictures.Count(), 3);
    const int placed = PicturesPlaced(*editor.Book);

    // ---- save: the dialog starts in the documents folder
    const fs::path bookFile = documents / "Urlaub.pbf";
    fileToChoose = bookFile.string();
    dialogFolders.clear();
    screen->SaveButton->Click();
    ASSERT_TRUE(RunUntil([&] { return fs::exists(bookFile); })) << Boxes();
    ASSERT_FALSE(dialogFolders.empty());
    EXPECT_EQ(fs::path(dialogFolders.front()), documents) << "not the program's folder";
    EXPECT_FALSE(editor.Modified);

    // ---- opened again with the start page's open command, from the folder last used
    ToStartPage();
    ASSERT_NE(Current<TImportXNFFileFrame>(), nullptr) << Boxes();
    dialogFolders.clear();
    TXVButton* open = StartPageCommand("OpenPhotobook(books)");
    ASSERT_NE(open, nullptr);
    open->Click();
    screen = WaitFor<TFramePhotoBook>();
    ASSERT_NE(screen, nullptr) << Boxes();
    ASSERT_FALSE(dialogFolders.empty());
    EXPECT_EQ(fs::path(dialogFolders.front()), documents);
    EXPECT_EQ(PhotoBookData().BookFile, bookFile.string());
    TPhotoBookBase& opened = *screen->Editor();
    ASSERT_TRUE(opened.Book);
    EXPECT_EQ(opened.Book->GetPageCount(), 24);
    EXPECT_EQ(PicturesPlaced(*opened.Book), placed);
    EXPECT_EQ(opened.Book->Pages[0]->Photo->Tag, 0x0000FF);
    EXPECT_EQ(opened.Book->Pages[0]->Prints[0]->Labels[0]->Paragraphs.Items(), std::vector<std::string>{kTitle});
    EXPECT_EQ(opened.Book->Pages[2]->Prints[0]->Pictures.Count(), 3);
    EXPECT_EQ(opened.Book->Pages[2]->Prints[1]->Pictures.Count(), 2);
    EXPECT_FALSE(opened.Modified);

    // ---- "Nein" to saving before the cart: the book is not thrown away without a word
    screen->CoverBkgndTabButton->Click();
    ASSERT_TRUE(RunUntil([&] { return screen->CoverBkgndView->Count() == 3; }));
    ClickItem(*screen->CoverBkgndView, 0, true);
    ASSERT_TRUE(opened.Modified);
    boxes.clear();
    answers = {{"müssen Sie es jetzt speichern", "Nein"}, {"wirklich verwerfen", "Nein"}};
    screen->CartButton->Click();
    ASSERT_TRUE(RunUntil([&] { return boxes.size() >= 2; })) << testsupport::Awaited("both questions of the cart button") << Boxes();
    testsupport::RunUntilIdle();
    ASSERT_EQ(boxes.size(), 2u) << Boxes();
    EXPECT_NE(boxes[1].find("Ihre Änderungen gehen verloren"), std::string::npos) << boxes[1];
    EXPECT_EQ(Current<TFramePhotoBook>(), screen) << "the book stays open";
    EXPECT_TRUE(opened.Modified);
    EXPECT_EQ(PhotoBookData().BookFile, bookFile.string());
    screen->UndoButton->Click();
    EXPECT_EQ(opened.Book->Pages[0]->Photo->Tag, 0x0000FF);
    ASSERT_NO_FATAL_FAILURE(screen->Editor()->SavePhotoBook(false, false));
    EXPECT_FALSE(opened.Modified);

    // ---- into the cart and ordered from the lab
    boxes.clear();
    answers.clear();
    screen->CartButton->Click();
    auto* cartPage = WaitFor<TFrameOrderMain>();
    ASSERT_NE(cartPage, nullptr) << Boxes();
    ASSERT_EQ(app->Cart->GetCount(), 1);
    auto* item = dynamic_cast<TPhotoBookRefCartItemData*>(app->Cart->GetItem(0));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->BookFile, bookFile.string());
    EXPECT_EQ(item->PageCount, 24);
    EXPECT_EQ(item->GetProductItem()->GetFullId(), "books.a4.hardcover.s24") << "the step of 24 pages";
    for (size_t i = 0; i < app->Order.ShippingChoices.size(); ++i)
        if (app->Order.ShippingChoices[i].DeliveryType == TDeliveryType::dtPostalDelivery)
            cartPage->ShippingCombo->setCurrentIndex(int(i));
    cartPage->ShippingComboChange();
    ASSERT_TRUE(cartPage->NextButton->isEnabled());
    cartPage->NextButton->Click();
    auto* login = WaitFor<TFrameLogin>();
    ASSERT_NE(login, nullptr) << Boxes();
    login->RegisterButton->Click();
    auto* registration = WaitFor<TFrameRegister>();
    ASSERT_NE(registration, nullptr);
    registration->SalutationCombo->setCurrentIndex(0);
    registration->FirstNameEdit->setText("Erika");
    registration->LastNameEdit->setText("Buch");
    registration->StreetEdit->setText("Hauptstraße");
    registration->HouseNumberEdit->setText("5a");
    registration->ZipEdit->setText("10115");
    registration->CityEdit->setText("Berlin");
    registration->CountryCombo->setCurrentIndex(0);
    registration->EMailEdit->setText("erika.buch@example.org");
    registration->PasswordEdit->setText(kPassword);
    registration->PasswordConfirmEdit->setText(kPassword);
    registration->QuestionEdit->setText("Lieblingsfarbe?");
    registration->AnswerEdit->setText("Rot");
    registration->NextButton->Click();
    auto* overview = WaitFor<TFrameOrderOverview>();
    ASSERT_NE(overview, nullptr) << registration->ErrorLabel->Caption() << Boxes();
    int invoice = overview->PaymentTypeCombo->findText("Rechnung");
    if (invoice >= 0) {
        overview->PaymentTypeCombo->setCurrentIndex(invoice);
        overview->PaymentTypeChange();
    } else {
        overview->PaymentTypeCombo->setCurrentIndex(overview->PaymentTypeCombo->findText("Kreditkarte"));
        overview->PaymentTypeChange();
        overview->CreditcardOwnerEdit->setText("Erika Buch");
        overview->CreditCardNumberEdit->setText("4111111111111111");
        overview->CVCNumberEdit->setText("737");
        overview->ValidationMonthComboBox->setCurrentIndex(5);
        overview->ValidationYearComboBox->setCurrentIndex(3);
    }
    overview->SellingTermsCheckBox->SetChecked(true);
    overview->ShippingOKButton->Click();
    auto* confirmation = WaitFor<TFrameOrderConfirmation>(60000);
    ASSERT_NE(confirmation, nullptr) << overview->CreditcardErrorLabel->Caption() << Boxes();
    EXPECT_FALSE(app->Order.OrderNumber.empty());

    // What the lab was told of the book and took: the red cover and 24 pages, in its record too.
    const labserver::XtciDeclaration declaration = server->Orders().LastDeclaration();
    EXPECT_TRUE(declaration.Accepted()) << declaration.Error;
    ASSERT_EQ(declaration.Positions.size(), 1u);
    const labserver::XtciDeclaredPosition& book = declaration.Positions[0];
    EXPECT_EQ(book.ImprioAttribute("color"), "0000FF");
    EXPECT_EQ(book.ImprioAttribute("max_page"), "24");
    EXPECT_EQ(book.ArtId, 31101) << "the A4 hardcover of 24 pages, by post";
    std::string record;
    for (const auto& order : fs::directory_iterator(testsupport::SandboxFolder() / "lab" / "lab-orders"))
        if (fs::exists(order.path() / "receipt.txt")) record = testsupport::ReadFile(order.path() / "receipt.txt");
    EXPECT_NE(record.find("position\t0\t31101\t1\npages\t0\t24\n"), std::string::npos) << record;
    EXPECT_NE(record.find(std::string("part\t0\ttext\t") + kTitle + "\n"), std::string::npos)
        << "the title, in the lab's record as well: " << record;
}

// The first steps after the wizard, crosswise: the wizard builds a red A4 book with a
// title picture, a title and the sample pictures on its pages. That book is where
// "Rückgängig" starts: the button is grey right after the wizard. The customer's first
// change (a black cover) is saved as "Reise.PBF", which keeps its name; "Rückgängig"
// after the save brings the wizard's red cover back and is grey again; leaving saves
// that into the same file, and the book opened again with the open command shows
// what the editor showed.
TEST_F(PhotoBookRoadTest, TheWizardsBookIsWhereRueckgaengigStartsAcrossASaveAnUndoAndTheReopenedBook) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_TRUE(RunUntil([&] { return Current<TImportXNFFileFrame>() != nullptr; }));
    bool built = false;
    TFramePhotoBook* screen = NewBookFromStartPage("books.a4", [&](TPhotobookWizard& wizard) {
        Press(wizard.YesButton);
        TAreaThumbView& colours = *wizard.CoverBkgndView;
        ASSERT_TRUE(RunUntil([&] { return colours.Count() == 3 && colours.Item(1)->ImageIndex >= 0; }));
        ClickItem(colours, 1);
        ASSERT_TRUE(RunUntil([&] { return TWizardBase::ChosenIndex(colours) == 1; })) << "the red cover";
        Press(wizard.NextButton);
        wizard.CoverTextEdit->setText(QString::fromUtf8(kTitle));
        wizard.TreeView2->SetPath(samples.string());
        ASSERT_TRUE(RunUntil([&] { return wizard.PicImageView2->Items().Count() == 3; }));
        Click(wizard.PicImageView2, wizard.PicImageView2->CellRect(TGridCell{0, 0}).center());
        Press(wizard.NextButton);  // the background
        Press(wizard.NextButton);  // the layout: one picture a page
        ASSERT_TRUE(RunUntil([&] { return wizard.NextButton->isEnabled(); }));
        Press(wizard.NextButton);
        wizard.TreeView->SetPath(samples.string());
        ASSERT_TRUE(RunUntil([&] { return GetWizardBase() && GetWizardBase()->CurrentFolderFiles.size() == 3; }));
        Press(wizard.AddFolderButton);
        Press(wizard.CreateButton);
        ASSERT_FALSE(wizard.FinishPage->isHidden()) << Boxes();
        Press(wizard.ReadyButton);
        built = true;
    });
    ASSERT_NE(screen, nullptr) << Boxes();
    ASSERT_TRUE(built) << Boxes();
    TPhotoBookBase* editor = screen->Editor();
    auto dressed = [&](const TPhotoBookDef& book) {
        const TPageDef& cover = *book.Pages[0];
        return cover.Photo->Tag == 0x0000FF && PictureCount(*cover.Prints[0]) == 1 &&
               cover.Prints[0]->Labels[0]->Paragraphs.Items() == std::vector<std::string>{kTitle};
    };
    ASSERT_TRUE(dressed(*editor->Book)) << "red, with the title picture and the title";
    const int placed = PicturesPlaced(*editor->Book);
    ASSERT_EQ(placed, 4) << "the title picture and the three pictures of the pages";
    // Whether "Rückgängig" is offered, once the screen's rules ran as they do when the program is idle.
    auto undoOffered = [&] {
        testsupport::RunUntilIdle();
        screen->Editor()->ActionList1Update();
        return screen->UndoButton->isEnabled();
    };
    EXPECT_FALSE(undoOffered()) << "the wizard's book is where the history starts";
    // The screen the wizard leaves: the cover's colours show this cover, with its picture and
    // title, and its layouts the red cover.
    ASSERT_GT(screen->CoverBkgndView->Count(), 0);
    for (int i = 0; i < screen->CoverBkgndView->Count(); ++i) {
        auto* entry = dynamic_cast<TPageDef*>(screen->CoverBkgndView->ItemDef(screen->CoverBkgndView->Item(i)));
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(entry->Prints.Count(), 1);
        EXPECT_EQ(PictureCount(*entry->Prints[0]), 1) << "colour " << i;
        EXPECT_EQ(entry->Prints[0]->Labels[0]->Paragraphs.Items(), std::vector<std::string>{kTitle}) << "colour " << i;
    }
    ASSERT_GT(screen->CoverLayoutView->Count(), 0);
    for (int i = 0; i < screen->CoverLayoutView->Count(); ++i) {
        auto* entry = dynamic_cast<TPageDef*>(screen->CoverLayoutView->ItemDef(screen->CoverLayoutView->Item(i)));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->Photo->Tag, 0x0000FF) << "layout " << i << " on the red cover";
    }
    Shoot(screen, "after-the-wizard.png");

    // The customer's first change: a black cover, from the "Farben" tab.
    SelectPage(*screen, 0);
    screen->CoverBkgndTabButton->Click();
    ASSERT_TRUE(RunUntil([&] { return screen->CoverBkgndView->Count() == 3; }));
    ClickItem(*screen->CoverBkgndView, 2, true);
    ASSERT_EQ(editor->Book->Pages[0]->Photo->Tag, 0) << "black";
    ASSERT_TRUE(undoOffered());

    // Saved as "Reise.PBF": the name as typed.
    const fs::path bookFile = documents / "Reise.PBF";
    fileToChoose = bookFile.string();
    screen->SaveButton->Click();
    ASSERT_TRUE(RunUntil([&] { return fs::exists(bookFile) && !editor->Modified; })) << Boxes();
    EXPECT_FALSE(fs::exists(documents / "Reise.PBF.pbf"));
    EXPECT_EQ(PhotoBookData().BookFile, bookFile.string());
    EXPECT_TRUE(fs::is_directory(documents / "Reise-Dateien")) << "the book's picture folder";

    // Taken back after the save: the wizard's cover, and nothing before it.
    ASSERT_TRUE(undoOffered()) << "the save keeps the step";
    screen->UndoButton->Click();
    EXPECT_TRUE(dressed(*editor->Book)) << "red again, with its picture and title";
    EXPECT_EQ(PicturesPlaced(*editor->Book), placed);
    EXPECT_TRUE(editor->Modified);
    EXPECT_FALSE(undoOffered()) << "back where the history starts";

    // Leaving saves the undone book into its file.
    boxes.clear();
    answers = {{"Sollen Ihre Änderungen", "Ja"}};
    fileToChoose.clear();
    ToStartPage();
    ASSERT_NE(Current<TImportXNFFileFrame>(), nullptr) << Boxes();
    ASSERT_EQ(boxes.size(), 1u) << Boxes();
    answers.clear();

    // Opened again: what the editor showed.
    fileToChoose = bookFile.string();
    TXVButton* open = StartPageCommand("OpenPhotobook(books)");
    ASSERT_NE(open, nullptr);
    open->Click();
    screen = WaitFor<TFramePhotoBook>();
    ASSERT_NE(screen, nullptr) << Boxes();
    EXPECT_EQ(PhotoBookData().BookFile, bookFile.string());
    const TPhotoBookBase& opened = *screen->Editor();
    ASSERT_TRUE(opened.Book);
    EXPECT_TRUE(dressed(*opened.Book)) << "the red cover with its picture and title";
    EXPECT_EQ(PicturesPlaced(*opened.Book), placed);
    EXPECT_FALSE(opened.Modified);
    EXPECT_FALSE(undoOffered());
    Shoot(screen, "reopened-reise.png");
}

// A cart of one key account and a product of the other chosen: "Weiter" in the box that
// refuses the mix empties the cart, and what the customer chose opens.
TEST_F(PhotoBookRoadTest, WeiterAfterARefusedCartMixEmptiesTheCartAndOpensWhatWasChosen) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const auto addPrints = [&] {
        TProductItem* product = nullptr;
        ASSERT_TRUE(app->Products->FindById("prints.9x13", product));
        for (const char* name : {"Morgen.jpg", "Abend.jpg"}) {
            const std::string picture = (programFolder / "Data" / "Samples" / name).string();
            auto item = std::make_unique<TPrintCartItemData>();
            item->SetProductItem(product);
            item->GetPictureDef()->Photo->SetPhoto({picture, picture, false, "", paInsideDefault});
            app->Cart->AddItem(std::move(item));
        }
    };
    const auto addBook = [&] {
        TProductItem* a4 = nullptr;
        ASSERT_TRUE(app->Products->FindById("books.a4.hardcover", a4));
        auto book = std::make_unique<TPhotoBookRefCartItemData>();
        book->SetProductItem(a4);
        book->BookFile = (programFolder / "Data" / "Samples" / "Fotobuch.pbf").string();
        book->PageCount = 24;
        app->Cart->AddItem(std::move(book));
    };
    const auto mixAsked = [&] {
        for (const std::string& box : boxes)
            if (box.find("nicht zusammen mit") != std::string::npos) return true;
        return false;
    };
    const auto groupsInCart = [&] {
        std::string groups;
        for (const auto& item : *app->Cart)
            groups += (groups.empty() ? "" : " ") + item->GetProductItem()->GetFullId();
        return groups;
    };
    answers = {{"nicht zusammen mit", "Weiter"}, {"Sollen Ihre Änderungen", "Nein"}, {"wirklich verwerfen", "Ja"}};

    {
        SCOPED_TRACE("prints in the cart, the A4 book from the start page");
        ASSERT_NO_FATAL_FAILURE(addPrints());
        ToStartPage();
        boxes.clear();
        TFramePhotoBook* screen =
            NewBookFromStartPage("books.a4", [](TPhotobookWizard& wizard) { Press(wizard.NoButton); });
        ASSERT_NE(screen, nullptr) << Boxes();
        EXPECT_TRUE(mixAsked()) << Boxes();
        EXPECT_TRUE(app->Cart->IsEmpty()) << groupsInCart();
        EXPECT_EQ(PhotoBookData().ProductId.rfind("books.a4", 0), 0u) << PhotoBookData().ProductId;
        Shoot(form, "mix-weiter-book.png");
    }
    {
        SCOPED_TRACE("a book in the cart, \"Geschenk gestalten\" on the start page");
        app->Cart->Clear();
        ASSERT_NO_FATAL_FAILURE(addBook());
        ToStartPage();
        boxes.clear();
        TXVButton* gifts = StartPageCommand("ViewGroup(products)");
        ASSERT_NE(gifts, nullptr);
        gifts->Click();
        // The gifts' own page, which offers them: not an empty designer.
        const auto giftsPage = [&] {
            auto* page = Current<TFrameBrowser>();
            return page && page->CurrentFile().find("Fotogeschenke") != std::string::npos;
        };
        EXPECT_TRUE(RunUntil(giftsPage, 10000))
            << (AppNavigation().CurrentFrame ? AppNavigation().CurrentFrame->objectName().toStdString() : "-")
            << Boxes();
        EXPECT_TRUE(mixAsked()) << Boxes();
        EXPECT_TRUE(app->Cart->IsEmpty()) << groupsInCart();
        Shoot(form, "mix-weiter-gifts.png");
    }
    {
        SCOPED_TRACE("a book in the cart, the mug's link");
        app->Cart->Clear();
        ASSERT_NO_FATAL_FAILURE(addBook());
        boxes.clear();
        ASSERT_TRUE(AppNavigation().ExecuteCommand("AddProduct(products.mug)"));
        auto* designer = WaitFor<TFrameSetupProducts>(10000);
        ASSERT_NE(designer, nullptr) << Boxes();
        // The designer stays with the mug in it.
        EXPECT_TRUE(RunUntil([&] { return designer->Rows().size() == 1; }, 10000)) << groupsInCart();
        EXPECT_TRUE(mixAsked()) << Boxes();
        EXPECT_EQ(Current<TFrameSetupProducts>(), designer);
        ASSERT_EQ(app->Cart->GetCount(), 1) << groupsInCart();
        EXPECT_EQ(app->Cart->GetItem(0)->GetProductItem()->GetFullId().rfind("products.mug", 0), 0u) << groupsInCart();
        EXPECT_GT(app->Cart->GetTotalPrice(), 0.0f);
        Shoot(form, "mix-weiter-mug.png");
    }
}

// The teaser on the start page offers the calendar: its link opens the calendar's
// design with a calendar in the cart, not the gifts' page.
TEST_F(PhotoBookRoadTest, TheStartPagesCalendarLinkOpensTheCalendarsDesign) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ToStartPage();
    TXNFHTMLViewer* teaser = nullptr;
    const QString caption = "Kalender gestalten";
    ASSERT_TRUE(RunUntil([&] {
        teaser = nullptr;
        if (auto* start = Current<TImportXNFFileFrame>())
            for (QWidget* widget : start->findChildren<QWidget*>())
                if (auto* html = dynamic_cast<TXNFHTMLViewer*>(widget); html && html->isVisible() &&
                                                                        html->toPlainText().contains(caption))
                    teaser = html;
        return teaser != nullptr;
    }, 60000)) << "the start page shows the lab's teaser";
    // The link where a person sees it, and a click on it.
    QTextCursor at(teaser->document());
    bool found = false;
    for (QTextBlock block = teaser->document()->begin(); block.isValid() && !found; block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().text() == caption && it.fragment().charFormat().isAnchor()) {
                at.setPosition(it.fragment().position() + 1);
                found = true;
                break;
            }
    ASSERT_TRUE(found) << teaser->toHtml().toStdString();
    teaser->setTextCursor(at);
    teaser->ensureCursorVisible();
    const QPoint point = teaser->cursorRect(at).center();
    Shoot(form, "start-page-calendar-link.png");
    QTest::mouseClick(teaser->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    auto* designer = WaitFor<TFrameSetupProducts>(20000);
    ASSERT_NE(designer, nullptr) << Boxes();
    EXPECT_TRUE(RunUntil([&] { return designer->Rows().size() == 1; }, 20000)) << Boxes();
    ASSERT_EQ(app->Cart->GetCount(), 1) << Boxes();
    EXPECT_EQ(app->Cart->GetItem(0)->GetProductItem()->GetFullId().rfind("products.calendar", 0), 0u);
    EXPECT_EQ(Current<TFrameBrowser>(), nullptr) << "not the gifts' page";
    Shoot(form, "calendar-design-from-start-page.png");
}

}  // namespace

// A page count chosen from the combo keeps "Rückgängig" for the pages that stay: the free
// placement made before a larger and before a smaller step is taken back after it.
TEST_F(PhotoBookRoadTest, APageCountChosenKeepsWhatRueckgaengigTakesBack) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_TRUE(RunUntil([&] { return Current<TImportXNFFileFrame>() != nullptr; }));
    TFramePhotoBook* screen = NewBookFromStartPage("books.classic", [](TPhotobookWizard& wizard) {
        Press(wizard.NoButton);
    });
    ASSERT_NE(screen, nullptr) << Boxes();
    TPhotoBookBase& editor = *screen->Editor();
    ASSERT_GE(screen->PageCountSelectCB->count(), 2);
    for (int index : {1, 0}) {
        SCOPED_TRACE(index);
        SelectPage(*screen, 2);
        TPageDef* page = editor.Book->Pages[2];
        TPrintArea* area = screen->ProductDesigner->PageArea()->PrintArea(0);
        ASSERT_FALSE(area->PictureAreas().empty());
        ClickArea(area->PictureAreas().front());
        screen->LockButton->Click();
        ASSERT_TRUE(page->Collage);
        const int pages = editor.Book->GetPageCount();
        screen->PageCountSelectCB->setCurrentIndex(index);
        ASSERT_NE(editor.Book->GetPageCount(), pages) << "the page count changed";
        ASSERT_EQ(editor.Book->Pages[2], page) << "the page stays";
        ASSERT_TRUE(RunUntil([&] { return screen->UndoButton->isEnabled(); })) << "Rückgängig is offered";
        screen->UndoButton->Click();
        EXPECT_TRUE(RunUntil([&] { return !page->Collage; })) << "the free placement is taken back";
    }
}
