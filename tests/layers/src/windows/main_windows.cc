#include <windows.h>
#include <mmsystem.h>
#include "../../resources/resource_ids.h"
#include "shell/batch.h"
#include "view/canvas.h"
