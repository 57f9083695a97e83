#include "compiler/interpreter.h"
#include "source/brackets.h"
