#pragma once

#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Decrypting files the way a decryption run does, with a fixed key in place
// of key derivation, and checking every outcome against a model of the file
// format.
//
// An input is one control byte and a body. The control byte says how the
// body becomes the encrypted file:
//
//   bits 0-1  0 or 3: the body is the encrypted file itself
//             1: the body is a plaintext, which the engine encrypts
//             2: the body is a zlib level, a tail length t and bytes; the
//                plaintext that the engine encrypts is the zlib stream of
//                all but the last t bytes, followed by those t bytes as they
//                are (so streams end anywhere relative to the 4096-byte
//                pieces, with or without bytes after them)
//   bit 2     an older file stands at the output path before the run
//   bits 3-4  the cipher, for 1 and 2
//   bit 5     the header claims compression, for 1 and 2 with the header
//   bit 6     a file that the run searches is tried with a wrong key first,
//             as a run derives one key after another
//
// Forms 1 and 2 feed the decompressor data that verify; the raw form
// explores the format, where a changed byte must never verify.
namespace fuzzdecrypt {

enum class Layout { WithHeader, WithoutHeader };

namespace control {
constexpr std::uint8_t MODE_MASK = 0x03;
constexpr std::uint8_t RAW = 0;
constexpr std::uint8_t PLAINTEXT = 1;
constexpr std::uint8_t STREAM_AND_TAIL = 2;
constexpr std::uint8_t OLDER_OUTPUT = 0x04;
constexpr int CIPHER_SHIFT = 3;
constexpr std::uint8_t CLAIMS_COMPRESSION = 0x20;
constexpr std::uint8_t WRONG_KEY_FIRST = 0x40;
} // namespace control

void fuzzOneInput(const std::uint8_t* data, std::size_t size, Layout layout);

// Encrypts `plain` with the engine under the fixed key, as an encryption run
// would; `compress` compresses it, `claimsCompression` only sets the header's
// byte. Returns the file's bytes.
fuzzsupport::Bytes encryptWithEngine(const fuzzsupport::Bytes& plain, std::size_t cipher, bool header,
                                     bool compress, bool claimsCompression);

// The zlib (RFC 1950) stream of `data` at `level`.
fuzzsupport::Bytes zlibStream(const fuzzsupport::Bytes& data, int level = 9);

// The model: whole-buffer computations, independent of the engine's
// piecewise streaming.
//
// The data region opened in one piece under the fixed key, or nothing when
// the tag does not verify; `header` is the associated data, or null.
std::optional<fuzzsupport::Bytes> gcmOpen(const std::string& cipher, const std::uint8_t* nonce,
                                          const std::uint8_t* header, const std::uint8_t* region,
                                          std::size_t size);
// The content of `stream` when it is exactly one complete zlib stream.
std::optional<fuzzsupport::Bytes> inflateWhole(const fuzzsupport::Bytes& stream);

// Seeds in the input form above.
fuzzsupport::Bytes rawInput(const fuzzsupport::Bytes& file, bool olderOutput = false, bool wrongKeyFirst = false);
fuzzsupport::Bytes plaintextInput(const fuzzsupport::Bytes& plain, std::size_t cipher, bool claimsCompression,
                                  bool olderOutput = false);
fuzzsupport::Bytes streamAndTailInput(const fuzzsupport::Bytes& streamed, int level, const fuzzsupport::Bytes& tail,
                                      std::size_t cipher, bool claimsCompression, bool olderOutput = false);

} // namespace fuzzdecrypt
