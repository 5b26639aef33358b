// Every test of this program starts on a fresh resource manager and without
// the form configuration or design an earlier test loaded.
#include "tests/common/TestSupport.h"
#include "ui/XVForms.h"
#include "ui/XVResource.h"
#include "ui/XVTypes.h"

namespace {
const bool registered = testsupport::AddStateReset([] {
    ResourceManager().Reset();
    ClearFormConfigs();
    ClearAllStyles();
});
}  // namespace
