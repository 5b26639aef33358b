#pragma once
// Small helpers the designer's units share.
#include "photobook/DefTypes.h"

#include <QColor>
#include <QObject>

#include <cmath>
#include <string>

namespace designer {

// Rounds ties to even, as the model does, into a pixel coordinate.
inline int RoundPx(double x) {
    const double r = std::nearbyint(x);
    if (!(r > -1e9 && r < 1e9)) return r > 0 ? 1000000000 : -1000000000;
    return static_cast<int>(r);
}

inline QColor ToQColor(TColor c) {
    const TColor rgb = ColorToRGB(c);
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

// The area an area lives in: a print area for element areas, the page area
// for print areas; null otherwise.
QObject* AreaParent(QObject* area);

// Records what a handler caught (last error and report log): nothing leaves an
// event handler.
void RecordHandlerFailure(const std::string& method);

}  // namespace designer
