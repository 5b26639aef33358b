#include "app/Application.h"
#include "app/services/UpdateServices.h"
#include "app/windows/MagRasCon.h"

#include "pictures/foldertree/UVOShellTreeView.h"

#include "core/DebugUtils.h"
#include "ui/designer/RuntimeFormDesigner.h"
#include "core/FileUtils.h"
#include "core/UserCopies.h"
#include "core/ResStrings.h"
#include "core/StringUtils.h"
#include "core/SysUtils.h"
#include "core/UVOErrors.h"
#include "app/AppUtils.h"
#include "app/windows/DialogForm.h"
#include "ordering/AppHooks.h"
#include "ordering/OrderInterface.h"
#include "ordering/prints/PrintsOrder.h"
#include "ordering/xtci/XTCI.h"
#include "app/windows/MessageBox.h"
#include "app/MainWindow.h"
#include "app/Navigation.h"
#include "platform/devices/Volumes.h"
#include "platform/messages/EndSignals.h"
#include "platform/messages/Endpoints.h"
#include "platform/messages/Messages.h"
#include "platform/registry/SecretStore.h"
#include "core/Language.h"
#include "core/Threads.h"
#include "core/DataFiles.h"
#include "ordering/HttpClient.h"
#include "ordering/cart/CartFile.h"
#include "ordering/cart/OrderGlobals.h"
#include "photobook/PhotoBookData.h"
#include "photobook/ProductDef.h"
#include "app/FormUtils.h"
#include "app/screens/ImageServerPictureSource.h"
#include "app/Navigation.h"
#include "photobook/ProductItem.h"
#include "photobook/render/RenderEngine.h"
#include "ordering/cart/CartItems.h"
#include "ordering/disc/DiscRecorder.h"
#include "pictures/ImageUtils.h"
#include "app/windows/FileOperationUI.h"
#include "pictures/imageserver/ImageServer.h"
#include "pictures/imageserver/ProgressHook.h"
#include "pictures/listviews/ThumbView.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVResource.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include "platform/process/Process.h"
#include "ui/QtDialogs.h"

#include <QApplication>
#include <QWidget>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
namespace process = platform::process;

namespace {

TUVOApp* instance = nullptr;

// Start-up texts, as string resources.
constexpr int StartupTextResBase = 62000;

std::string StartupText(int n, std::string_view german) {
    return ResString(StartupTextResBase + n, german);
}

// A local lab server with its own test authority (the demo run) is trusted
// through ALBARO_TRUST_FILE: its certificates replace the system's roots, and
// certificates and host names are still checked. Deliberately no setting: the
// data folder may be writable by every user.
void ApplyTrustFile() {
    const char* file = std::getenv("ALBARO_TRUST_FILE");
    if (!file || !*file)
        return;
    GetINA().SetTrustFile(file);
    std::error_code ec;
    WriteReport(std::string("Server certificates are checked against the authorities of ") + file +
                (fs::is_regular_file(file, ec) ? "" : " (the file is missing: no server will be trusted)"));
}

// "pb_can_rotate", "pb_prevent_overlapp" and "enable_cp1252_charset".
void ApplyPhotoBookSwitches(const TAppSettings& settings) {
    SetPBCanRotate(settings.GetBool(AppIni::PBCanRotate));
    SetPBPreventOverlapp(settings.GetBool(AppIni::PBPreventOverlapp));
    PBEnableCp1252Charset = settings.GetBool(AppIni::EnableCp1252Charset);
}

void ApplyPhotoBookTextLength(const TAppSettings& settings) {
    PBMaxTextLength = settings.GetInt(AppIni::PBMaxTextLength);
}

// "AppIni.dat" from the archive that serves a resource folder ("Resources.zip").
TAppSettings::TArchiveReader FromFolderArchive(int folderIndex) {
    return [folderIndex]() -> std::optional<std::string> {
        std::string data;
        if (ResourceManager().ReadResourceFrom(data, "AppIni.dat", folderIndex))
            return data;
        return std::nullopt;
    };
}

std::string CurrentUserName() {
    struct passwd pw{};
    struct passwd* result = nullptr;
    char buffer[1024];
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &result) == 0 && result)
        return pw.pw_name;
    const char* user = std::getenv("USER");
    return user ? user : "";
}

