/*
 * Writes the three XML files that make up a small order set-up: the exchange configuration, the
 * article list and the transfer list. One pass over the group names collects the joined group ids,
 * the format entries and the articles, and the files are then put together from these strings.
 * Group names go into the XML unescaped, so they must not contain quotes, ampersands or angle
 * brackets.
 */
#include "tests/app/OrderData.h"

#include "ordering/xtci/XTCI.h"
#include "ordering/xtci/XTCIArticle.h"
#include "tests/common/TestSupport.h"

namespace apptest {

namespace {
// The value is unused; initialising it hands the reset function to the test support before any
// test body runs.
const bool registered = testsupport::AddStateReset([] {
    RegisterXTCIProtocol();
    ResetArticleModels();
});
}  // namespace

void WriteOrderData(const std::filesystem::path& dataFolder, const std::vector<std::string>& groups) {
    std::string groupIds;
    std::string entries;
    std::string articles;
    int formatId = 1;
    for (const auto& group : groups) {
        groupIds += (groupIds.empty() ? "" : "|") + group;
        // The same number serves as format id, article id and article number, which ties each
        // article to its exchange entry. With prints and books, prints gets 1, books gets 2, and
        // groupIds becomes prints|books.
        const std::string id = std::to_string(formatId++);
        entries += "<xchg id=\"" + group + "\" type=\"xtci\" formatid=\"" + id + "\"/>";
        articles += "<article visible_name=\"" + group + "\" art_description=\"" + group + "\" format_id=\"" + id +
                    "\"><prices><price input_source=\"0\" delivery_type=\"1\" discount_level=\"0\" art_id=\"" + id +
                    "\" price=\"100\" art_no=\"" + id + "\"/></prices></article>";
    }
    testsupport::WriteFile(dataFolder / "XChg.dat",
                           "<xchgdata><protocol_config type=\"xtci\" version=\"2.0\" client_id=\"1\"><servers "
                           "use_ssl=\"true\"/><keyaccounts><ka id=\"1\" groupids=\"" + groupIds +
                               "\" maxorderitems=\"99\"/></keyaccounts></protocol_config>" + entries + "</xchgdata>");
    const std::string head = "<head><errorcode>0</errorcode><errortext/></head>";
    testsupport::WriteFile(dataFolder / "al1.dat",
                           "<articlelist_response>" + head + "<content>" + articles + "</content></articlelist_response>");
    testsupport::WriteFile(dataFolder / "tl1.dat",
                           "<transferlist_response>" + head +
                               "<content><threshold>0</threshold><homog_min level=\"0\">9999</homog_min><transfers>"
                               "<transfer art_description=\"Versand\" input_source=\"0\" delivery_type=\"1\" "
                               "discount_level=\"0\" art_id=\"90\" price=\"495\" art_no=\"90\"/></transfers></content>"
                               "</transferlist_response>");
}

}  // namespace apptest
