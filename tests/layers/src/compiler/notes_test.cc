// A unit test may read what a higher layer writes.
#include "compiler/notes.h"
#include "export/midi_file.h"
