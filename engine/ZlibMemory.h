#pragma once

#include <zlib.h>

// zlib's state holds the plaintext it has seen (deflate's input, inflate's
// window), so it lives in the secure allocator's memory, which is zeroed
// before it is released. Call before the stream's init.
void useSecureMemory(z_stream& stream);
