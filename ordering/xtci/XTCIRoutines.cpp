/*
 * Supplies the order documents with derived texts and picture files: a background number made from
 * file name and position, a label as one escaped line, and a rendered area with its measurements.
 * The functions keep no state; only the progress counter runs on from call to call, in the
 * caller's variable.
 */
#include "ordering/xtci/XTCIRoutines.h"

#include "core/StringUtils.h"
#include "core/UVOErrors.h"
#include "photobook/ProductDef.h"

#include <filesystem>

std::string GetBackgroundId(const TPrintDef& print) {
    const TPhotoDef* background = print.Photo.get();
    if (!background || !background->HasPicture())
        return {};
    const std::string name = std::filesystem::path(background->FileName).stem().string();
    int32_t number = StrToIntDef(name, 0);
    // Both centres in the print's own frame, in single precision as the lab's ids were made.
    const float offset = static_cast<float>(background->GetClientHCenter() - print.GetClientWidth() / 2);
    if (offset >= 20)
        number += 1000;
    else if (offset <= -20)
        number += 3000;
    else
        number += 2000;
    return std::to_string(number);
}

std::string GetLabelText(const TLabelDef& label) {
    std::string text;
    for (size_t i = 0; i < label.Lines.size(); ++i) {
        std::string line;
        for (char c : label.Lines[i]) {
            line += c;
            // Doubling keeps a backslash typed by the user distinct from the separator added
            // below.
            if (c == '\\')
                line += '\\';
        }
        // Tests the index, not the text, so empty lines keep their separator.
        if (i)
            text += "\\n";
        text += Trim(line);
    }
    return text;
}

TCalcPictureResult CalcPicture(TAreaDef& area, const std::string& fileName, bool asJP2, double dotsPerMM,
                               int digits, bool write, double& progressCounter, double progressTotal,
                               const TPictureProgress& progress) {
    TCalcPictureResult result;
    try {
        result.Extracted = area.ExtractPictureTo(fileName, asJP2, dotsPerMM, result.CentreX, result.CentreY,
                                                 result.Width, progressCounter, result.Fraction, write, digits);
        // Without a positive total there is no share to report, and the test avoids a division by
        // zero. An exception from the callback is converted by the catch below too.
        if (progress && progressTotal > 0)
            progress(static_cast<float>(progressCounter / progressTotal));
    } catch (const std::exception& e) {
        throw EUVOException::CreateFromException(e, "XTCI.CalcPicture");
    }
    return result;
}
