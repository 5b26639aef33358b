#pragma once
// JPEG 2000: the picture size from the file's box structure, and conversion to and
// from JPEG 2000 through the converter program "vav_iz2" of the program folder.
#include <chrono>
#include <filesystem>
#include <string>

// Width, height and bits per component from the image header box; false (sides 0)
// when the file has none or its boxes are broken. A file that cannot be opened raises.
bool GetJP2Info(const std::string& fileName, int& width, int& height, int& bitDepth);

// Both raise Exception "JPG2000 Konvertierer nicht gefunden" when the converter is
// missing and "JPG2000 Konvertierungsfehler" when it leaves no usable output. The
// output replaces outFile only once it is complete. reduce: resolution levels of
// the codestream left out (each halves both sides), for a copy that only has to
// cover a box; the converter leaves out no more than the picture has.
void ConvertJP2ToJPEGFile(const std::string& inFile, const std::string& outFile, int quality, int reduce = 0);
void ConvertBMPToJP2File(const std::string& inFile, const std::string& outFile, int rate);

// The converter's time: base plus perMegapixel for each million pixels of the
// picture (30 s and 5 s unless set). A converter still running then, or when the
// program quits, is stopped; its output is removed and the conversion fails.
// The wait never runs the event loop: conversions belong on worker threads.
void SetJP2ConverterTimeLimit(std::chrono::milliseconds base, std::chrono::milliseconds perMegapixel);

// The folder that holds the converter; the program folder unless set (tests set the build's).
void SetJP2ConverterFolder(const std::filesystem::path& folder);
std::filesystem::path JP2ConverterFile();
