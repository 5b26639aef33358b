#pragma once
// BDIFF binary patches (format version "a"): copy and literal records that
// rebuild a new file from an old one, tied to both by MD5 digests.
//   header   "BDIFF" "a" B(4)                 B: the largest record length (not used for memory)
//   0x00     offset(4) length(4)              copy from the source
//   0x01-3F  offset(4)                        copy (C & 0x3F) + 5 bytes from the source
//   0x40     md5(16)                          digest the source must have
//   0x41     md5(16)                          digest the result must have (the last one counts)
//   0x80     length(4) bytes                  literal
//   0x81-BF  (C & 0x3F) + 5 bytes             literal
// Numbers are unsigned 32-bit, big-endian; offsets are absolute source positions.
#include <string>

// Writes the result to a temporary file beside the target and puts it in place
// only when its digest matches, so a failed patch leaves the target as it was.
// Raises Exception with "Not a bdiff file", "Diff file %s version is not
// supported.", "Error in diff file", "Wrong source file" or "File corrupted!";
// a file that cannot be opened raises EInOutError. The target may be the source.
void ApplyBinaryPatch(const std::string& sourceFile, const std::string& patchFile, const std::string& targetFile);
