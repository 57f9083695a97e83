#include <windows.h>
#include "base/text.h"
