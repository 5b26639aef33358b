#pragma once
// The pictures a lab receives are in sRGB: a lab prints a file's numbers as sRGB
// whatever profile came with them, so a picture in the colours of another profile
// (a camera's Adobe RGB, a CMYK file) is turned into sRGB before it goes out.
#include <QImage>

#include <string>

class TImageUtils;

// The whole picture as utils.LoadBitmap gives it, its pixels turned from the
// colours of its embedded profile (RGB, grey or CMYK) into sRGB. A picture
// without a profile, or with one that cannot be read, comes as it is: it is taken
// to be sRGB already. Raises what LoadBitmap raises.
QImage LoadBitmapInSRGB(TImageUtils& utils, const std::string& fileName);
