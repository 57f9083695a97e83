#include <windows.h>
#include "playback/bass_api.h"
#include "synth/synth.h"
