// Every test of this program starts as a fresh process does: no order protocol registered
// and no price models. The program's entry registers the protocol before its application
// object starts; a test's application object starts without one (and so without an order
// interface) unless the test registers it, whatever an earlier test registered.
#include "ordering/Protocol.h"
#include "ordering/xtci/XTCIArticle.h"
#include "tests/common/TestSupport.h"

namespace {
const bool freshOrderState = testsupport::AddStateReset([] {
    ResetProtocolClasses();
    ResetArticleModels();
});
}  // namespace
