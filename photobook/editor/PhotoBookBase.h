#pragma once
// The core of the photo-book editor: the open book with its product's design
// resources and fonts, saving (also under a new name and as an auto-save
// copy), the may-leave question, the hand-over to the cart and the book's
// picture usages. The photo-book screen owns one per visit and forwards its
// window messages; views are optional attachments of that screen.
#include "photobook/ProductDef.h"
#include "photobook/editor/FontAttr.h"

#include <QImage>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TProductItem;
class TProductItemList;

// The message-box answers and button sets the editor uses.
enum class TBookAnswer { Yes, No, Cancel, Ok };
enum class TBookButtons { Ok, YesNoCancel };
enum class TBookHeader { Warning, Confirm, Information };

// What the editor needs of the program around it: the application object's
// services. The program installs its own; tests install a recording one.
class TPhotoBookHost {
public:
    virtual ~TPhotoBookHost() = default;
    // A setting of the application's settings list ("" when absent).
    virtual std::string GetSetting(const std::string& name) = 0;
    virtual TProductItemList* Catalogue() = 0;
    virtual TBookAnswer ShowMessage(const std::string& title, const std::string& text, TBookButtons buttons,
                                    TBookHeader header) = 0;
    // The save dialog; nothing when the user cancels.
    virtual std::optional<std::string> AskSaveFileName(const std::string& proposed) = 0;
    // Progress notice: code 4 opens it with the text, code 1 closes it.
    virtual void Notify(uint8_t code, const std::string& text) = 0;
    // Posts a message to the host screen's window (runs after the caller returns).
    virtual void PostToScreen(unsigned message, intptr_t wParam) = 0;
    // The application object's command (8 "IncludePhotobook").
    virtual void Navigate(int command) = 0;
    virtual void SaveCartSilently() = 0;
    virtual std::string AutoSaveFolder() = 0;  // with its trailing delimiter
    virtual void WriteRegistryString(const std::string& name, const std::string& value) = 0;
    virtual int64_t FreeBytes(const std::string& path) = 0;
    virtual bool IsPathWriteProtected(const std::string& folder) = 0;
    // The pending messages run (without user input) during long steps.
    virtual void ProcessMessages() {}
};

// Window messages the editor handles.
constexpr unsigned WM_PBActivate = 1125;
constexpr unsigned WM_PBCanLeave = 1126;
constexpr unsigned WM_PBIncludeInCart = 1128;
constexpr unsigned WM_PBAutoSave = 1136;
constexpr unsigned WM_PBCartButton = 1147;
constexpr intptr_t kIncludeInCartParam = 7845;
constexpr int kCommandIncludePhotobook = 8;

class TPhotoBookBase : public QObject {
public:
    explicit TPhotoBookBase(TPhotoBookHost& host, QObject* parent = nullptr);
    ~TPhotoBookBase() override;

    // Opens the book PhotoBookData() names. False when the open ended: OpenError
    // then holds the message the caller shows ("" when there is none to show, or
    // the reading message was shown already); the editor holds no book then.
    bool LoadPhotoBook(bool prepare, bool load);
    // A new book of another product in the same editor.
    bool NewBookForProduct(TProductItem* product);
    // Runs once after an open, when the screen is entered.
    void FirstShow();

    void SavePhotoBook(bool force, bool reduced);
    void SavePhotoBookAs(const std::string& fileName, bool reduced);
    void AutoSave();
    // The may-leave answer: 0 may leave, 1 stay.
    int CanLeave(bool closing);
    void ActionCartExecute();
    // Reports every picture of the book to the usage database.
    void CollectFileUsage();
    // The forwarded window messages; the result is the message's answer.
    intptr_t HandleMessage(unsigned message, intptr_t wParam, intptr_t lParam);

    void SetModified(bool value) { Modified = value; }
    bool HasPicture() const;
    std::string AutoSaveFile() const;

    int CurrentPage = -1;
    bool Modified = false;
    bool FirstShowPending = false;
    std::unique_ptr<TPhotoBookDef> Book;
    std::vector<std::unique_ptr<TSizeDef>> Layouts;  // TPrintDef and TPageDef in file order
    TFontAttrList Fonts;
    std::vector<std::unique_ptr<TPageDef>> CoverBackgrounds;
    std::vector<std::unique_ptr<TPageDef>> CoverLayouts;

    std::string LayoutsFile, CoverBackgroundsFile, CoverLayoutsFile, PageThumbBackFile, BookBindingFile,
        PageOverlayFile, CoverOverlayFile;
    QImage PageThumbBack, BookBinding, PageOverlay, CoverOverlay;  // null when missing

    int PageThumbWidth = 0;
    int PageThumbHeight = 40;
    int LayoutThumbWidth = 177;
    int ThumbOffsetX = 3;
    int ThumbOffsetY = 1;
    int LayoutFilterMaxPictures = 8;

    int32_t PriceModel = 0;
    bool WizardSmallAvailable = false;
    bool CanAutoExpandPageCount = true;
    bool CanOptimizeEmptyPages = true;

    std::string OpenError;
    // Runs the small wizard at the first show (installed by the wizard's owner).
    std::function<void(TPhotoBookBase& editor)> OnRunWizard;

    void LoadLayouts();
    void LoadFonts();
    void LoadCoverBackgrounds();
    void LoadCoverLayouts();
    void LoadPageThumbBackBmp();
    // "Alle" first, then the background folders' product texts, sorted by
    // folder name; Folders holds the folder names ("" for "Alle").
    void FillBackgroundFolders(std::vector<std::string>& captions, std::vector<std::string>& folders) const;
    // The folder an entry of the background list shows.
    std::string BackgroundFolder(const std::string& folderName) const;

private:
    void LoadResources();
    bool IsTemplateTarget(const std::string& file) const;
    int32_t SettingInt(const std::string& name, int32_t def);

    TPhotoBookHost& host_;
    std::string templateFile_;  // the product's "Default.pbd" of a new book
};
