// The online update's package step on arbitrary package files: the zip is
// opened and extracted into the program folder's staging folder "new", as an
// indirect package is, and the patches it staged there ("<name>-<md5 installed>-
// <md5 new>.diff") are applied. Besides the sanitizers' findings, a run fails
// when an extraction writes anything outside its folder, leaves a file that is
// not the entry's content, leaves its staging files behind, or when a patch
// changes an installed file.
#include "ordering/update/OnlineUpdate.h"
#include "platform/files/Files.h"
#include "platform/zip/Zip.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <set>

namespace fs = std::filesystem;
using namespace fuzzsupport;

namespace {

const fs::path& App() {
    static const fs::path folder = Scratch() / "update" / "app";
    return folder;
}

// The installed program: what no package may change but through the staging folder.
const std::vector<std::pair<std::string, std::string>>& Installed() {
    static const std::vector<std::pair<std::string, std::string>> files = {
        {"albaro", "the program, version 1\n"},
        {"Data/AppIni.dat", "<ini><apptitle>Albaro</apptitle></ini>\n"},
    };
    return files;
}

// Every path below folder (relative, "/" between parts), links marked.
std::set<std::string> Tree(const fs::path& folder) {
    std::set<std::string> paths;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string relative = it->path().lexically_relative(folder).string();
        paths.insert(it->is_symlink(ec) ? relative + " (link)" : relative);
    }
    return paths;
}

void PutInstalled() {
    std::error_code ec;
    fs::remove_all(App(), ec);
    for (const auto& [name, content] : Installed()) {
        fs::create_directories((App() / name).parent_path());
        platform::files::WriteFileAtomically(App() / name, content, platform::files::Durability::ToSystem);
    }
}

void CheckInstalledUnchanged(const char* step) {
    for (const auto& [name, content] : Installed()) {
        std::string now;
        try {
            now = platform::files::ReadWholeFile(App() / name);
        } catch (const std::exception& e) {
            Fail(std::string(step) + " removed an installed file", name);
        }
        if (now != content) Fail(std::string(step) + " changed an installed file", name);
    }
    for (const std::string& path : Tree(App())) {
        const bool known = path == "Data" || path == "new" || path.rfind("new/", 0) == 0 ||
                           std::any_of(Installed().begin(), Installed().end(),
                                       [&](const auto& file) { return file.first == path; });
        if (!known) Fail(std::string(step) + " wrote outside the staging folder", path);
    }
    if (!Tree(platform::files::PrivateTempRoot()).empty())
        Fail(std::string(step) + " left files in the temporary root", *Tree(platform::files::PrivateTempRoot()).begin());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PutInstalled();
    const fs::path package = Scratch() / "update" / "package.zip";
    WriteBytes(package, data, size);
    const fs::path staging = App() / "new";

    std::vector<std::string> written;
    try {
        const auto archive = platform::zip::Archive::FromFile(package);
        try {
            written = platform::zip::ExtractAll(archive, staging).Files;
        } catch (const platform::zip::FormatError&) {
            // refused before anything was placed, or an entry that cannot be read
        } catch (const platform::FileError&) {
            // a file or folder that cannot be placed
        }
        CheckInstalledUnchanged("an extraction");
        for (const std::string& file : written) {
            const auto index = archive.Find(file);
            std::string content;
            try {
                content = platform::files::ReadWholeFile(staging / file);
            } catch (const std::exception&) {
                Fail("an extracted file is missing", file);
            }
            // The entry may be stored under another spelling of the same path ("./a", "a//b", "\").
            bool matches = false;
            for (size_t i = 0; i < archive.EntryCount() && !matches; ++i)
                matches = platform::zip::SafeEntryPath(archive.EntryName(i)) == file && archive.Read(i) == content;
            if (!matches) Fail("an extracted file is not its entry's content", file + (index ? "" : " (no entry)"));
        }
    } catch (const platform::zip::FormatError&) {
        return 0;  // no zip
    }

    TUpdateApplication update(TUpdateSettings{}, App().string(), {}, (App() / "Data").string());
    try {
        update.ApplyStagedPatches();
    } catch (const std::exception&) {
        // a patch that does not fit: the run reports it (it catches every failure), the installed files stay
    }
    CheckInstalledUnchanged("applying the staged patches");
    return 0;
}
