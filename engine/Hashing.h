#pragma once

#include "engine/SecureBytes.h"

#include <filesystem>
#include <string>

// Digest of `data` under a Botan hash name ("SHA-3(512)", "BLAKE2s", ...).
// A failure writes one line to stderr and returns an empty vector.
SecureBytes getHashData(const SecureBytes& data, const std::string& hashName);

// Digest of the bytes of the file at `path`; failures as for getHashData.
SecureBytes getHashFile(const std::filesystem::path& path, const std::string& hashName);
