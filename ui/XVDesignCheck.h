#pragma once
// The design check: loads one design file into the style registry and lists
// every style with the problems found (prompts of the load, font styles that
// are not defined before use, pictures missing from the resource folders).
#include <filesystem>
#include <string>
#include <vector>

struct TDesignCheckResult {
    std::vector<std::string> Styles;    // "class \"name\"" in registry order
    std::vector<std::string> Problems;  // empty for a clean design
};

// Replaces the registry's styles and, while it runs, the prompt (every prompt
// is taken as a problem and answered Yes). Pictures are looked up in the folders in turn.
TDesignCheckResult CheckDesignFile(const std::filesystem::path& designFile,
                                   const std::vector<std::filesystem::path>& resourceFolders);
