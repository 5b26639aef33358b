// Command texts and command-line switches on arbitrary input: the input is run
// as the command text of an XNF page's control ("Browse({Data}/Overview.xnf)"),
// and its lines are the arguments of a start, as the loader hands them on and
// the main window applies them. Besides the sanitizers' findings, a run fails
// when a command reaches another page than the command table gives its name,
// when arguments quoted for a command do not come back as they were, when the
// loader gets other arguments than the start, or when the folder of "-D" or a
// switch's view does not reach the page it asks for. "-D" names a folder in the
// start folder unless it is absolute: one that is there reaches the prints page
// as its second argument; any other name opens the prints page alone and is told.
#include "app/Navigation.h"
#include "app/StartGuard.h"
#include "ui/XVButton.h"
#include "tests/fuzz/WidgetFuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

using namespace fuzzsupport;

namespace {

struct TCall {
    int32_t Page = 0;
    std::vector<std::string> Arguments;
};

TAppNavigation* navigation = nullptr;
std::vector<TCall> calls;
std::vector<std::string> urls;
std::vector<std::string> told;

std::string Upper(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += "[" + item + "]";
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartWidgets(argc, argv);
    navigation = new TAppNavigation;
    navigation->NavigateCallback = [](int32_t page, const std::vector<std::string>& arguments) {
        calls.push_back({page, arguments});
    };
    navigation->OpenUrl = [](const std::string& url) { urls.push_back(url); };
    navigation->ShowError = [](const std::string& text) { told.push_back(text); };
    navigation->Setting = [](const std::string& name) {
        return name == "terms_link" ? std::string("https://www.example.com/agb") : std::string();
    };
    navigation->IncludePhotobookInCart = [] {};
    navigation->AddPrintsToCart = [](const std::vector<std::string>&) {};
    navigation->DefaultVariantId = [](const std::string&) { return std::string("Lumbrio.cup.white"); };
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // The command of a page's button.
    calls.clear();
    urls.clear();
    TXVButton button;
    SetControlHint(&button, text);
    const bool known = navigation->ExecuteControlCommand(&button);
    // The command as the control keeps it (a widget's text holds no bytes that are no UTF-8).
    const std::string command = ControlHint(&button);
    const TParsedCommand parsed = ParseCommand(command);
    const auto page = navigation->Commands.Find(parsed.Name);
    if (known != page.has_value()) Fail("a command ran that the table does not know, or one it knows did not", command);
    const std::vector<std::string> arguments = SplitCommandArguments(parsed.Arguments);
    if (page && (*page == pages::Browse || *page == pages::Help || *page == pages::Settings ||
                 *page == pages::ViewGroup || *page == pages::AddProduct)) {
        if (calls.size() != 1 || calls[0].Page != *page || calls[0].Arguments != arguments)
            Fail("the command reached another page, or other arguments", command);
    }

    // Arguments quoted for a command come back as they were.
    std::string quoted;
    for (size_t i = 0; i < arguments.size(); ++i) quoted += (i ? ";" : "") + QuoteCommandArgument(arguments[i]);
    if (SplitCommandArguments(quoted) != arguments)
        Fail("quoted arguments came back otherwise", Joined(arguments) + " / " + Joined(SplitCommandArguments(quoted)));

    // The lines as the arguments of a start.
    std::vector<std::string> start;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line) && start.size() < 64;) start.push_back(line);
    const std::vector<std::string> handed = LoaderArguments("5J2G", start);
    if (handed.size() != start.size() + 1 || handed[0] != "5J2G" ||
        !std::equal(start.begin(), start.end(), handed.begin() + 1))
        Fail("the loader gets other arguments than the start");
    // A list file of the start is the other driver's; here the switches alone.
    for (size_t i = 0; i < start.size(); ++i)
        if (Upper(start[i]) == "-F") start[i] = "-f-";
    calls.clear();
    told.clear();
    const TCommandLineAction action = ParseCommandLineSwitches(start, "/data/");
    const bool acted = navigation->ApplyCommandLine(start, "/data/", Scratch());
    if (acted != !action.Command.empty()) Fail("the switches led to an action or to none, against what they ask");
    // The last view switch decides.
    std::string folder;
    int mode = -2;
    for (size_t i = 0; i < start.size(); ++i) {
        const std::string arg = Upper(start[i]);
        if (arg == "-D") {
            folder = i + 1 < start.size() ? start[i + 1] : std::string();
            mode = -1;
        } else if (arg == "-PRINTS" || arg == "-PRODUCTTEASER" || arg == "-PRODUCTS" || arg == "-TEASER") {
            mode = arg == "-PRINTS" ? 0 : arg == "-PRODUCTTEASER" ? 1 : arg == "-PRODUCTS" ? 2 : 3;
        }
    }
    if (mode == -1) {
        std::vector<std::string> expected{"Prints", folder};
        bool missing = false;
        if (!folder.empty()) {
            fs::path named = folder;
            if (named.is_relative())
                named = Scratch() / named;
            named = named.lexically_normal();
            std::error_code ec;
            missing = !fs::is_directory(named, ec);
            expected = missing ? std::vector<std::string>{"Prints"} : std::vector<std::string>{"Prints", named.string()};
            if (missing && (told.size() != 1 || told[0].find(named.string()) == std::string::npos))
                Fail("a \"-D\" folder that is not there is not told, or told otherwise", folder);
        }
        if (calls.size() != 1 || calls[0].Page != pages::ViewGroup || calls[0].Arguments != expected)
            Fail("the folder of \"-D\" does not reach the prints page as the start folder resolves it",
                 folder + " / " + (calls.empty() ? std::string("no page") : Joined(calls[0].Arguments)));
        if (!missing && !told.empty())
            Fail("a \"-D\" folder that is there is told as missing", folder);
    }
    if (mode >= 0 && (calls.size() != 1 || calls[0].Page != (mode == 1 ? pages::Browse : pages::ViewGroup)))
        Fail("a view switch does not reach its page");
    SettleEvents();
    return 0;
}
