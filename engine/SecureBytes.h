#pragma once

#include <botan/secmem.h>

#include <cstdint>

// Bytes that may hold key material, plaintext or ciphertext. The storage comes
// from Botan's secure allocator, so it is zeroed before it is released.
using SecureBytes = Botan::secure_vector<std::uint8_t>;
