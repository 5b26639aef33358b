/*
 * Carries one update run from its start to its closing messages, with host callbacks doing the
 * platform work and TUpdateApplication doing the passes. RunOnlineUpdate and RunPriceListUpdate
 * open the run, and RunPasses copies the outcome into the shared state. The run then either closes
 * at once or stays open while the host handles a product update request. FinishOnlineUpdate closes
 * it: it ends a running data update, notifies the windows and picks the message to show.
 * CancelUpdate only raises a flag and passes the word on; closing is still left to
 * FinishOnlineUpdate.
 */
#include "ordering/update/UpdateRun.h"

#include "core/DebugUtils.h"
#include "ordering/HttpClient.h"

#include <atomic>
#include <memory>

namespace {

// Not owned: nothing here deletes it. The hooks set in RunPasses read this variable at call time,
// so it must stay set while passes run.
TOnlineUpdateHost* host = nullptr;
// Stays readable after a run has closed; the next run clears it once its connection check has
// passed.
TUpdateRunState state;
// Atomic, so it can be set and read from different threads. It keeps its value after the run,
// until the next start resets it.
std::atomic<bool> cancelled{false};
// From a run's start until FinishOnlineUpdate: one run at a time.
bool runOpen = false;
// While the passes of a run go on (the program is inside RunOnlineUpdate).
bool passesRunning = false;
// Set by BeginEndDataUpdate's begin, cleared by its end.
bool dataUpdateRunning = false;
// The window to tell when a price run ends; 0 means none.
platform::WindowHandle priceWindow = 0;

const char* const PriceListDoneText = "Das Aktualisieren der Preisliste wurde erfolgreich abgeschlossen.";
const char* const NewInstallerText =
    "Es ist eine neue Version des Vantoclients verfügbar. Wollen Sie diesen herunterladen?";
const char* const RestartText =
    "Vorgang abgeschlossen. Das Update wird beim nächsten Neustart der Anwendung installiert. Sollten Sie bei "
    "Ihrer aktuellen Bestellung Probleme haben, starten Sie die Anwendung bitte neu. Ein bestehender Warenkorb "
    "wird dann gelöscht.";
const char* const NoUpdatesText = "Es liegen keine Updates vor.";
const char* const FailedText = "Das Update konnte nicht vollständig ausgeführt werden.";

// Works character by character, so the "&" of an entity just written is not escaped again: "a<b"
// gives "a&lt;b".
std::string HtmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Ignores case but does not trim; an empty or unknown value counts as false.
bool IsTrue(const std::string& value) {
    std::string v;
    for (char c : value) v += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return v == "true" || v == "1" || v == "yes" || v == "-1";
}

int Box(const std::string& text, bool yesNo, int32_t height, int32_t width, uint8_t kind, uint8_t textMode) {
    TUpdateMessage box;
    box.Text = text;
    box.YesNo = yesNo;
    box.Height = height;
    box.Width = width;
    box.Kind = kind;
    box.TextMode = textMode;
    return host->MessageBox(box);
}

// Shows at most eight lines: with ten failures the ninth turn writes "..." and stops, with exactly
// eight no dots appear. The box is HTML (text mode 3), hence the escaping.
void ShowFailures() {
    std::string text = std::string(FailedText) + "<br><br>";
    size_t shown = 0;
    for (const auto& line : state.Failures) {
        if (++shown > 8) {
            text += "...<br>";
            break;
        }
        text += HtmlEscape(line) + "<br>";
    }
    Box(text, false, 300, 420, 1, 3);
}

// Returns false only when there is no internet connection, and then state is untouched. Failed or
// cancelled passes still return true, with their failures in state. The caller must have set
// runOpen, or FinishOnlineUpdate would return without doing anything.
bool RunPasses(uint8_t mode, bool silent, bool showProgress, bool showInfo) {
    // 1.
    if (!host->CheckInternetConnection()) return false;
    // 2.
    state = {};
    state.Mode = mode;
    state.Silent = silent;
    state.ShowProgress = showProgress;
    state.LoginMode = mode == 2;
    passesRunning = true;
    // 3.
    auto setting = [](const std::string& name) { return host->Setting(name); };
    const TUpdateSettings settings = ReadUpdateSettings(setting, host->ProgramVersion(), host->Locale());
    TUpdateApplication updater(settings, host->ProgramFolder(), host->LanguageFolder(), host->DataFolder());
    cancelled = false;
    updater.Silent = silent;
    updater.MachineKeyWritable = TUpdateApplication::ProbeProgramFolder(host->ProgramFolder());
    updater.Client = host->Http();
    updater.IsCancelled = [] { return cancelled.load(); };
    updater.MessageBox = [](const TUpdateMessage& message) { return host->MessageBox(message); };
    updater.ShowError = [](const TUVOError& error) { host->ShowError(error); };
    updater.RunAside = [](const std::function<void()>& work) { host->RunAside(work); };
    updater.ReadConfigValue = [](const std::string& name) { return host->ConfigValue(name); };
    updater.WriteConfigValue = [](const std::string& name, const std::string& value) {
        host->WriteConfigValue(name, value);
    };
    if (showProgress)
        updater.Progress = [](uint8_t code) { host->Notify(code, [] { CancelUpdate(); }); };
    updater.OfferPageUrl = host->Setting("stdpdatetxturl");
    updater.InfoPageUrl = host->Setting("updateinfourl");
    for (const auto& page : {updater.OfferPageUrl, updater.InfoPageUrl})
        if (!page.empty() && !IsHttpsUrl(page)) WriteReport("OnlineUpdate-> a page address that is not https is never fetched: " + page);
    if (showProgress) host->Notify(3, [] { CancelUpdate(); });
    // 4. The update server is only ever reached over https.
    if (!IsHttpsUrl(updater.UpdateURL)) {
        const std::string line = updater.UpdateURL.empty() ? "no update server is set (\"updateurl\")"
                                                           : "the update server's address is not https: " + updater.UpdateURL;
        WriteReport("OnlineUpdate-> " + line);
        state.Failures.push_back(line);
    } else {
        updater.StartUpdate(mode, showInfo);
        // A redirected verification gets one more pass with the same updater, never a third.
        if (updater.VerificationState == TUpdateApplication::VerifyRedirected && !cancelled)
            updater.StartUpdate(mode, showInfo);
    }
    // The updater is gone once this function returns, and FinishOnlineUpdate reads only state, so
    // the results are copied before step 5.
    state.DirectInstalled = updater.DirectInstalled;
    state.IndirectInstalled = updater.IndirectInstalled;
    state.RefusedForRights = updater.RefusedForRights;
    state.InfoText = updater.InfoText;
    // Appended rather than assigned: ReportUpdateFailure may have added lines while the passes
    // ran.
    state.Failures.insert(state.Failures.end(), updater.Failures.begin(), updater.Failures.end());
    // Cleared before step 5, because a login requested there could lead to a new run, which this
    // flag would refuse.
    passesRunning = false;
    // 5.
    if (mode == 0 || mode == 2) {
        if (cancelled) {
            // A cancelled run ends here: nothing else would close it.
            FinishOnlineUpdate();
        } else if (mode == 2) {
            if (state.DirectInstalled || state.IndirectInstalled) {
                host->RequestProductUpdate(true);
            } else {
                FinishOnlineUpdate();
                host->RequestUserLogin();
            }
        } else {
            // The run stays open here; FinishOnlineUpdate has to be called later to close it. Mode
            // 1 skips this whole step, as RunPriceListUpdate decides for itself.
            host->RequestProductUpdate(false);
        }
    }
    return true;
}

}  // namespace

