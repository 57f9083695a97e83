// Wrong: Win32 and the resources in portable playback.
#include <windows.h>
#include "../../resources/resource_ids.h"
#include "export/midi_file.h"
