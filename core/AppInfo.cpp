/*
 * Fills one process-wide record from the build's version macros and the folder of the running
 * program, and hands out a constant reference to it.
 */
#include "core/AppInfo.h"

#include "AlbaroVersion.h"
#include "platform/process/Process.h"

namespace {

TAppInfo Fill() {
    TAppInfo info;
    try {
        info.AppFolder = platform::process::ProgramFolder().string() + "/";
    } catch (...) {
        // A folder that cannot be found leaves the path empty, without even the slash.
        info.AppFolder.clear();
    }
    info.ProductName = ALBARO_PRODUCT_NAME;
    info.CompanyName = ALBARO_COMPANY_NAME;
    info.ProductVersion = ALBARO_VERSION_TEXT;
    info.LegalCopyright = ALBARO_LEGAL_COPYRIGHT;
    info.OriginalFilename = ALBARO_ORIGINAL_FILENAME;
    info.InternalName = ALBARO_INTERNAL_NAME;
    info.FileDescription = ALBARO_FILE_DESCRIPTION;
    info.FileVersion = ALBARO_VERSION_TEXT;
    return info;
}

}  // namespace

const TAppInfo& GetAppInfo() {
    static const TAppInfo info = Fill();
    return info;
}
