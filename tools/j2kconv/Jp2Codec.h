#pragma once
// The converter's JPEG 2000 coding through OpenJPEG, apart from its command line
// (the fuzz driver of the JPEG 2000 reader calls it in its own process).
#include <QImage>

#include <string>

// A JP2 file or a bare codestream as a 24-bit RGB picture; null when it cannot be
// read, when its header declares more than the file holds (checked before the codec
// allocates anything) or when not even a band of its rows fits the memory cap. A
// picture whose whole decode would pass the cap is decoded in bands of rows, each
// on its own. reduce: resolution levels left out (each halves both sides), at most
// as many as the codestream has.
QImage DecodeJpeg2000(const std::string& in, int reduce = 0);
// The same written as a JPEG of the quality, row by row as the bands come (the
// picture is never held whole); the file's RGB colour profile goes along. False on
// failure, with no output file left.
bool ConvertJpeg2000ToJpeg(const std::string& in, const std::string& out, int quality, int reduce = 0);
// A picture file (a BMP from the main program) written as a JP2 file at the rate:
// a compression ratio from 1 (lossless) to 20, above 20 a quality in percent. Coded
// in tiles of 1024 x 1024, handed to the coder one at a time.
bool EncodeJpeg2000(const std::string& in, const std::string& out, int rate);
