#pragma once
// The smallest order data the start-up accepts, for data folders of the tests:
// "XChg.dat" with one key account for the given product groups, an article for
// each group itself, and that key account's price lists. The order protocol is
// registered for every test of this program.
#include <filesystem>
#include <string>
#include <vector>

namespace apptest {

void WriteOrderData(const std::filesystem::path& dataFolder, const std::vector<std::string>& groups = {"prints"});

}  // namespace apptest