std::string WithDelimiter(const fs::path& folder) {
    std::string text = folder.string();
    if (text.empty() || text.back() != '/')
        text += '/';
    return text;
}

bool MatchesLeftover(const std::string& name) {
    if (name.rfind("tmp_order_", 0) == 0)
        return true;
    return name.size() >= 7 && name.rfind("UVO", 0) == 0 &&
           name.compare(name.size() - 4, 4, ".dec") == 0;
}

}  // namespace

TUVOApp* GetApp() { return instance; }

TXVResLink* LinkToResources(QWidget* form) {
    auto* link = new TXVResLink(form);
    link->setObjectName("XVResLink1");
    if (instance && instance->XVResManWrapper)
        link->SetResourceWrapper(instance->XVResManWrapper);
    return link;
}

void DeleteTempLeftovers(const fs::path& tempRoot) {
    std::error_code ec;
    fs::directory_iterator it(tempRoot, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!MatchesLeftover(name))
            continue;
        std::error_code removeEc;
        // remove_all takes a link itself, never what it points to.
        fs::remove_all(it->path(), removeEc);
    }
}

TUVOApp::TUVOApp(const TUVOAppArgs& args)
    : programFolder_(args.ProgramFolder.empty() ? process::ProgramFolder() : args.ProgramFolder) {
    try {
        Startup(args);
    } catch (...) {
        // A failed start-up leaves no application object behind.
        if (splash_)
            delete splash_.data();
        if (instance == this)
            instance = nullptr;
        throw;
    }
}

