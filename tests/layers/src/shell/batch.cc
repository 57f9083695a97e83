// Wrong: the portable shell reaching into the windows.
#include "shell/batch.h"
#include "windows/app.h"