void SetOnlineUpdateHost(TOnlineUpdateHost* newHost) {
    // A run left open by the host that goes ends with it.
    if (newHost != host) {
        runOpen = false;
        passesRunning = false;
        dataUpdateRunning = false;
        priceWindow = 0;
    }
    host = newHost;
}
TOnlineUpdateHost* OnlineUpdateHost() { return host; }
bool IsOnlineUpdateOpen() { return runOpen; }
bool UpdateCancelled() { return cancelled; }
const TUpdateRunState& LastUpdateRun() { return state; }

void ReportUpdateFailure(const std::string& text) {
    // Lines that arrive while no run is open are dropped.
    if (runOpen) state.Failures.push_back(text);
}

// True means the passes were gone through, not that anything was installed. The run may still be
// open then, or already closed.
bool RunOnlineUpdate(uint8_t mode, bool silent, bool showProgress, bool showInfo) {
    if (!host || runOpen || passesRunning) {
        WriteReport("OnlineUpdate-> an update run is already open; no second one starts");
        return false;
    }
    runOpen = true;
    if (!RunPasses(mode, silent, showProgress, showInfo)) {
        runOpen = false;
        return false;
    }
    return true;
}

// Returns true once the run was opened, even if the connection check failed, since
// BeginEndDataUpdate absorbs that result.
bool RunPriceListUpdate(platform::WindowHandle window) {
    if (!host || runOpen || passesRunning) {
        WriteReport("OnlineUpdate-> an update run is already open; no price update starts");
        return false;
    }
    runOpen = true;
    // Reset here as well as in RunPasses: a flag left from an earlier cancelled run would make
    // BeginEndDataUpdate skip the passes.
    cancelled = false;
    priceWindow = window;
    BeginEndDataUpdate(true, 1, true, false);
    if (cancelled || !host->HasOrderInterface()) {
        FinishOnlineUpdate();
    } else {
        host->RequestProductUpdate(false);
    }
    return true;
}