void TUVOApp::Startup(const TUVOAppArgs& args) {
    // 1. Debug switches; the debug mode of the program folder's "Debug.cfg" alone brings the form designer.
    ReadDebugConfigFrom(programFolder_);
    if (IsDebugMode())
        InstallRuntimeFormDesigner();
    // What killed saves of an earlier run left half-written goes.
    RemoveStaleSaveFiles();

    // 2. The process-wide application object; failures of main-thread calls are recorded.
    instance = this;
    InstallMainThreadFailureHandler();
    LegacyCartImport = args.LegacyCartImport;
    ShortName = args.ShortName;

    // 3. The data module: the resource manager's settings.
    ResourceManager().SetProgramFolder(programFolder_.string());
    XVResManWrapper = std::make_shared<TXVResManWrapper>();
    XVResManWrapper->Apply(ResourceManager());
    InstallFormsConfigReader();

    // 4. The splash.
    if (!IsDebugMode() && args.SplashClass) {
        splash_ = args.SplashClass();
        if (splash_) {
            splash_->show();
            splash_->repaint();
        }
    }

    // 5. Start tick and user name.
    startTick_ = process::GetTickCount64();
    UserName = CurrentUserName();

    // 6. - 8. Settings of the program folder, then the data folder.
    ShowSplashStep(StartupText(1, "Initialisieren der Ordner..."));
    Settings = std::make_unique<TAppSettings>();
    if (IsReadAppDirIni() || !IsDebugMode())
        Settings->MergeFolder(ResourceManager().Folder(0));
    LocateDataFolder();

    // 9. The resource manager finds the data folder through the same key.
    const std::string dataFolderRegKey = Settings->GetText(AppIni::DataFolderRegKey);
    if (!dataFolderRegKey.empty())
        ResourceManager().SetDataFolderRegKey(dataFolderRegKey);

    // 10. Settings of the resource and data folders; the data-file passphrase.
    Settings->MergeFolder(ResourceManager().Folder(1), FromFolderArchive(1));
    Settings->MergeFolder(ResourceManager().Folder(3));
    SettingsLoaded = true;
    TakeOverScramblerKey(*Settings);

    // 11. The cart; the quantity rules count through whichever cart the application holds.
    Cart = std::make_unique<TCart>([this] { return Products.get(); },
                                   static_cast<uint8_t>(Settings->GetInt(AppIni::CartHandlingMode)));
    SetCartCounts({[this] {
                       if (Cart) Cart->UpdateProductTotals();
                   },
                   [this] { return Cart ? Cart->GetTotalQuantity() : 0; }});
    // Book items show their cover drawn by the render engine.
    SetCartPreviewRenderer([](const TPageDef& page, QImage& target, double scale) {
        TRenderEngine engine;
        QPainter painter(&target);
        engine.RenderDef(painter, const_cast<TPageDef*>(&page), scale, RenderInfoCartPreview);
    });

    // 12. Region, language folders and language library.
    LoadLanguage();

    // 13. Switches for the other subsystems; long book reads and writes report their progress.
    ApplyPhotoBookSwitches(*Settings);
    // Thumbnail lists of all picture types take GIF files only with "use_lzw".
    SetThumbViewUseLZW(Settings->GetBool(AppIni::UseLzw));
    LoadProductTexts("ProdTexts.dat");
    PBNotifyProgress = [](double fraction) { NotifyApp(AppNotify::Progress, "", static_cast<float>(fraction)); };
    // Picture-folder scans report through the same channel; the image server,
    // made on first use, shows this picture while a thumbnail is on its way.
    SetPicturesNotify([](uint8_t code, const std::string& text, float fraction, TPicturesCancel cancel) {
        NotifyApp(code, text, fraction, std::move(cancel));
    });
    SetImageServerPlaceholder("{Data}\\Images\\PhotoBook\\EmptyPhoto.jpg");
    // Product pages and previews take their pictures from the image server's caches.
    SetPictureSource(std::make_shared<TImageServerPictureSource>(GetImageServer()->weak_from_this()));
    // Catalogue names take their braced fields from the product texts.
    SetProductTextExpander([](const std::string& text, int defaultKind) {
        std::string result;
        ExpandTextFields(text, defaultKind, result);
        return result;
    });

    // 14. Title.
    Title = Settings->GetAppTitle();
    if (qApp)
        QApplication::setApplicationName(QString::fromStdString(Title));
    ReverseDialogButtonOrder = Settings->IsOn(AppIni::ReverseDialogButtonOrder);

    // 15. Cart and auto-save files.
    TempCartFile = DocumentsFolder() + "tmp." + "psc";
    const std::string autoSaveFolder = GetAutoSaveFolderFor(Title);
    AutoSaveCartFile = autoSaveFolder + "AutoSave." + "psc";
    AutoSaveBookFile = autoSaveFolder + "AutoSavePB." + "pbf";

    // 16. Registry configuration, proxy and account.
    ShowSplashStep(StartupText(2, "Lesen der Konfiguration..."));
    TRegConfigurationOptions options;
    options.ScramblerKey = Settings->Values("regscramblerkey");
    secrets_ = platform::registry::CreateDesktopSecretStore();
    options.Secrets = secrets_.get();
    if (QScreen* screen = qApp ? QGuiApplication::primaryScreen() : nullptr) {
        options.ScreenWidth = screen->geometry().width();
        options.ScreenHeight = screen->geometry().height();
    }
    Configuration = std::make_unique<TRegConfiguration>(Settings->GetText(AppIni::RegMainKey),
                                                        Settings->GetText(AppIni::RegAccKey),
                                                        Settings->GetText(AppIni::RegVerKey), options);
    ApplyProxySettings();
    ApplyTrustFile();
    LoadUserData();
    AppInfo = &GetAppInfo();

    // 17. Picture ratios, the order's JPEG 2000 switch.
    TImageUtils::SetImageRatioSettingsFrom(*Settings);
    Order.JPEG2000 = Configuration->GetBoolean("UseJPG2000Compression");
    SetPriceListRowColors(Settings->GetText(AppIni::PriceListRowColor1), Settings->GetText(AppIni::PriceListRowColor2));

    // 18. The main window.
    ShowSplashStep(StartupText(3, "Erzeugen des Hauptfensters..."));
    CreateMainWindow(args.MainFormClass);
    // Copies, moves and deletions show their progress and ask their questions over it.
    InstallFileOperationUI(MainForm());
    // The cart's file dialogs and questions; the main window asks before it closes.
    ConnectCartCommands();
    // The online update's runs reach the program through this host.
    ConnectOnlineUpdate(*this);

    // 19. The command table (the navigation builds it when first asked).
    ShowSplashStep(StartupText(4, "Initialisieren der Befehle ..."));
    AppNavigation();
    // The lines of a "-F" list that name a picture the program reads.
    AppNavigation().IsPictureFile = [](const std::string& file) {
        int width = 0, height = 0, bitDepth = 0;
        std::error_code ec;
        return fs::is_regular_file(file, ec) && GetImageUtils()->GetPictureInfo(file, width, height, bitDepth);
    };
    // The pictures of a "-F" list become prints through the prints routines.
    AppNavigation().AddPrintsToCart = [this](const std::vector<std::string>& pictures) {
        std::vector<std::string> files = pictures;
        AddImagesAsPrints(files, nullptr, {}, nullptr);
        // The prints screen rebuilds its rows for a changed cart only.
        if (Cart && !files.empty())
            Cart->SetModified(true);
    };
    AppNavigation().ShowError = [this](const std::string& text) {
        if (MessageBoxCallback)
            MessageBoxCallback(Title, text, 0, 1, {TAppMsgDlgBtn::bOK}, 360, 260, 0, false);
    };
    AppNavigation().DefaultVariantId = [this](const std::string& groupId) {
        TProductItem* group = nullptr;
        if (!Products || !Products->FindById(groupId, group) || !group)
            return std::string();
        TProductItem* variant = group->GetDefaultLeaf();
        return (variant ? variant : group)->GetFullId();
    };

    // 20. The product catalogue; without one the program can only update or end.
    ShowSplashStep(StartupText(5, "Lesen der Produktdaten..."));
    try {
        LoadProducts();
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "UVO_Class_2_0.TUVOApp.LoadProducts", error);
        HideSplash();
        ProtocolType = args.ProtocolType;
        // The update that is offered needs the order interface. Should it fail as
        // well, the next step offers the price-data update for it.
        try {
            InitializeOrderInterface();
        } catch (const std::exception&) {
        }
        if (!OfferDataUpdate(StartupText(8, "Schwerwiegender Fehler! Die Produktdaten sind ungültig. Um mit der "
                                            "Anwendung weiterzuarbeiten müssen Sie sie aktualisieren."))) {
            Terminated = true;
            return;
        }
    }

    // 21. The order interface with the price data, and the expo mode.
    ShowSplashStep(StartupText(6, "Initialisieren der Grafik..."));
    ShowSplashStep(StartupText(7, "Initialisieren des Protokolls..."));
    ProtocolType = args.ProtocolType;
    try {
        InitializeOrderInterface();
        ReadExpoMode();
    } catch (const std::exception&) {
        // The exception has recorded itself with its place.
        HideSplash();
        if (!OfferDataUpdate(StartupText(10, "Schwerwiegender Fehler! Die Preisdaten sind ungültig. Um mit der "
                                             "Anwendung weiterzuarbeiten müssen Sie sie aktualisieren."))) {
            Terminated = true;
            return;
        }
    }

    // 22. The dial-up component.
    RasConnection = std::make_unique<TMagRasCon>();

    // 23. The main window refreshes its start page; the command line follows the restore below.
    if (MainWindow)
        platform::messages::PostMessage(MainWindow, WM_RefreshStartPage);

    // 24. Splash deadline.
    SetSplashDeadline();

    // A log-out during the steps before: what the last run left stays for the next start.
    if (StartEndsWithSession())
        return;

    // A damaged settings file is told before anything else the start asks.
    TellDamagedSettings();
    if (StartEndsWithSession())
        return;

    // 25. The cart and the photo book of a run that did not end properly.
    {
        std::error_code ec;
        BookRestoredAtStart = !AutoSaveBookFile.empty() && std::filesystem::is_regular_file(AutoSaveBookFile, ec);
    }
    RecoverAfterAbnormalEnd();
    if (StartEndsWithSession())
        return;
    // The command line's pictures and screen come to the cart as the restore left it: posted
    // before, they were applied in the restore's message box, and the screen showed the cart
    // before it was restored.
    if (MainWindow)
        platform::messages::PostMessage(MainWindow, WM_ApplyCommandLine);

    // 26. An upload that was interrupted.
    try {
        CheckResumeOrder();
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "UVO_Cls_2_0.TUVOApp.CheckResumeOrder", error);
    }
    if (StartEndsWithSession())
        return;

    // 27. Device detection.
    StartDeviceDetection();

    // 28. The folder trees' selection block until a screen attaches them; the text after every price with a currency.
    TUVOSHellTreeView::SetBlockOnCreate(Settings->GetBool(AppIni::BlockTreeViewOnCreate));
    SetPriceInfoText(Settings->GetText(AppIni::PriceInfoStar));

    // 29. "-dd" on the command line; the tour unless the program was started for a device.
    for (const std::string& argument : process::CommandLineArguments())
        if (SameText(argument, "-dd"))
            DeviceStart = true;
    RunLateStartupSteps();

    // 30. Every picture field rates its picture with the application's quality levels.
    PBPrintQualityRating = [this](int64_t width, int64_t height, double scale, int32_t pictureWidth,
                                  int32_t pictureHeight, int levels) {
        return GetPictureQuality(width, height, scale, pictureWidth, pictureHeight, levels);
    };

    // 31. The longest photo-book text.
    ApplyPhotoBookTextLength(*Settings);

    // 32. The arrow drawn on pictures, when the resources have one.
    if (ResourceManager().ResourceExists("Images/ArrowOnPicture.png")) {
        try {
            ArrowPicture = std::make_unique<TPNGObjectEx>();
            ArrowPicture->LoadFromData(ResourceManager().GetResourceStream("Images/ArrowOnPicture.png"));
            if (ArrowPicture->Empty())
                ArrowPicture.reset();
        } catch (const std::exception&) {
            ArrowPicture.reset();
        }
    }

    // The tour's loop may have seen the end of the session.
    if (StartEndsWithSession())
        return;
    starting_ = false;
}

