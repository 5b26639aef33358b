/*
 * Turns command texts, the hints of controls and the program's command line into page changes, and
 * swaps the screens inside a host panel. A text is parsed into a page id and an argument text;
 * Navigate settles a few pages itself and hands the others to callbacks that may be empty, which
 * then means a refusal or a skipped step. ShowFrame does the swap and keeps CurrentFrame,
 * PreviousFrame and ShowingFrame, and the leave and deactivate messages go to CurrentFrame. The
 * command line ends in the same Navigate calls, so its pages pass the same checks as a click.
 */
#include "app/Navigation.h"

#include "app/Application.h"
#include "app/FormUtils.h"

#include "core/DebugUtils.h"
#include "core/ResStrings.h"
#include "core/StringUtils.h"
#include "platform/files/Files.h"
#include "platform/messages/Messages.h"
#include "app/screens/XNFView.h"
#include "ui/XVButton.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"

#include <sstream>

namespace msg = platform::messages;

TMessageWidget::TMessageWidget(QWidget* parent) : QWidget(parent) {
    // The handler reaches the widget only while it is registered: the
    // destructor unregisters it before anything of the widget is freed.
    handle_ = msg::RegisterWindow(
        [this](uint32_t message, uintptr_t wParam, intptr_t lParam) { return WndProc(message, wParam, lParam); });
}

TMessageWidget::~TMessageWidget() { msg::UnregisterWindow(handle_); }

// The answer to a message that no derived class handles; CanLeaveCurrentFrame reads 0 as consent.
intptr_t TMessageWidget::WndProc(uint32_t, uintptr_t, intptr_t) { return 0; }

TAppNavigation::TAppNavigation() : Commands(InitCommands()) {}

TAppNavigation& AppNavigation() {
    static TAppNavigation navigation;
    return navigation;
}

// False for an unknown name or when Navigate refuses. True says only that the page was handed on,
// since NavigateCallback reports nothing back.
bool TAppNavigation::ExecuteCommand(const std::string& text) {
    const TParsedCommand parsed = ParseCommand(text);
    const auto page = Commands.Find(parsed.Name);
    if (!page)
        return false;
    return Navigate(*page, parsed.Arguments);
}

// Other kinds of control are turned away before their hint is read, so an ordinary hint is not
// parsed as a command. A null control fails all four casts and gives false.
bool TAppNavigation::ExecuteControlCommand(QWidget* control) {
    if (!dynamic_cast<TXVButton*>(control) && !dynamic_cast<TXVImage*>(control) &&
        !dynamic_cast<TXVLabel*>(control) && !dynamic_cast<TXNFViewer*>(control))
        return false;
    return ExecuteCommand(ControlHint(control));
}

// A non-empty setting opens as a URL and the page arguments are dropped. Without the setting, or
// without an OpenUrl hook, the program's own page is shown instead.
bool TAppNavigation::OpenSettingOrSwitch(int32_t pageId, const char* setting,
                                         const std::vector<std::string>& arguments) {
    const std::string url = Setting ? Setting(setting) : std::string();
    if (!url.empty() && OpenUrl) {
        OpenUrl(url);
        return true;
    }
    if (!NavigateCallback)
        return false;
    NavigateCallback(pageId, arguments);
    return true;
}

bool TAppNavigation::Navigate(int32_t pageId, const std::string& argumentText) {
    const std::vector<std::string> arguments = SplitCommandArguments(argumentText);
    switch (pageId) {
        case pages::NewPhotobook: {
            // A new photo book of the product starts in the editor once the product may
            // join the cart and the current screen lets go.
            TUVOApp* app = GetApp();
            const std::string productId = arguments.empty() ? std::string() : arguments.front();
            // Both refusals come before PrepareNewPhotobook, so a customer who stays where he is
            // has nothing prepared. Without an application object only the current screen is
            // asked.
            if (app && !app->CanAddPhotoBookOfProduct(productId))
                return false;
            if (!CanLeaveCurrentFrame(false))
                return false;
            if (app)
                app->PrepareNewPhotobook(productId);
            return Navigate(pages::EditPhotobook, argumentText);
        }
        case pages::IncludePhotobook:
            // The book goes in before the switch, so the cart page opens with it. The second
            // Navigate takes the OrderMain branch and so passes NavigateCartPage too.
            if (IncludePhotobookInCart)
                IncludePhotobookInCart();
            return Navigate(pages::OrderMain);
        case pages::Browse:
        case pages::OrderMain:
            // The cart's incomplete products may be asked about first.
            if (NavigateCartPage && NavigateCartPage(pageId, arguments))
                return true;
            // Reached when NavigateCartPage is empty or returned false; true from it means the
            // page is dealt with and must not be switched a second time.
            if (!NavigateCallback)
                return false;
            NavigateCallback(pageId, arguments);
            return true;
        case pages::Terms:
            return OpenSettingOrSwitch(pageId, "terms_link", arguments);
        case pages::ServiceDescription:
            return OpenSettingOrSwitch(pageId, "service_description", arguments);
        default:
            if (!NavigateCallback)
                return false;
            NavigateCallback(pageId, arguments);
            return true;
    }
}

