#pragma once
// The picture editor ("Bildbearbeitung"): a modal dialog with the canvas in the
// middle and three pages of tools around it (effects, text, crop), undo of
// every step, and three ways to keep the result: a temporary copy for the
// order, a new copy chosen in a save dialog, or the original overwritten.
//
// While a step runs, everything but the cancel button is disabled and a gauge
// shows its progress; the cancel button then stops the step and leaves the
// dialog open, otherwise it closes the dialog.
#include "pictures/editor/EditPictureTextDialog.h"
#include "pictures/effects/EffectProgress.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QFileDialog;
class TCustomXVSlider;
class TXVButton;
class TXVGauge;
class TXVLabel;
class TXVPanel;
class TXVSlider;
class TZoomImage;
class QRadioButton;

// Page set bits: 2 effects (page 1), 4 text (page 2), 8 crop (page 3); 16 allows
// every page and keeps all page buttons.
inline constexpr uint8_t EditorPageEffects = 2;
inline constexpr uint8_t EditorPageText = 4;
inline constexpr uint8_t EditorPageCrop = 8;
inline constexpr uint8_t EditorPagesAll = 16;

// Whether the editor opens on startPage for the page set.
bool EditorPageAllowed(uint8_t pages, int startPage);

struct TEditPictureSettings {
    bool ActiveZoomSlider = true;  // the setting "active_zoom_slider"
};

class TEditPictureDialog_2 : public QDialog {
public:
    explicit TEditPictureDialog_2(QWidget* parent = nullptr, const TEditPictureSettings& settings = {});
    ~TEditPictureDialog_2() override;

    // Loads currentFile into the canvas (unless it is loaded already); copies are
    // named after originalFile and "Original überschreiben" writes it.
    void LoadPicture(const std::string& currentFile, const std::string& originalFile);
    void SetPage(int page);
    void SetAllowedPages(uint8_t pages);
    void SetUndoLevels(int levels);
    // The view's picture: no temporary copy, "Als Kopie" preselected.
    void SetForViewPicture();

    int GetPage() const { return Page; }
    // The checked save mode: 1 temporary, 2 copy, 3 overwrite.
    int SaveMode() const;

    std::string CurrentFile;
    std::string OriginalFile;
    std::string SavedFile;      // written by "Als Kopie" or "Original überschreiben"
    std::string TemporaryFile;  // written by "Temporär für Bestellung"
    bool TextPending = false;
    uint8_t AllowedPages = EditorPagesAll;
    std::optional<TEditorFont> LastFont;
    std::string LastText;
    bool Busy = false;

    // --- Controls (names as in the form file).
    TZoomImage* ZoomImage;
    TXVPanel* BackgroundPanel;
    TXVPanel* TitlePanel;
    TXVButton* ImageEffectPageButton;
    TXVButton* ImageEffectTextInsertButton;
    TXVButton* ImageEffectCutButton;
    TXVPanel* LeftPanel;
    TXVPanel* RightPanel;
    TXVPanel* EffectPageLeft;
    TXVPanel* EffectPageRight;
    TXVPanel* TextInsertPageLeft;
    TXVPanel* TextInsertPageRight;
    TXVPanel* CropPageLeft;
    TXVPanel* CropPageRight;
    TXVPanel* StatusPanel;
    TXVPanel* SliderPanel;
    TXVSlider* ZoomSlider;
    TXVButton* ZoomPlusButton;
    TXVButton* ZoomMinusButton;
    TXVButton* ZoomPlusButton2;
    TXVButton* ZoomMinusButton2;
    TXVLabel* ZoomLabel;
    TXVLabel* ZoomLabel2;
    QRadioButton* XVRadioButton1;
    QRadioButton* XVRadioButton2;
    QRadioButton* XVRadioButton3;
    TXVGauge* TOGauge;
    TXVLabel* TOGaugeLabel;
    TXVButton* StepBackButton;
    TXVButton* OKButton;
    TXVButton* CancelButton;
    TXVButton* HelpButton;
    // Effects page.
    TXVButton* SharpnessPlusButton;
    TXVButton* SharpnessMinusButton;
    TXVButton* ContrastPlusButton;
    TXVButton* ContrastMinusButton;
    TXVButton* BrightnessPlusButton;
    TXVButton* BrightnessMinusButton;
    TXVButton* AutoContrastButton;
    TXVButton* RotateLeftButton;
    TXVButton* RotateRightButton;
    TXVButton* RedEyeButton;
    TXVButton* XVButton4;  // black and white
    TXVButton* NegativeButton;
    TXVButton* ColorizeButton;
    TXVButton* ColorRunButton;
    TXVButton* MosaicButton;
    // Text page.
    TXVButton* TextInsertButton;
    TXVButton* TextInsertDoneButton;
    TXVButton* TextInsertCancelButton;
    // Crop page.
    TXVButton* CutSelectionButton;
    TXVButton* ResetAreaButton;
    TXVButton* PlusButton;
    TXVButton* MinusButton;
    TXVButton* RightButton;
    TXVButton* LeftButton;
    TXVButton* XVButton3;  // down
    TXVButton* XVButton2;  // up
    TXVButton* XVButton10;
    TXVButton* XVButton9;

    // --- Actions.
    void UndoAction();
    void OkButtonAction();
    void CancelAction();
    void HelpAction();
    void ColorizeAction();
    void ColorRunAction();
    void MosaicAction();
    void TextInsertAction();
    void TextInsertDoneAction();
    void TextInsertCancelAction();
    // Brings the enabled states up to date (regions, texts, undo, busy).
    void UpdateActions();

    // The save dialog's filter: the three types, as the save dialog shows them.
    static std::vector<std::string> SaveFilters();
    // The extension of a filter ("jpg"), from its mask.
    static std::string FilterExtension(const std::string& filter);
    // "Neu_" n "_" name with the first n from 1 to 101 that the folder does not hold.
    static std::string ProposedCopyName(const std::string& folder, const std::string& fileName);

    // The save dialog of "Als Kopie" while it is open (tests drive it).
    QFileDialog* SaveDialog() const { return saveDialog_; }

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildTitle();
    void BuildPages();
    void PlaceCropArrows();
    void BuildFooter();
    void ZoomImageProgress(const TEffectProgress* info);
    void ZoomImageEffectDone();
    void SetControlsEnabled(bool enabled);
    void PageButtonClick(TXVButton* sender);
    void SaveAs();
    // Saves on the canvas's worker; saved or failed (then the editor stays open) follows.
    void SaveTo(const std::string& fileName, std::function<void()> saved, std::function<void()> failed = {});
    void ShowSaveFailure(const std::string& reason);
    void UpdateZoomControls();
    std::vector<TXVButton*> PageButtons() const;

    TEditPictureSettings settings_;
    int Page = 0;
    QFileDialog* saveDialog_ = nullptr;
    bool temporaryAllowed_ = true;
};