void TUVOApp::EndSession() {
    if (!starting_) {
        sessionEnding_ = true;
        if (auto* form = dynamic_cast<TMainForm*>(MainForm()))
            form->EndSession();
        // Every event loop ends, those of windows still up too.
        QCoreApplication::exit(0);
        return;
    }
    if (sessionEnding_)
        return;
    sessionEnding_ = true;
    WriteReport("The desktop session ends during the start: the start stops where it is.");
    // The box in front (the restore's, the resume's, a data error's, the tour) ends unanswered;
    // its loop returns to the start, which stops at its next step.
    CancelOpenDialogs();
}

bool TUVOApp::SessionEnding() const {
    if (sessionEnding_)
        return true;
    const auto* form = dynamic_cast<const TMainForm*>(MainForm());
    return form && form->EndingSession();
}

bool TUVOApp::StartEndsWithSession() {
    if (!sessionEnding_)
        return false;
    // What the restore took up is the main window's now, kept as at any end of a session;
    // before the restore, what the last run left stays as it is.
    if (recoveryDone_)
        if (auto* form = dynamic_cast<TMainForm*>(MainForm()))
            form->EndSession();
    Terminated = true;
    return true;
}

namespace {

std::atomic<bool> exitEndsSession{false};
std::thread::id sessionThread;

void EndSessionOnExit() {
    if (!exitEndsSession.exchange(false) || std::this_thread::get_id() != sessionThread)
        return;
    TUVOApp* app = GetApp();
    if (!app)
        return;
    WriteReport("The program is ended from inside its main loop (its display went away?): it keeps what "
                "the end of a session keeps.");
    app->EndSession();
    // What the end of a session keeps is written. The rest of this exit would tear the program's
    // statics down under threads that still run (a camera search loading its drivers, a picture
    // decode) and could crash it after all was kept: it ends here, its message endpoint closed.
    platform::messages::CloseEndpoint();
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
}

}  // namespace