// The begin call uses mode and run, the end call only keepPrices. The cart is reloaded unless the
// setting is exactly "0", so a missing value means yes.
void BeginEndDataUpdate(bool begin, uint8_t mode, bool run, bool keepPrices) {
    if (!host) return;
    const bool reloadCart = host->Setting("reloadcartatupdate") != "0";
    if (begin) {
        dataUpdateRunning = true;
        if (reloadCart) host->SaveCartForUpdate();
        if (run && !cancelled) {
            if (!RunPasses(mode, true, true, true)) state = {};
            // Set again because state was just cleared if the passes did not start, and
            // FinishOnlineUpdate chooses its messages by mode.
            state.Mode = mode;
        }
        return;
    }
    // An end without a begin does nothing, so FinishOnlineUpdate can call it for every kind of
    // run.
    if (!dataUpdateRunning) return;
    dataUpdateRunning = false;
    host->ReloadAfterUpdate(reloadCart, keepPrices);
}

void FinishOnlineUpdate() {
    // Stops host callbacks made below from entering again; the destructor of Done resets it on
    // every way out, exceptions included.
    static bool finishing = false;
    if (!host || !runOpen || finishing) return;
    finishing = true;
    struct Done {
        ~Done() { finishing = false; }
    } done;
    // 1. The run counts as open while the data are reloaded: nothing starts another meanwhile.
    BeginEndDataUpdate(false, state.Mode, false, false);
    runOpen = false;
    host->PostToMainWindow(WM_UpdateRefreshStart, 0);
    host->PostToCurrentScreen(WM_UpdateActivate, 3);
    // Taken and cleared before sending, so the window is told once even if its handler calls back
    // into this code.
    const platform::WindowHandle window = priceWindow;
    priceWindow = 0;
    if (window) host->SendToWindow(window, WM_UpdateActivate, 0);
    // Before a login the login's request takes the display over; a cancelled run closes it.
    if (state.ShowProgress && (state.Mode != 2 || cancelled)) host->Notify(1, {});
    // Price runs are silent too, but not in login mode, so their failures are still shown.
    const bool quiet = state.Silent && state.LoginMode;
    const bool failed = !state.Failures.empty();
    // 2.
    if ((!state.IndirectInstalled && (state.Mode == 1 || state.Mode == 2)) || cancelled) {
        if (!cancelled && !quiet) {
            if (failed) {
                ShowFailures();
            } else if (IsTrue(host->Setting("show_price_update_done_message"))) {
                Box(PriceListDoneText, false, 260, 310, 3, 3);
            }
        }
    } else {
        // 3.
        bool offered = false;
        const std::string installerKey = host->Setting("new_installer_reg");
        const std::string installerUrl = host->Setting("new_installer_url");
        if (!installerKey.empty() && !host->HasConfigValue(installerKey) && IsHttpsUrl(installerUrl)) {
            bool reachable = false;
            // The result is written through a reference to a local, so RunAside must not return
            // before the work is done. Only whether a stream came back matters; its content is not
            // used.
            host->RunAside([&] {
                TINA* http = host->Http();
                reachable = (http ? *http : GetINA()).DownloadToStream(installerUrl, 64ll << 20) != nullptr;
            });
            if (reachable) {
                offered = true;
                if (Box(NewInstallerText, true, 260, 330, 3, 0) == UpdateAnswerYes) host->OpenUrl(installerUrl);
            }
        }
        // An installer offer replaces all these messages. Otherwise failures come first, then the
        // restart notice, then the info page.
        if (!offered && !state.Silent) {
            if (failed) {
                ShowFailures();
            } else if (state.IndirectInstalled) {
                Box(RestartText, false, 300, 400, 2, 0);
            } else if (!state.InfoText.empty()) {
                TUpdateMessage box;
                box.Text = NeutralisePageResources(state.InfoText);
                box.Kind = 2;
                box.TextMode = 3;
                ReadInfoWindowSize(state.InfoText, box.Width, box.Height);
                host->MessageBox(box);
            } else if (!state.RefusedForRights) {
                // After the offer and the word about missing rights, "no updates" would be untrue.
                Box(NoUpdatesText, false, 270, 310, 2, 0);
            }
        }
    }
    // 4.
    host->UpdateCartPrices();
}

// Does not close the run: the passes see the flag through IsCancelled, and priceWindow stays set
// for FinishOnlineUpdate.
void CancelUpdate() {
    cancelled = true;
    if (!host) return;
    host->CancelOrderInterface();
    if (priceWindow) host->PostToWindow(priceWindow, WM_UpdateActivate, 0);
}
