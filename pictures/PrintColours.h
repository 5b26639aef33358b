#pragma once
// The pictures a lab receives are in sRGB: a lab prints a file's numbers as sRGB
// whatever profile came with them, so a picture in the colours of another profile
// (a camera's Adobe RGB, a CMYK file) is turned into sRGB before it goes out.
#include <QImage>
#include <QRect>
#include <QSize>

#include <string>

class TImageUtils;

// The whole picture as utils.LoadBitmap gives it, its pixels turned from the
// colours of its embedded profile (RGB, grey or CMYK) into sRGB. A picture
// without a profile, or with one that cannot be read, comes as it is: it is taken
// to be sRGB already. Raises what LoadBitmap raises.
QImage LoadBitmapInSRGB(TImageUtils& utils, const std::string& fileName);

// What a print shows of a picture: part (in the upright picture's own pixels, its
// sides pictureWidth x pictureHeight as its header gives them) scaled to size, in
// sRGB. The picture is decoded no larger than that needs (a JPEG reduced in its
// decoder, a JPEG 2000 copy without the resolution levels the size does not need,
// the other formats scaled while their rows are read), and only what remains is
// turned into sRGB. Null when the picture cannot be decoded; raises what a JPEG 2000
// conversion raises.
QImage LoadPrintPartInSRGB(TImageUtils& utils, const std::string& fileName, int pictureWidth, int pictureHeight,
                           const QRect& part, const QSize& size);
