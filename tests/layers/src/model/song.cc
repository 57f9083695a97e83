#include "base/text.h"
#include "platform/platform.h"
