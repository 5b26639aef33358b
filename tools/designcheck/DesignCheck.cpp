// designcheck <Design.dat> [resource folder ...]: lists every style of a design
// file and the problems found; exit code 1 when there are problems.
#include "ui/XVDesignCheck.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: designcheck <Design.dat> [resource folder ...]\n");
        return 2;
    }
    const std::filesystem::path design = argv[1];
    std::vector<std::filesystem::path> folders;
    for (int i = 2; i < argc; ++i)
        folders.emplace_back(argv[i]);
    if (folders.empty())
        folders.push_back(design.parent_path() / "Resources");
    const TDesignCheckResult result = CheckDesignFile(design, folders);
    for (const auto& style : result.Styles)
        std::printf("%s\n", style.c_str());
    for (const auto& problem : result.Problems)
        std::printf("problem: %s\n", problem.c_str());
    std::printf("%zu styles, %zu problems\n", result.Styles.size(), result.Problems.size());
    return result.Problems.empty() ? 0 : 1;
}