void EndSessionAtExit(bool armed) {
    static const bool registered = std::atexit(EndSessionOnExit) == 0;
    if (!registered)
        return;
    sessionThread = std::this_thread::get_id();
    exitEndsSession = armed;
}

void WatchSessionEnd() {
    platform::messages::WatchEndSignals([](int) {
        if (TUVOApp* app = GetApp()) {
            app->EndSession();
            return;
        }
        // Before the application object, or after it: a box of the entry's at most.
        CancelOpenDialogs();
        QCoreApplication::exit(0);
    });
}

TTreeViewServer* TUVOApp::GetTreeViewServer() {
    if (!TreeViewServer)
        TreeViewServer = std::make_unique<TTreeViewServer>(
            Configuration ? Configuration->Values("LastTreeViewPath") : std::string());
    return TreeViewServer.get();
}

void TUVOApp::AttachFolderTree(TUVOSHellTreeView* tree, bool restoreRoot) {
    GetTreeViewServer()->Attach(tree, restoreRoot);
}

TUVOApp::~TUVOApp() {
    DisconnectOnlineUpdate();
    // A confirmation still up at the end has been seen: its order folder goes.
    ConfirmationLeft();
    // A running picture copy ends first; the device check program hears that the program ends.
    StopDeviceDetection();
    // 1. The folder tree's last folder.
    if (TreeViewServer) {
        if (Configuration)
            Configuration->WriteElement("LastTreeViewPath", TreeViewServer->NodePath());
        TreeViewServer.reset();
    }
    RemoveFileOperationUI();
    // The image server's scans and preload workers end before anything they report to;
    // pictures asked for from now on are decoded from their files.
    SetPictureSource(nullptr);
    FreeImageServer();
    SetPicturesNotify(nullptr);
    SetImageServerPlaceholder("");

    // 2. The organising screen's context.
    ReleaseOrganizingContext();
    // The command line's routines reach into this object.
    AppNavigation().ShowError = nullptr;
    AppNavigation().AddPrintsToCart = nullptr;
    AppNavigation().IsPictureFile = nullptr;
    AppNavigation().DefaultVariantId = nullptr;
    // 3. The photo book's auto-save and its picture folder, unless the end of a desktop
    // session kept the book there for the next start, or the start stopped before its
    // restore took up what the last run left.
    const bool letAutoSaveBookGo = recoveryDone_ && !KeepAutoSaveBook;
    std::error_code ec;
    if (!AutoSaveBookFile.empty() && letAutoSaveBookGo) {
        const fs::path book(AutoSaveBookFile);
        fs::remove(book, ec);
        fs::remove(AutoSaveOwnerRecord(AutoSaveBookFile), ec);
        DeleteFolderContents((book.parent_path() / "AutoSavePB-Dateien").string(), true, true);
    }
    // 4. and 6. The auto-saved cart with its file, a cart that never had one.
    ReleaseCart();
    // 5. The auto-saved book, should it still exist.
    if (!AutoSaveBookFile.empty() && letAutoSaveBookGo)
        fs::remove(AutoSaveBookFile, ec);
    // 7. The disc recorder.
    FreeDiscRecorder();
    SetDiscMessageHandler({});

    PBNotifyProgress = nullptr;
    PBPrintQualityRating = nullptr;
    SetProductTextExpander({});
    SetProductCatalogue(nullptr);
    SetCartCounts({});

    // The payment data of an order never outlive the program.
    WipePaymentData(Order);
    ResumeInfo.reset();

    // 8. What this object owns, in this order.
    Configuration.reset();
    Cart.reset();
    ::SetCartFileUI(nullptr);
    cartFileUI_.reset();
    ClearOrderGlobals();
    secrets_.reset();
    Settings.reset();
    LanguageSet.reset();
    // Qt's texts and the language of numbers and dates go with the language set.
    ApplyQtLanguage(0);
    Products.reset();
    PaymentTypes.clear();
    OrderInterface.reset();
    RasConnection.reset();
    SetFormatPriceHook({});
    SetSettingHook({});
    SetPriceListSource({});

    // 9. Leftovers in the private temporary root only.
    DeleteTempFiles();

    // 10.
    ArrowPicture.reset();

    // The platform's watches end with the program: the drives' watch (which its
    // last folder tree has ended already) and the message endpoint of the device
    // check exchange.
    platform::devices::VolumeMonitor::Instance().Stop();
    platform::messages::CloseEndpoint();

    if (splash_)
        delete splash_.data();
    if (instance == this)
        instance = nullptr;
}

