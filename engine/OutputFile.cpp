#include "engine/OutputFile.h"
