// Wrong: a model header needing a view.
#include "model/song.h"
#include "view/canvas.h"