void TUVOApp::ShowSplashStep(const std::string& text) {
    if (!splash_)
        return;
    if (!stepLabelSearched_) {
        stepLabelSearched_ = true;
        const auto labels = splash_->findChildren<QWidget*>("StepLabel");
        if (!labels.isEmpty())
            stepLabel_ = labels.last();
    }
    if (!stepLabel_)
        return;
    if (IsDebugMode())
        stepLabel_->setVisible(true);
    if (!stepLabel_->isVisible())
        return;
    if (auto* label = dynamic_cast<TXVLabel*>(stepLabel_.data()))
        label->SetCaption(text);
    else
        stepLabel_->setProperty("text", QString::fromStdString(text));
    splash_->repaint();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (!IsDebugMode())
        while (process::GetTickCount64() < lastStepTick_ + 150)
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
    lastStepTick_ = process::GetTickCount64();
}

void TUVOApp::LocateDataFolder() {
    const std::string regKey = Settings->GetText(AppIni::DataFolderRegKey);
    if (!regKey.empty()) {
        GetDataFolder(regKey, "Data", RegistryDataFolder);
        std::error_code ec;
        if (!RegistryDataFolder.empty() && fs::is_directory(RegistryDataFolder, ec)) {
            RegisterPathPlaceholder(DataFolder, "{Data}", RegistryDataFolder);
            RegisterUserCopy(DataFolder, (fs::path(UserDataRoot()) / "Data").string());
            return;
        }
    }
    const fs::path data = programFolder_ / "Data";
    if (!fs::is_directory(data))
        throw Exception("Data-Folder could not be located.");
    RegisterPathPlaceholder(DataFolder, "{Data}", data.string());
    // The program folder may be read-only: what the program writes there goes into the user's copy.
    RegisterUserCopy(DataFolder, (fs::path(UserDataRoot()) / "Data").string());
}