// A missing screen, or one without an object name, is not asked and lets go. Otherwise the screen
// answers at once: 0 allows, anything else keeps it, and wParam is 1 when closing.
bool TAppNavigation::CanLeaveCurrentFrame(bool closing) {
    TFrame* current = CurrentFrame.data();
    if (!current || current->objectName().isEmpty())
        return true;
    return msg::SendMessage(current->Handle(), WM_FrameCanLeave, closing ? 1 : 0) == 0;
}

void TAppNavigation::DeactivateCurrentFrame() {
    TFrame* current = CurrentFrame.data();
    if (current && !current->objectName().isEmpty())
        msg::SendMessage(current->Handle(), WM_FrameDeactivate);
}

// Shows the screen held in the caller's slot, making it on first use. The slot empties itself when
// the screen is destroyed, and the next call makes a new one. Gives nullptr when the current
// screen refuses, the factory makes nothing, or the screen dies while being activated;
// CurrentFrame is not changed here in these cases. The panel becomes the parent and so owns the
// screen.
TFrame* TAppNavigation::ShowFrame(QWidget* panel, QPointer<TFrame>& screen, const TFrameFactory& factory) {
    if (!CanLeaveCurrentFrame(false))
        return nullptr;
    bool created = false;
    if (!screen) {
        TFrame* made = factory(panel);
        if (!made)
            return nullptr;
        made->setParent(panel);
        made->setGeometry(panel->rect());
        SetAlign(made, TAlign::alClient);
        // A panel that is no TXVControl is not asked to realign; the geometry set by hand above
        // serves there.
        if (auto* container = dynamic_cast<TXVControl*>(panel))
            container->RealignChildren();
        screen = made;
        created = true;
    }
    TFrame* shown = screen.data();
    // Clears ShowingFrame on every way out, including the early return below and an exception.
    struct TShowing {
        QPointer<TFrame>& Frame;
        ~TShowing() { Frame = nullptr; }
    } showing{ShowingFrame};
    ShowingFrame = shown;
    msg::SendMessage(shown->Handle(), WM_FrameActivate, 0);
    if (!screen)
        return nullptr;  // the screen went away while it was activated
    // Runs only in the call that made the screen; later showings leave a kept screen as it is.
    if (created && ApplyFormConfig)
        ApplyFormConfig(shown);
    shown->setGeometry(panel->rect());
    shown->show();
    shown->raise();
    // The message goes to whatever CurrentFrame holds, so it must be sent before the swap below.
    DeactivateCurrentFrame();
    PreviousFrame = CurrentFrame;
    CurrentFrame = shown;
    if (GetTopParent(shown)->isVisible())
        shown->setFocus();
    // The old screen is hidden last, when the new one already covers it. Showing the current
    // screen again makes both pointers equal, and hiding it then would leave the panel empty.
    if (PreviousFrame && PreviousFrame.data() != shown)
        PreviousFrame->hide();
    return shown;
}

namespace {

// The start guard has changed to the program's folder since the customer named the path:
// a relative one lies in the folder the program was started in.
std::filesystem::path InStartFolder(const std::string& path, const std::filesystem::path& startFolder) {
    // Works on the text alone, so the path need not exist: "pics/../a.jpg" started in "/home/u"
    // gives "/home/u/a.jpg". An absolute path keeps its own folder. Callers pass no empty path.
    std::filesystem::path named = path;
    if (named.is_relative() && !startFolder.empty())
        named = startFolder / named;
    return named.lexically_normal();
}

}  // namespace

