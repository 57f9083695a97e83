// Wrong: the Linux side has no business with Win32.
#include <Windows.h>
