#pragma once
// The three small dialogs that ask for the parameters of an effect: the hue and
// saturation of "Bild einfärben", the strength of "Farben verlaufen lassen" and
// the tile size of "Mosaik-Effekt". Each closes with OK (1) or No (7); the
// editor acts only on OK.
#include "platform/graphics/Color.h"

#include <QDialog>

#include <cstdint>

class QFrame;
class QScrollBar;
class TXVButton;
class TXVLabel;
class TXVPanel;
class QComboBox;
class QLineEdit;

inline constexpr int EditorResultOK = 1;
inline constexpr int EditorResultNo = 7;

class TColorizeDialog : public QDialog {
public:
    explicit TColorizeDialog(QWidget* parent = nullptr);

    uint8_t Hue() const;
    uint8_t Saturation() const;
    // The swatch's colour: the hue and saturation at lightness 128.
    platform::graphics::TColor SwatchColor() const;

    TXVPanel* BackgroundPanel;
    QScrollBar* ScrollBar1;  // hue, 0 to 255
    QScrollBar* ScrollBar2;  // saturation, 0 to 255
    TXVLabel* Label6;        // the hue's value
    TXVLabel* Label7;        // the saturation's value
    QFrame* Panel1;          // the swatch
    TXVButton* OKButton;
    TXVButton* CancelButton;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void UpdatePreview();
};

// "leicht", "normal", "stark" in one combo box, "normal" at first.
class TStrengthDialog : public QDialog {
public:
    // Index of the choice: 0 light, 1 normal, 2 strong; -1 for none.
    int Choice() const;

    TXVPanel* BackgroundPanel;
    QComboBox* ComboBox1;
    TXVButton* OKButton;
    TXVButton* CancelButton;

protected:
    TStrengthDialog(QWidget* parent, const std::string& header, const std::string& label, const std::string& text);
};

class TColorRunDialog : public TStrengthDialog {
public:
    explicit TColorRunDialog(QWidget* parent = nullptr);
    // The median's radius for the choice: 3, 5 or 7 (5 until one is made).
    int32_t Radius = 5;

private:
    void ChoiceChanged();
};

class TMosaicDialog : public TStrengthDialog {
public:
    explicit TMosaicDialog(QWidget* parent = nullptr);
    // Half the side of a tile for a picture whose longer side is longSide:
    // 2, 3 or 4 per 800 pixels for the choices, at least 2; 3 without a choice.
    static int TileHalf(int choice, int longSide);
    int TileHalf(int longSide) const { return TileHalf(Choice(), longSide); }

    // Two hidden fields that the form carries; nothing reads them.
    QLineEdit* Edit1;
    QLineEdit* Edit2;
};
