// Every test of this program starts as a fresh process does: no order protocol registered,
// no price models, and the network's own limits (a test that shortens them for a dead line
// leaves no short limit to the next test's working one). The program's entry registers the protocol before its application
// object starts; a test's application object starts without one (and so without an order
// interface) unless the test registers it, whatever an earlier test registered.
#include "ordering/HttpClient.h"
#include "ordering/Protocol.h"
#include "ordering/xtci/XTCIArticle.h"
#include "tests/common/TestSupport.h"

namespace {
const bool freshOrderState = testsupport::AddStateReset([] {
    ResetProtocolClasses();
    ResetArticleModels();
    GetINA().SetLimits(TINALimits{});
});
}  // namespace
