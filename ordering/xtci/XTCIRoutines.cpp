#include "ordering/xtci/XTCIRoutines.h"

#include "core/StringUtils.h"
#include "photobook/ProductDef.h"

#include <filesystem>

std::string GetBackgroundId(const TPrintDef& print) {
    const TPhotoDef* background = print.Photo.get();
    if (!background || !background->HasPicture())
        return {};
    const std::string name = std::filesystem::path(background->FileName).stem().string();
    int32_t number = StrToIntDef(name, 0);
    // Both centres in the print's own frame.
    const double offset = background->GetClientHCenter() - print.GetClientWidth() / 2;
    if (offset > 20)
        number += 1000;
    else if (offset < -20)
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
            if (c == '\\')
                line += '\\';
        }
        if (i)
            text += "\\n";
        text += Trim(line);
    }
    return text;
}
