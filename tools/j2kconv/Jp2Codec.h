#pragma once
// The converter's JPEG 2000 coding through OpenJPEG, apart from its command line
// (the fuzz driver of the JPEG 2000 reader calls it in its own process).
#include <QImage>

#include <string>

// A JP2 file or a bare codestream as a 24-bit RGB picture; null when it cannot be
// read, when its header declares more than the file holds (checked before the codec
// allocates anything) or when the decode would pass the memory cap.
QImage DecodeJpeg2000(const std::string& in);
// DecodeJpeg2000 written as a JPEG of the quality; false on failure.
bool ConvertJpeg2000ToJpeg(const std::string& in, const std::string& out, int quality);
// A picture file (a BMP from the main program) written as a JP2 file at the rate:
// a compression ratio from 1 (lossless) to 20, above 20 a quality in percent.
bool EncodeJpeg2000(const std::string& in, const std::string& out, int rate);
