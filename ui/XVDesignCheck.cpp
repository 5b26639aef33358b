/*
 * Loads one design file into the shared style registry and collects what is wrong with it as lines
 * of text. CheckDesignFile empties the registry, turns the prompts of the load into problems
 * through a temporary handler, then hands each loaded style to TChecker. The checker appends to
 * the same list, so load problems come before those of single styles.
 */
#include "ui/XVDesignCheck.h"

#include "ui/XVConsts.h"
#include "ui/XVDesign.h"
#include "ui/XVStyles.h"

#include "platform/files/Files.h"

#include <set>

namespace {

// The folders are tried in order and the first hit ends the search; an empty folder list gives
// false.
bool PictureExists(const std::string& id, const std::vector<std::filesystem::path>& folders) {
    const std::string relative = platform::files::FromDataPath(id);
    for (const auto& folder : folders)
        if (std::filesystem::is_regular_file(platform::files::ResolveCaseInsensitive(folder / relative)))
            return true;
    return false;
}

// Holds references only, so the folder and problem lists must outlive the checker.
class TChecker {
public:
    TChecker(const std::vector<std::filesystem::path>& folders, std::vector<std::string>& problems)
        : folders_(folders), problems_(problems) {}

    void Picture(const std::string& where, const std::string& id) {
        if (!id.empty() && !PictureExists(id, folders_))
            problems_.push_back(where + ": picture \"" + id + "\" not found");
    }
    void Font(const std::string& where, const TFontRef& ref) {
        if (!ref.Name.empty() && !ref.Style)
            problems_.push_back(where + ": font style \"" + ref.Name + "\" is not defined before it");
    }

    void Check(const std::string& where, const TStyleData& style) {
        // The concrete type decides which fonts and pictures are looked at; a style that matches
        // none of these types adds no problem.
        if (auto* b = dynamic_cast<const TButtonStyle*>(&style)) {
            for (const auto& ref : b->Fonts)
                Font(where, ref);
            if (!b->ImageIDMask.empty()) {
                // The set drops repeated IDs, so a picture shared by several button states is
                // reported once per style.
                const std::set<std::string> states(ButtonStateIDs().begin(), ButtonStateIDs().end());
                for (const auto& state : states)
                    Picture(where, FormatText(b->ImageIDMask, {state}));
            }
        } else if (auto* two = dynamic_cast<const TTwoFontStyle*>(&style)) {
            Font(where, two->Font);
            Font(where, two->FontDis);
        } else if (auto* p = dynamic_cast<const TPanelStyle*>(&style)) {
            Picture(where, p->BackImageID);
        } else if (auto* s = dynamic_cast<const TSplitterStyle*>(&style)) {
            Picture(where, s->BackImageID);
        } else if (auto* g = dynamic_cast<const TProgressStyle*>(&style)) {
            Picture(where, g->BackImageID);
            Picture(where, g->ForeImageID);
        } else if (auto* h = dynamic_cast<const TXVHTMLViewerStyle*>(&style)) {
            Font(where, h->Font);
        } else if (auto* pg = dynamic_cast<const TXVPhotobookGaugeStyle*>(&style)) {
            Font(where, pg->Font);
            Picture(where, pg->GaugeImageID);
        } else if (auto* iv = dynamic_cast<const TXVImageViewStyle*>(&style)) {
            Font(where, iv->Font);
        }
    }

private:
    const std::vector<std::filesystem::path>& folders_;
    std::vector<std::string>& problems_;
};

}  // namespace

TDesignCheckResult CheckDesignFile(const std::filesystem::path& designFile,
                                   const std::vector<std::filesystem::path>& resourceFolders) {
    TDesignCheckResult result;
    // Both are shared state: what an earlier load left there would be listed and checked as part
    // of this design.
    ClearAllStyles();
    ResetButtonStateIDs();
    const bool promptWas = PromptEnabled();
    PromptEnabled() = true;
    SetStylePromptHandler([&](const std::string& text) {
        // Only the first line is kept; without a line break find gives npos and the whole text
        // stays.
        result.Problems.push_back(text.substr(0, text.find("\r\n")));
        return TPromptAnswer::Yes;
    });
    try {
        const std::string text = platform::files::ReadWholeFile(designFile);
        if (!LoadDesignText(text, designFile.filename().string(), designFile.parent_path().string()))
            result.Problems.push_back("the design file defines no style");
    } catch (const std::exception& e) {
        // The walk below still runs, so styles defined before the failure are listed and checked.
        result.Problems.push_back(e.what());
    }
    // The handler refers to the local result, so it must be gone before this function returns.
    SetStylePromptHandler(nullptr);
    PromptEnabled() = promptWas;

    TChecker checker(resourceFolders, result.Problems);
    for (const std::string& className : StyleClassNames()) {
        for (const auto& [name, style] : *StylesOfClass(className)) {
            const std::string where = className + " \"" + name + "\"";
            result.Styles.push_back(where);
            checker.Check(where, *style);
        }
    }
    return result;
}
