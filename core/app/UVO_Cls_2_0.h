#pragma once
// The one application object: its constructor is the program's start-up, its
// destructor the orderly teardown.
#include "core/app/FrmSplash.h"
#include "platform/base/Types.h"

#include <QPointer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class TUVOCommonBase {
public:
    virtual ~TUVOCommonBase() = default;
};

// The routine that imports a legacy cart file into the cart.
using TLegacyCartImport = std::function<bool(const std::string& fileName)>;
// Makes the splash; empty: no splash.
using TSplashFactory = std::function<TSplashForm*()>;

struct TUVOAppArgs {
    TSplashFactory SplashClass;
    uint8_t ProtocolType = 0;
    TLegacyCartImport LegacyCartImport;
    std::string ShortName;
    // The folder the program runs from; empty: the program file's folder.
    std::filesystem::path ProgramFolder;
};

class TUVOApp : public TUVOCommonBase {
public:
    explicit TUVOApp(const TUVOAppArgs& args);
    ~TUVOApp() override;
    TUVOApp(const TUVOApp&) = delete;
    TUVOApp& operator=(const TUVOApp&) = delete;

    TLegacyCartImport LegacyCartImport;
    std::string ShortName;
    uint8_t ProtocolType = 0;
    std::string TempCartFile;
    platform::WindowHandle MainWindow = 0;
    platform::WindowHandle SecondWindow = 0;
    std::string UserName;
    std::string AutoSaveCartFile;
    std::string AutoSaveBookFile;
    std::string Title;
    bool ReverseDialogButtonOrder = false;
    bool SettingsLoaded = false;
    std::string DataFolder;     // "{Data}" with a trailing "/"
    std::string DataLngFolder;  // "{DataLng}" with a trailing "/"
    bool DeviceStart = false;

    // Start-up asked the program to end (fatal data errors).
    bool Terminated = false;

    const std::filesystem::path& ProgramFolder() const { return programFolder_; }
    TSplashForm* Splash() const { return splash_.data(); }

private:
    void Startup(const TUVOAppArgs& args);
    void ShowSplashStep(const std::string& text);
    void LocateDataFolder();
    void HideSplash();
    void SetSplashDeadline();

    std::filesystem::path programFolder_;
    QPointer<TSplashForm> splash_;
    QPointer<QWidget> stepLabel_;
    bool stepLabelSearched_ = false;
    uint64_t startTick_ = 0;
    uint64_t lastStepTick_ = 0;
    int64_t minSplashTime_ = 1000;
    int64_t minSplashOverlap_ = 1000;
};

// The process-wide application object; nullptr before it is made and after it is freed.
TUVOApp* GetApp();

// Deletes the temporary order folders ("tmp_order_*") and decrypted temporary files
// ("UVO*.dec") directly in the given folder (the private temporary root): only the
// entries themselves, never anything a link points to. Failures are ignored.
void DeleteTempLeftovers(const std::filesystem::path& tempRoot);
