#include "platform/base/Error.h"
