#include "engine/FileEncryptor.h"
