#pragma once
// The program's folder and the texts of its version block, which the build
// writes from the project version.
#include <string>

struct TAppInfo {
    std::string AppFolder;  // with a trailing "/"
    std::string ProductName;  // empty: the start-up mutex named after it never refuses a start
    std::string CompanyName;
    std::string ProductVersion;
    std::string LegalCopyright;
    std::string LegalTrademarks;
    std::string Comments;
    std::string OriginalFilename;
    std::string InternalName;
    std::string FileDescription;
    std::string FileVersion;
};

// The process-wide instance, filled on first use.
const TAppInfo& GetAppInfo();
