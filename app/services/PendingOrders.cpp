// The orders that may have reached the lab without its answer reaching the
// program: kept until the lab has answered for them, told before a new order
// with a way to ask the lab at once, and settled by the customer where the lab
// can no longer tell.
#include "app/Application.h"

#include "app/AppUtils.h"
#include "app/FormUtils.h"
#include "app/services/OrderActions.h"
#include "app/windows/MessageBox.h"
#include "core/DebugUtils.h"
#include "core/ResStrings.h"
#include "ordering/OrderInterface.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;
namespace oa = orderaction;

namespace {

// This setting holds bare folder names joined by ";", without paths. PendingOrderFolders puts the
// current orders folder in front of them when they are read.
constexpr const char* PendingValue = "PendingOrderDirs";
// The three bases below are used with fixed offsets, so texts within a block must keep their
// places: ResPending + 3 is 512773, the explanation for one order, and ResPending + 4 the one for
// several.
constexpr int ResRefused = 512760;  // to 512766
constexpr int ResPending = 512770;  // to 512776
constexpr int ResAsked = 512780;    // to 512785
constexpr int ResUnconfirmed = 512733;

// "tmp_order_" and the time of the order: the only names kept.
bool IsOrderFolderName(const std::string& name) {
    const std::string prefix = "tmp_order_";
    // The length is tested first: 10 characters of prefix and 14 digits make 24, so the step past
    // the prefix stays inside the string. Because the digits have a fixed width, sorting the names
    // as text also sorts them by time.
    return name.size() == prefix.size() + 14 && name.compare(0, prefix.size(), prefix) == 0 &&
           std::all_of(name.begin() + std::ptrdiff_t(prefix.size()), name.end(),
                       [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// Takes the folder with or without a closing slash. "orders/tmp_order_20240102030405/" has an
// empty filename, so its parent path is used, which is the same folder without the slash.
std::string FolderName(const std::string& folder) {
    fs::path path(folder);
    if (!path.has_filename())
        path = path.parent_path();
    return path.filename().string();
}

// Reads the setting leniently: empty pieces, foreign names and repeats are dropped, so what
// JoinNames later writes back is clean of them.
std::vector<std::string> SplitNames(const std::string& text) {
    std::vector<std::string> names;
    size_t from = 0;
    // The bound is "<=" so that the last piece, which has no ";" after it, is handled too. With
    // two names of 24 characters the text has 49: the pieces are 0 to 24 and 25 to 49, then from
    // becomes 50 and the loop ends. An empty text gives one empty piece, which is rejected.
    while (from <= text.size()) {
        const size_t to = std::min(text.find(';', from), text.size());
        const std::string name = text.substr(from, to - from);
        if (IsOrderFolderName(name) && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
        from = to + 1;
    }
    return names;
}

// Counterpart of SplitNames: the separator goes in front of every name but the first. An empty
// list gives an empty text, which SplitNames reads back as no names.
std::string JoinNames(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ";") + name;
    return text;
}

// The record of an order folder of ours; nothing when it has none that reads.
std::shared_ptr<TUVOOrderResume> ReadOrderRecord(const std::string& folder) {
    if (!IsOwnOrderFolder(folder))
        return nullptr;
    // ResumeFileName is appended directly to the folder, so the closing slash has to be there.
    std::string slashed = folder;
    if (slashed.back() != '/')
        slashed += '/';
    std::error_code ec;
    if (!fs::exists(slashed + ResumeFileName, ec))
        return nullptr;
    // A record that cannot be read counts the same as a missing one. Callers then pass over the
    // order without asking about it, and its name stays in the setting.
    try {
        return TUVOOrderResume::CreateFromFolder(slashed);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The one test for "pending": the finish was sent and no order number is known.
// PendingOrderStateKnown ends that state by storing the number or by clearing FinishSent, so a
// name may still be listed while its order no longer counts.
bool MayHaveArrived(const TUVOOrderResume& resume) { return resume.FinishSent && resume.OrderNumber.empty(); }

// The pattern must hold exactly one %s. The result goes into the HTML of a message box, so callers
// escape the text before passing it. Anything beyond 2047 characters is cut off.
std::string Filled(const std::string& pattern, const std::string& text) {
    char buffer[2048];
    std::snprintf(buffer, sizeof buffer, pattern.c_str(), text.c_str());
    return buffer;
}

// A text with the order's date, its number of products and its total, in the
// singular for one product.
std::string OrderSentence(const TUVOOrderResume& resume, int pluralId, const char* plural, int singularId,
                          const char* singular) {
    // The sentence becomes part of an HTML message, so the date is escaped here.
    const std::string date = HtmlEscapeText(ResumeOrderDateText(resume));
    const std::string pattern =
        resume.ItemQuantity == 1 ? ResString(singularId, singular) : ResString(pluralId, plural);
    char buffer[2048];
    // The arguments are positional: every pattern, translated ones included, must name date,
    // quantity and total in this order. The total is passed as text, which is why the pattern goes
    // through WithAmountTexts first, as the German texts carry %.2f at that place.
    std::snprintf(buffer, sizeof buffer, WithAmountTexts(pattern).c_str(), date.c_str(), int(resume.ItemQuantity),
                  AmountText(resume.OrderTotal).c_str());
    return buffer;
}

}  // namespace

// Returns full paths, each with a closing slash, built from the names in the setting. Neither the
// folder nor its record is checked here; callers do that. The list is a copy, so a caller may
// forget orders while walking through it.
std::vector<std::string> TUVOApp::PendingOrderFolders() {
    if (!Configuration)
        return {};
    std::vector<std::string> folders;
    try {
        const std::string orders = OrdersFolder();
        std::vector<std::string> names = SplitNames(Configuration->Values(PendingValue));
        // The names carry the order's time: oldest first.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            folders.push_back(orders + name + "/");
    } catch (const std::exception&) {
        // No user data folder: no order folder can be found.
    }
    return folders;
}

// Adds the folder's name to the setting once. A name already listed, or one that is not an order
// folder name, leaves the setting untouched and writes no report.
void TUVOApp::KeepPendingOrder(const std::string& folder) {
    if (!Configuration)
        return;
    const std::string name = FolderName(folder);
    std::vector<std::string> names = SplitNames(Configuration->Values(PendingValue));
    if (!IsOrderFolderName(name) || std::find(names.begin(), names.end(), name) != names.end())
        return;
    names.push_back(name);
    // The names carry the order's time: oldest first.
    std::sort(names.begin(), names.end());
    Configuration->WriteElement(PendingValue, JoinNames(names));
    WriteReport("the order in " + name + " may have reached the lab; it is kept until the lab has answered for it");
}

// Removes the name from the setting and leaves the folder itself alone. A name that is not listed
// causes no write.
void TUVOApp::ForgetPendingOrder(const std::string& folder) {
    if (!Configuration)
        return;
    const std::string name = FolderName(folder);
    std::vector<std::string> names = SplitNames(Configuration->Values(PendingValue));
    const auto at = std::find(names.begin(), names.end(), name);
    if (at == names.end())
        return;
    names.erase(at);
    Configuration->WriteElement(PendingValue, JoinNames(names));
}

// Lists the order if its record says it is pending; a folder without a readable record is ignored.
// Safe to repeat for the same folder, as KeepPendingOrder drops duplicates.
void TUVOApp::KeepIfItMayHaveArrived(const std::string& folder) {
    if (folder.empty())
        return;
    if (const auto resume = ReadOrderRecord(folder); resume && MayHaveArrived(*resume))
        KeepPendingOrder(folder);
}

// Returns true when the new order may be sent now: either nothing is pending, or the customer
// chose to send it regardless. On false the caller must not send, even if the customer asked for
// the lab to be queried.
bool TUVOApp::MayOrderBesidePendingOrders() {
    // The order of this run that may have arrived counts as much as the earlier ones.
    if (Configuration)
        KeepIfItMayHaveArrived(Configuration->Values("LastTmpOrderDir"));
    // Holds the records that still count as pending. Listed orders that are settled by now, or
    // whose record does not read, are left out of the question but stay in the setting.
    std::vector<std::shared_ptr<TUVOOrderResume>> kept;
    for (const std::string& folder : PendingOrderFolders()) {
        std::error_code ec;
        if (!fs::exists(folder, ec)) {
            ForgetPendingOrder(folder);  // nothing left of it to account for
            continue;
        }
        if (auto resume = ReadOrderRecord(folder); resume && MayHaveArrived(*resume))
            kept.push_back(std::move(resume));
    }
    if (kept.empty())
        return true;
    const bool one = kept.size() == 1;
    std::string text = "<p><b>" +
                       (one ? ResString(ResPending, "Eine frühere Bestellung ist möglicherweise bereits beim Labor "
                                                    "eingegangen.")
                            : ResString(ResPending + 1, "Frühere Bestellungen sind möglicherweise bereits beim Labor "
                                                        "eingegangen.")) +
                       "</b></p><ul>";
    for (const auto& resume : kept) {
        char line[512];
        // As in OrderSentence, the total goes in as text and the pattern passes through
        // WithAmountTexts; date comes first, then total.
        std::snprintf(line, sizeof line,
                      WithAmountTexts(ResString(ResPending + 2, "Bestellung vom %s im Gesamtwert von %.2f €")).c_str(),
                      HtmlEscapeText(ResumeOrderDateText(*resume)).c_str(), AmountText(resume->OrderTotal).c_str());
        text += "<li>" + std::string(line) + "</li>";
    }
    text += "</ul><p>" +
            (one ? ResString(ResPending + 3,
                             "Sie wurde abgeschickt, doch ihr Eingang beim Labor ist noch nicht bestätigt. Wenn Sie "
                             "die neue Bestellung jetzt senden, bleibt die frühere gespeichert, und das Programm fragt "
                             "beim nächsten Start beim Labor nach. Das Programm kann das Labor auch jetzt fragen; die "
                             "neue Bestellung wird dann noch nicht gesendet.")
                 : ResString(ResPending + 4,
                             "Sie wurden abgeschickt, doch ihr Eingang beim Labor ist noch nicht bestätigt. Wenn Sie "
                             "die neue Bestellung jetzt senden, bleiben die früheren gespeichert, und das Programm "
                             "fragt beim nächsten Start beim Labor nach. Das Programm kann das Labor auch jetzt fragen; "
                             "die neue Bestellung wird dann noch nicht gesendet.")) +
            "</p><p><b>" + ResString(ResPending + 5, "Möchten Sie das Labor jetzt fragen?") + "</b><br>" +
            ResString(ResPending + 6,
                      "Mit \"Nein\" wird die neue Bestellung gesendet, mit \"Abbrechen\" geschieht nichts.") +
            "</p>";
    // 6 stands for Yes and 7 for No. Cancel, a closed box, or no callback at all (0) falls through
    // to the end and returns false, so an order never goes out beside pending ones without a clear
    // No.
    const int answer =
        MessageBoxCallback ? MessageBoxCallback(Title, text, 3, 2,
                                                {TAppMsgDlgBtn::bYes, TAppMsgDlgBtn::bNo, TAppMsgDlgBtn::bCancel}, 460,
                                                one ? 400 : 440, 0, false)
                           : 0;
    if (answer == 6) {
        // The lab's answer may arrive after this call has returned, so the new order is held back
        // here. The customer has to send it again once the pending ones have been told.
        AskPendingOrdersNow();
        return false;
    }
    if (answer == 7) {
        WriteReport("a new order goes out beside " + std::to_string(kept.size()) +
                    " earlier order(s) that may have reached the lab; they stay for the next start");
        return true;
    }
    return false;
}

// Starts a round: the queue is rebuilt from the setting, oldest order first, so leftovers of an
// earlier round are not asked twice. The round then runs through AskNextPendingOrder and
// PendingOrderStateKnown, which call each other until the queue is empty.
void TUVOApp::AskPendingOrdersNow() {
    PendingOrdersToAsk.clear();
    for (const std::string& folder : PendingOrderFolders())
        if (const auto resume = ReadOrderRecord(folder); resume && MayHaveArrived(*resume))
            PendingOrdersToAsk.push_back(folder);
    AskNextPendingOrder();
}

// Sends at most one query and returns. PendingAsked and PendingLabAnswer have room for a single
// order, so the next query must wait until PendingOrderStateKnown has dealt with this one.
void TUVOApp::AskNextPendingOrder() {
    while (!PendingOrdersToAsk.empty()) {
        const std::string folder = PendingOrdersToAsk.front();
        // Taken out before the query, so that PendingOrderStateKnown can tell from an empty queue
        // that this was the last order of the round.
        PendingOrdersToAsk.erase(PendingOrdersToAsk.begin());
        // The record is read anew, since the order may have been settled or its folder removed
        // after the queue was filled. Such an order is skipped.
        PendingAsked = ReadOrderRecord(folder);
        if (!PendingAsked || !MayHaveArrived(*PendingAsked))
            continue;
        CurrentAction = oa::AskPendingOrder;
        NextAction = 0;
        // Cleared so that an answer about the previous order cannot be taken for this one.
        PendingLabAnswer = {};
        // Without an interface the cleared answer is handled at once. That call already goes on to
        // the next order, so this one has to return instead of looping.
        if (!OrderInterface) {
            PendingOrderStateKnown();
            return;
        }
        // The error passed to the callback is not looked at: the outcome is taken from
        // PendingLabAnswer alone.
        OrderInterface->QueryOrderState(PendingAsked, PendingLabAnswer,
                                        [this](TUVOError&) { PendingOrderStateKnown(); });
        return;
    }
}

void TUVOApp::PendingOrderStateKnown() {
    NotifyApp(AppNotify::Done);
    RetryAfterStall = false;
    // Taking the record out of the member makes a second call for the same query end at the check
    // below. The local pointer also keeps the record alive while message boxes are open.
    const std::shared_ptr<TUVOOrderResume> asked = std::exchange(PendingAsked, nullptr);
    if (!asked)
        return;
    // The reminder that the new order is unsent belongs to the last message of a round. With two
    // orders queued, the first is told while one still waits and gets no reminder; the second
    // finds the queue empty and gets it.
    const std::string notSent =
        PendingOrdersToAsk.empty()
            ? "<br><br>" + ResString(ResAsked + 4, "Ihre neue Bestellung ist noch nicht gesendet.")
            : std::string();
    auto tell = [&](const std::string& text) {
        if (MessageBoxCallback)
            MessageBoxCallback(Title, text + notSent, 3, 2, {TAppMsgDlgBtn::bOK}, 420, 300, 0, false);
    };
    const std::string date = HtmlEscapeText(ResumeOrderDateText(*asked));
    switch (PendingLabAnswer.State) {
        case TLabOrderState::Placed:
            // "Placed" counts only with an order number. Without one it falls through to Unknown:
            // the record stays unchanged and the order remains pending.
            if (!PendingLabAnswer.OrderNumber.empty()) {
                asked->OrderNumber = PendingLabAnswer.OrderNumber;
                // Saved before the customer is told, so that if the program ends while the box is
                // open, the record on disk already carries the number and the order no longer
                // counts as pending. If saving fails, the customer is told all the same.
                try {
                    asked->Save();
                } catch (const std::exception& e) {
                    TUVOError error;
                    ExceptionToError(e, "UVO_Cls_2_0.TUVOApp.PendingOrderStateKnown", error);
                }
                TellPlacedOrder(*asked, asked->OrderNumber, notSent);
                break;
            }
            [[fallthrough]];
        // Nothing is changed in the record, so the order is still pending and will be found by the
        // next round.
        case TLabOrderState::Unknown:
            tell(Filled(ResString(ResAsked + 3, "Das Labor ist gerade nicht zu erreichen; ob Ihre Bestellung vom %s "
                                                "eingegangen ist, bleibt offen. Der Auftrag bleibt gespeichert, und das "
                                                "Programm fragt beim nächsten Start wieder beim Labor nach."),
                        date));
            break;
        case TLabOrderState::NotPlaced:
            // The lab waits for files of it: an interrupted upload, which the next start offers to complete.
            asked->FinishSent = false;
            // Clearing FinishSent takes effect for later rounds only through the saved record,
            // because ReadOrderRecord reads it from disk each time. Once saved, MayHaveArrived is
            // false and the order is no longer asked about.
            try {
                asked->Save();
            } catch (const std::exception& e) {
                TUVOError error;
                ExceptionToError(e, "UVO_Cls_2_0.TUVOApp.PendingOrderStateKnown", error);
            }
            tell(Filled(ResString(ResAsked + 2, "Ihre Bestellung vom %s ist nicht beim Labor eingegangen: Das Labor "
                                                "erwartet noch Bilder dieser Bestellung. Beim nächsten Start bietet "
                                                "Ihnen das Programm an, die Übertragung zu vervollständigen."),
                        date));
            break;
        case TLabOrderState::Refused:
            // The folder is deleted only if the customer settles the order. Otherwise the record
            // stays as it is, still pending, and the question can come up again.
            if (AskToSettleRefusedOrder(*asked, PendingLabAnswer))
                DeleteOrderFolder(asked->OrderFolder);
            break;
    }
    // Reached after every answer, so one order that is refused or cannot be clarified does not
    // stop the others from being asked about.
    AskNextPendingOrder();
}

// Tells the customer that the lab gives no information and returns true if the order is to be
// closed. It deletes nothing itself; the caller acts on the result.
bool TUVOApp::AskToSettleRefusedOrder(const TUVOOrderResume& resume, const TLabOrderAnswer& answer) {
    const std::string sent = OrderSentence(
        resume, ResRefused,
        "Ihre Bestellung vom %s mit %d Produkten im Gesamtwert von %.2f € wurde abgeschickt, doch die Antwort des "
        "Labors ist nicht mehr angekommen.",
        ResRefused + 1,
        "Ihre Bestellung vom %s mit %d Produkt im Gesamtwert von %.2f € wurde abgeschickt, doch die Antwort des "
        "Labors ist nicht mehr angekommen.");
    const std::string code = HtmlEscapeText(answer.LabCode);
    // Code "3" gets its own wording, that the lab no longer knows the session. Any other code is
    // reported as a plain refusal with the code shown.
    const std::string said =
        answer.LabCode == "3"
            ? Filled(ResString(ResRefused + 2, "Auf die Nachfrage des Programms hat das Labor geantwortet, dass es die "
                                               "Sitzung, in der die Bestellung übertragen wurde, nicht mehr kennt "
                                               "(Code %s)."),
                     code)
            : Filled(ResString(ResRefused + 3, "Auf die Nachfrage des Programms hat das Labor die Auskunft über diese "
                                               "Bestellung abgelehnt (Code %s)."),
                     code);
    const std::string text =
        "<p><b>" +
        ResString(ResUnconfirmed, "Es wurde ein Auftrag entdeckt, dessen Eingang beim Labor nicht bestätigt ist.") +
        "</b></p><p>" + sent + " " + said + " " +
        ResString(ResRefused + 4,
                  "Ob die Bestellung eingegangen ist, kann das Programm deshalb nicht mehr feststellen, und fortsetzen "
                  "lässt sich die Übertragung auch nicht. Bitte prüfen Sie anhand der Auftragsbestätigung des Labors "
                  "(etwa per E-Mail) oder beim Labor selbst, ob die Bestellung eingegangen ist, und bestellen Sie sonst "
                  "neu.") +
        "<br><br><b>" + ResString(ResRefused + 5, "Möchten Sie den Auftrag als erledigt abschließen?") + "</b><br>" +
        ResString(ResRefused + 6, "Wenn Sie \"Nein\" wählen, bleibt er gespeichert, und das Programm fragt beim nächsten "
                                  "Start wieder beim Labor nach.");
    const int choice = MessageBoxCallback ? MessageBoxCallback(Title, text, 3, 2,
                                                               {TAppMsgDlgBtn::bYes, TAppMsgDlgBtn::bNo}, 460, 440, 0,
                                                               false)
                                          : 0;
    // A Yes does not count while the session is ending, since true leads to the folder being
    // deleted. No, a closed box or a missing callback also leaves the order in place.
    const bool settled = choice == 6 && !SessionEnding();
    WriteReport("the lab refused to tell of the order in " + FolderName(resume.OrderFolder) + " (code " +
                answer.LabCode + ": " + answer.LabText + "); " +
                (settled ? "the customer settled it" : "it stays for the next start"));
    return settled;
}

// Reports the order as placed and then deletes its folder, so the number must be shown first. The
// number is escaped here, while the closing text in more is inserted as it is and may carry
// markup.
void TUVOApp::TellPlacedOrder(const TUVOOrderResume& resume, const std::string& number, const std::string& more) {
    std::string text = OrderSentence(
        resume, ResAsked, "Ihre Bestellung vom %s mit %d Produkten im Gesamtwert von %.2f € ist beim Labor eingegangen.",
        ResAsked + 1, "Ihre Bestellung vom %s mit %d Produkt im Gesamtwert von %.2f € ist beim Labor eingegangen.");
    text = "<p>" + text + "</p><p><b>" + ResString(ResAsked + 5, "Ihre Auftragsnummer: ") + "</b>" +
           HtmlEscapeText(number) + more + "</p>";
    WriteReport("the order " + number + " in " + FolderName(resume.OrderFolder) + " was placed; it is told in a box");
    if (MessageBoxCallback)
        MessageBoxCallback(Title, text, 3, 2, {TAppMsgDlgBtn::bOK}, 420, 300, 0, false);
    // Runs without a callback too; the report written above then holds the order number.
    DeleteOrderFolder(resume.OrderFolder);
}

// Does nothing unless the settings were marked as damaged when read.
void TUVOApp::TellDamagedSettings() {
    if (!Configuration || !Configuration->SettingsDamaged)
        return;
    WriteReport("the settings file was damaged: what could be read of it was kept, the rest was reset; the file "
                "as it was lies beside it as \".damaged\"");
    // The splash is taken down first so that it does not stand in front of the message.
    HideSplash();
    if (MessageBoxCallback)
        MessageBoxCallback(Title,
                           ResString(110504, "Ihre Einstellungen konnten nicht gelesen werden: Die Datei, in der sie "
                                             "gespeichert sind, ist beschädigt. Was sich daraus noch lesen ließ, wurde "
                                             "übernommen; die übrigen Einstellungen wurden zurückgesetzt. Bitte prüfen "
                                             "Sie sie unter \"Einstellungen\"."),
                           0, 1, {TAppMsgDlgBtn::bOK}, 380, 280, 0, false);
}

// Rebuilds from the order folders what the settings no longer say: pending orders go back into the
// pending list, and one of the rest may become the last run's order.
void TUVOApp::FindOrdersAgain() {
    // The settings that named the orders left to account for were damaged; their
    // folders are still there and say what became of each order.
    std::string orders;
    try {
        orders = OrdersFolder();
    } catch (const std::exception&) {
        return;  // no user data folder: no order folder either
    }
    std::vector<std::string> interrupted;
    std::error_code ec;
    // The error_code forms keep this from throwing: a missing orders folder ends the loop before
    // its first pass, and an error while stepping on ends it with what was found so far.
    for (fs::directory_iterator it(orders, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!IsOrderFolderName(name))
            continue;
        const std::string folder = orders + name + "/";
        const auto resume = ReadOrderRecord(folder);
        // Without a readable record nothing can be said about the order, so its folder is left
        // alone.
        if (!resume)
            continue;
        if (MayHaveArrived(*resume))
            KeepPendingOrder(folder);
        else
            interrupted.push_back(folder);
    }
    // The newest of the others (an interrupted upload, an order placed before its
    // confirmation was shown) is the last run's order when nothing names that any more.
    std::sort(interrupted.begin(), interrupted.end());
    // All entries share the same parent path, so the last one after sorting is the newest by the
    // time in its name. A value that survived the damage takes precedence, and the older folders
    // are left untouched on disk.
    if (!interrupted.empty() && Configuration->Values("LastTmpOrderDir").empty()) {
        Configuration->WriteElement("LastTmpOrderDir", interrupted.back());
        WriteReport("the order in " + FolderName(interrupted.back()) +
                    " was found again after the settings were damaged; it is offered to be completed");
    }
}
