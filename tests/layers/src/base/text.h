// Wrong: the lowest layer reaching up.
#include <string>
#include "model/song.h"
