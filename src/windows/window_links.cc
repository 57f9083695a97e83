// Defaults of the cross-window calls for owners that are not built in yet;
// each owner takes its definition from here into its own file.
#include "windows/window_links.h"

namespace zelvo {

void selectFingerEntry(int, int) {}


}  // namespace zelvo
