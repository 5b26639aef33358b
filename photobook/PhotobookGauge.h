#pragma once
// The page-count gauge: a photo book's page count on a horizontal scale. The bar
// shows the part already added, the part the current choice would add, the part
// beyond the book's maximum and the rest; ticks and numbers mark the page counts
// at which the price changes, the price of each step sits above the bar with a
// brace, "Min." and "Max." mark the book's limits, and a legend explains the
// fills. The fills are pixel columns 0 to 3 of a strip picture from the resource
// manager; a styled descendant may put another picture in its place.
#include "ui/XVUtils.h"

#include <QRect>
#include <QWidget>

#include <string>
#include <vector>

class QPainter;
class TXVPictureResource;

enum class TValueLabelMode { lmAccordingToPriceMarks, lmFixedInterval };

struct TPriceMark {
    int Position = 0;    // page count
    double Price = 0.0;  // currency
};

// One stretch of the bar filled from a column of the strip picture.
struct TGaugeBarPart {
    int Column = 0;
    int From = 0;  // values
    int To = 0;
    bool operator==(const TGaugeBarPart&) const = default;
};

// What one paint drew besides the bar: for checking the layout rules.
struct TGaugeDrawing {
    struct Text {
        std::string Value;
        QRect Rect;
        bool Above = false;  // above the bar (prices, "Min.", "Max.")
    };
    struct Tick {
        int X = 0;
        bool Above = false;
        bool Thick = false;
    };
    std::vector<Text> Texts;
    std::vector<Tick> Ticks;
    std::vector<std::pair<int, int>> Braces;  // x of the two marks
    bool Scale = false;                       // false: the scale had no width
};

class TPhotobookGauge : public QWidget {
public:
    explicit TPhotobookGauge(QWidget* parent = nullptr);
    ~TPhotobookGauge() override;
    TPhotobookGauge(const TPhotobookGauge&) = delete;
    TPhotobookGauge& operator=(const TPhotobookGauge&) = delete;

    // x of value v on the bar [barLeft, barRight); the scale must have a width.
    static int ValueX(int v, int minValue, int maxValue, int borderWidth, int barLeft, int barRight);
    // The bar's rectangle (right and bottom exclusive) for a client width.
    static QRect BarRect(int clientWidth, int minValueTextWidth, int priceTextHeight, int pictureHeight,
                         int borderWidth, bool showPriceLabels);
    // The bar's fills in drawing order.
    static std::vector<TGaugeBarPart> BarParts(int minValue, int maxValue, int maxPosition, int position1,
                                               int position2);

    int MinValue() const { return minValue_; }
    int MaxValue() const { return maxValue_; }
    int MinPosition() const { return minPosition_; }
    int MaxPosition() const { return maxPosition_; }
    int Position1() const { return position1_; }
    int Position2() const { return position2_; }
    bool ShowPriceLabels() const { return showPriceLabels_; }
    bool ShowValueLabels() const { return showValueLabels_; }
    bool ShowValueTicks() const { return showValueTicks_; }
    TValueLabelMode ValueLabelMode() const { return valueLabelMode_; }
    int TickInterval() const { return tickInterval_; }
    bool ShowLegendText() const { return showLegendText_; }
    bool ShowMinMaxLabels() const { return showMinMaxLabels_; }
    bool Transparent() const { return transparent_; }
    TColor BorderColor() const { return borderColor_; }
    TColor LabelColor() const { return labelColor_; }
    TColor MinLabelColor() const { return minLabelColor_; }
    int BorderWidth() const { return borderWidth_; }

    // Each setter stores and repaints, but the one for MinLabelColor, which only stores.
    void SetMinValue(int v);
    void SetMaxValue(int v);
    void SetMinPosition(int v);
    void SetMaxPosition(int v);
    void SetPosition1(int v);
    void SetPosition2(int v);
    void SetShowPriceLabels(bool v);
    void SetShowValueLabels(bool v);
    void SetShowValueTicks(bool v);
    void SetValueLabelMode(TValueLabelMode v);
    void SetTickInterval(int v);
    void SetShowLegendText(bool v);
    void SetShowMinMaxLabels(bool v);
    void SetTransparent(bool v);
    void SetBorderColor(TColor v);
    void SetLabelColor(TColor v);
    void SetMinLabelColor(TColor v);
    void SetBorderWidth(int v);
    void SetGaugeFont(const QFont& font);

    // Marks are kept in the order added; they are drawn expecting ascending positions.
    void AddPriceMark(int position, double price);
    void ClearPriceMarks();
    const std::vector<TPriceMark>& PriceMarks() const { return marks_; }

    // The legend texts: added, not yet added, surplus.
    const std::vector<std::string>& LegendTexts() const { return legend_; }

    // The strip picture painted from (null: the bar shows no fills).
    TXVPictureResource* GaugePicture() const { return picture_; }
    // Gives the held picture back to the resource manager and keeps `picture`
    // (one reference of the manager's, released when replaced or destroyed).
    void ReplaceGaugePicture(TXVPictureResource* picture);

    // The bar rectangle of the last paint.
    const QRect& Bar() const { return bar_; }
    // Paints the gauge; what was drawn goes to `drawing` when given.
    void Paint(QPainter& p, TGaugeDrawing* drawing = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    template <typename T>
    void Store(T& field, const T& value) {
        if (field == value)
            return;
        field = value;
        update();
    }

    int minValue_ = 0, maxValue_ = 0;
    int minPosition_ = 0, maxPosition_ = 0;
    int position1_ = 0, position2_ = 0;
    bool showPriceLabels_ = true;
    bool showValueLabels_ = true;
    bool showValueTicks_ = false;
    TValueLabelMode valueLabelMode_ = TValueLabelMode::lmAccordingToPriceMarks;
    int tickInterval_ = 0;
    bool showLegendText_ = true;
    bool showMinMaxLabels_ = true;
    bool transparent_ = false;
    TColor borderColor_ = 0x754410;
    TColor labelColor_ = 0x754410;
    TColor minLabelColor_ = 0x3DAA32;
    int borderWidth_ = 1;

    std::vector<TPriceMark> marks_;
    std::vector<std::string> legend_;
    TXVPictureResource* picture_ = nullptr;
    QRect bar_;
};

// A price as the program writes numbers: shortest form, the user's decimal separator.
std::string GaugePriceText(double price);