void TUVOApp::LoadLanguage() {
    TXVResourceManager& resources = ResourceManager();
    const std::string appRgn = WithDelimiter(resources.Folder(3)) + "AppRgn.dat";
    if (Settings->IsOn(AppIni::LoadLanguageFiles) && fs::exists(appRgn)) {
        resources.SetLanguageExt(SelectRegionExt(appRgn, programFolder_.string()));
        Settings->MergeFolder(resources.Folder(2), FromFolderArchive(2));
        Settings->MergeFolder(resources.Folder(4));
        std::string dataFolder = DataFolder;
        if (!dataFolder.empty() && dataFolder.back() == '/')
            dataFolder.pop_back();
        RegisterPathPlaceholder(DataLngFolder, "{DataLng}", dataFolder + "." + resources.LanguageExt);
        RegisterUserCopy(DataLngFolder, (fs::path(UserDataRoot()) / ("Data." + resources.LanguageExt)).string());
    } else {
        // Setting the language rebuilds the folders and so loads the design now that the
        // passphrase is known; without language files the folders are rebuilt for it here.
        resources.UpdateFolders();
    }
    minSplashTime_ = Settings->GetInt(AppIni::MinSplashTime);
    minSplashOverlap_ = Settings->GetInt(AppIni::MinSplashOverlap);

    LanguageSet = std::make_unique<TUVOAppLngSet>();
    LanguageSet->LoadLanguageFiles = Settings->IsOn(AppIni::LanguageSetLoadFlag);
    LanguageSet->CountryCode = Settings->GetText(AppIni::CountryCode);
    LanguageSet->LanguageCode = Settings->GetText(AppIni::LanguageCode);
    LanguageSet->ResourceExt = Settings->GetText(AppIni::LangResExt);
    LanguageSet->ResourceDirectory = Settings->GetText(AppIni::ResourceDirectory);
    LanguageSet->ResourceFile = Settings->GetText(AppIni::ResourceFile);

    if (!resources.LanguageExt.empty()) {
        try {
            GetLocUtils().LoadByExtension(resources.LanguageExt);
        } catch (const std::exception& e) {
            TUVOError error;
            SetError(1, "UVO_Class_2_0.TUVOApp.Create", e.what(), ExceptionClassName(e), error);
        }
    }
    ApplyQtLanguage(ProgramLanguage());
}

