#include "engine/KeyManager.h"
