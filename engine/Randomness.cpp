#include "engine/Randomness.h"