uint16_t TUVOApp::ProgramLanguage() const {
    // The language pack's language, else the built-in texts' (German).
    TDLLInfoItem info;
    info.LanguageId = ProgramLanguageId;
    if (const auto library = GetLocUtils().CurrentLibrary()) {
        try {
            GetLocUtils().ReadHeader(*library, true, info);
        } catch (const std::exception&) {
            info.LanguageId = ProgramLanguageId;
        }
    }
    return info.LanguageId;
}

void TUVOApp::ApplyProxySettings() {
    if (Configuration->GetBoolean("UseProxyServer"))
        GetINA().SetProxy(Configuration->Values("ProxyHostname"), Configuration->GetInteger("ProxyPort"),
                          Configuration->Values("ProxyLogin"), Configuration->Values("ProxyPassword"));
    else
        GetINA().ClearProxy();
}

void TUVOApp::LoadUserData() { Configuration->ReadUserData(User); }

int TUVOApp::WMShowError(int32_t code, const TErrorMsgParams& params) {
    // A frame dialog in front (forgotten password, user data) answers in its own label.
    if (auto* dialog = dynamic_cast<TDialogForm*>(TopModalForm()))
        if (TFrame* frame = dialog->Frame()) {
            const intptr_t answer = platform::messages::SendMessage(frame->Handle(), WM_ShowErrorDialog,
                                                                    uintptr_t(code), reinterpret_cast<intptr_t>(&params));
            if (answer > 0)
                return int(answer);
        }
    if (TFrame* screen = AppNavigation().CurrentFrame.data(); screen && !ModalFormUp()) {
        // Sent on the main thread: the parameters live until the screen has answered.
        const intptr_t answer = platform::messages::SendMessage(screen->Handle(), WM_ShowErrorDialog, uintptr_t(code),
                                                                reinterpret_cast<intptr_t>(&params));
        if (answer > 0)
            return int(answer);
    }
    return ShowErrorMessageBox(mainForm_.data(), Title, params);
}

void TUVOApp::LoadProducts() {
    // The old catalogue goes only once the new one has been read. Without one the
    // program keeps an empty one: an update then has a catalogue to link its articles
    // into, and the next load replaces it.
    std::unique_ptr<TProductItemList> products;
    try {
        products = ReadProductsXML(DataFolder + ProductsFileName);
    } catch (...) {
        if (!Products)
            Products = std::make_unique<TProductItemList>();
        throw;
    }
    // The cart, the screens and the order records may still point into the old
    // catalogue: it is kept until the application goes.
    if (Products)
        RetiredProducts.push_back(std::move(Products));
    Products = std::move(products);
    SetProductCatalogue(Products.get());
}

bool TUVOApp::OfferDataUpdate(const std::string& text) {
    const int answer = MessageBoxCallback ? MessageBoxCallback(Title, text, 0, 1,
                                                               {TAppMsgDlgBtn::bUpdate, TAppMsgDlgBtn::bClose},
                                                               360, 300, 0, false)
                                          : 0;
    if (answer != 6)
        return false;
    StartPriceListUpdate(MainWindow);
    return true;
}

void TUVOApp::HideSplash() {
    if (splash_)
        splash_->hide();
}

void TUVOApp::CreateMainWindow(const TMainFormFactory& mainFormClass) {
    if (!mainFormClass)
        return;
    TMainFormRef mainForm = mainFormClass();
    mainForm_ = mainForm.Form;
    if (!mainForm_)
        return;
    mainForm_->hide();
    MainWindow = mainForm.Handle;
    SetErrorDialogWindow(MainWindow);
    mainForm_->setEnabled(false);
    mainForm_->show();
    // Without a window manager the splash's stay-on-top wish is not kept.
    if (splash_)
        splash_->raise();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TUVOApp::SetSplashDeadline() {
    if (!splash_) {
        if (mainForm_)
            mainForm_->setEnabled(true);
        return;
    }
    splash_->MainWindow = mainForm_.data();
    splash_->Tag = SplashDeadline(startTick_, process::GetTickCount64(), minSplashTime_,
                                  minSplashOverlap_);
}