// True when the command line named something, even if it failed and was only reported; false
// leaves the start to the caller. A list file takes precedence: the command is then not executed.
bool TAppNavigation::ApplyCommandLine(const std::vector<std::string>& arguments, const std::string& dataFolder,
                                      const std::filesystem::path& startFolder) {
    TCommandLineAction action = ParseCommandLineSwitches(arguments, dataFolder);
    if (action.ForFolder && !action.Folder.empty()) {
        const std::filesystem::path folder = InStartFolder(action.Folder, startFolder);
        std::error_code ec;
        // With the error code, a path that cannot be examined counts as no folder instead of
        // throwing.
        if (std::filesystem::is_directory(folder, ec)) {
            action.Command = "ViewGroup(Prints;" + QuoteCommandArgument(folder.string()) + ")";
        } else {
            // The prints screen opens all the same, and the customer hears why not on that folder.
            WriteReport("command line: no folder " + folder.string());
            if (ShowError)
                ShowError(FillPlaceholders(ResString(312053, "Den Ordner \"%s\" gibt es nicht."), {folder.string()}));
            action.Command = "ViewGroup(Prints)";
        }
    }
    if (!action.ListFile.empty()) {
        const std::filesystem::path listFile = InStartFolder(action.ListFile, startFolder);
        std::string content;
        try {
            content = platform::files::ReadWholeFile(listFile);
        } catch (const std::exception& e) {
            WriteReport(std::string("command line: list file not read: ") + e.what());
            std::string text = ResString(312045, "\"%s\" konnte nicht gelesen werden (%s).");
            // Only the file name is filled in, so the part for the reason is cut out: " (%s)" is
            // five characters. A text without that part stays whole.
            if (const size_t at = text.find(" (%s)"); at != std::string::npos)
                text.erase(at, 5);
            if (ShowError)
                ShowError(FillPlaceholders(text, {listFile.string()}));
            return true;
        }
        try {
            std::vector<std::string> pictures, noPictures;
            std::istringstream lines(content);
            for (std::string line; std::getline(lines, line);) {
                // getline splits at the line feed only, so a list with CR LF endings would
                // otherwise carry a CR into each path.
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (line.empty())
                    continue;
                const std::string picture = InStartFolder(line, startFolder).string();
                std::error_code ec;
                // Without the hook any regular file counts as a picture. Pictures are kept as full
                // paths, the others as written, so that the message quotes the line the customer
                // knows.
                const bool isPicture = IsPictureFile ? IsPictureFile(picture)
                                                     : std::filesystem::is_regular_file(picture, ec);
                (isPicture ? pictures : noPictures).push_back(isPicture ? picture : line);
            }
            if (!noPictures.empty()) {
                WriteReport("command line: " + std::to_string(noPictures.size()) + " lines of " + listFile.string() +
                            " name no picture");
                std::string text;
                if (noPictures.size() == 1) {
                    text = FillPlaceholders(ResString(312054, "Die Zeile \"%s\" der Liste \"%s\" nennt kein Bild."),
                                            {noPictures.front(), listFile.string()});
                } else {
                    std::string names;
                    // At most five names are shown: with 7 bad lines the text says 7, lists five
                    // and ends in ", ...". The good pictures are still used afterwards.
                    for (size_t i = 0; i < noPictures.size() && i < 5; ++i)
                        names += (i ? ", \"" : "\"") + noPictures[i] + "\"";
                    if (noPictures.size() > 5)
                        names += ", ...";
                    text = FillPlaceholders(ResString(312055, "Diese %d Zeilen der Liste \"%s\" nennen kein Bild: %s"),
                                            {std::to_string(noPictures.size()), listFile.string(), names});
                }
                if (ShowError)
                    ShowError(text);
            }
            if (action.Mode == 0 || action.Mode == 3) {
                // The page comes first, so that the message below goes to the screen current after
                // the switch. It is posted, so nothing here waits for it.
                Navigate(pages::ViewGroup, "Prints");
                if (AddPrintsToCart)
                    AddPrintsToCart(pictures);
                WriteReport("command line: " + std::to_string(pictures.size()) + " pictures of " +
                            listFile.string() + " went into the cart as prints");
                if (CurrentFrame)
                    msg::PostMessage(CurrentFrame->Handle(), WM_FramePrintsAdded);
            } else if ((action.Mode == 1 || action.Mode == 2) && !pictures.empty()) {
                const std::string variant = DefaultVariantId ? DefaultVariantId("Lumbrio") : std::string();
                if (variant.empty())
                    WriteReport("command line: the catalogue has no product group Lumbrio for the list file");
                // Every picture but the last goes to ProductPicture and the last to AddProduct:
                // three pictures give two of the former and one of the latter, a single one goes
                // straight to AddProduct. An empty variant skips the loop.
                for (size_t i = 0; !variant.empty() && i < pictures.size(); ++i)
                    Navigate(i + 1 < pictures.size() ? pages::ProductPicture : pages::AddProduct,
                             variant + ";" + QuoteCommandArgument(pictures[i]) + ";");
            }
        } catch (const std::exception& e) {
            // Exceptions from the hooks and page changes above end here too; they are reported
            // without an error box.
            WriteReport(std::string("command line: list file not read: ") + e.what());
        }
        return true;
    }
    if (action.Command.empty())
        return false;
    ExecuteCommand(action.Command);
    return true;
}
