#pragma once
// File and folder utilities.
#include <cstdint>
#include <string>

// The temporary folder of the program (the private temporary root), with a trailing "/".
std::string GetTempFolder();

// Cuts a log file back once it passes maxSize: drops its oldest whole lines
// until about a quarter of the cap is free, through a ".rewritten" copy.
void TrimLogFile(const std::string& fileName, int32_t maxSize);
