#pragma once
// Small routines that the order declaration and the order text share.
#include <functional>
#include <string>

class TAreaDef;
class TLabelDef;
class TPrintDef;
class TPrintCartItemData;

// Where a rendering reports how far the order's pictures have come (0 to 1);
// the order thread passes the progress notification.
using TPictureProgress = std::function<void(float fraction)>;

// What the rendering of one area reports: the visible part's centre (in the
// area's frame) and width in mm, and the share of the picture's pixels kept.
struct TCalcPictureResult {
    bool Extracted = false;
    double CentreX = 0;
    double CentreY = 0;
    double Width = 0;
    float Fraction = 1;
};

// Renders one picture area into a file of the order folder at the article's
// dots per mm (JPEG, or JPEG 2000 with asJP2); without write it only totals the
// work. The work is added to progressCounter; with a progress target, the share
// progressCounter / progressTotal is reported after the picture. Failures are
// raised as EUVOException with the place "XTCI.CalcPicture".
TCalcPictureResult CalcPicture(TAreaDef& area, const std::string& fileName, bool asJP2, double dotsPerMM,
                               int digits, bool write, double& progressCounter, double progressTotal,
                               const TPictureProgress& progress = {});

// The background of a photo-book print as the lab knows it: the number that
// names the background picture's file (0 when the name is no number) plus where
// the background sits: 1000 at 20 mm or more right of the print's centre, 3000
// at 20 mm or more left of it, 2000 in between. "" when the print has no background picture.
std::string GetBackgroundId(const TPrintDef& print);

// The label's lines, each with every "\" doubled and then trimmed, joined by the
// two characters "\n".
std::string GetLabelText(const TLabelDef& label);

// Fits a print item's picture area to its photo with the short side equal to the
// largest format side of all the item's lines, and lays the photo inside it
// (paInsideDefault): one file serves every line.
void FitPrintAreaToFormats(TPrintCartItemData& item);

// CalcPicture as the order documents call it (hundredths of a millimetre):
// rendering reports the share of the total done when report is set, and stops
// with EUVOException code 112 when the order's progress display was cancelled.
TCalcPictureResult RenderOrderPicture(TAreaDef& area, const std::string& fileName, bool asJP2, double dotsPerMM,
                                      bool render, double& work, float total, bool report);
