#pragma once

#include <cstdint>
#include <istream>

// Whether a plaintext would pass for a compressed one.
//
// A file without the settings header records nothing of how it was made, so
// its reader tries each cipher first with decompression and then without,
// and the tag verifies either way. A plaintext that is itself exactly one
// complete zlib stream (a `.zz` file, a git object) would therefore come
// back inflated if it were stored as it is; the encryption compresses such
// a plaintext instead, which then comes back as it was.

// Whether two bytes can begin a zlib stream (RFC 1950) that the engine's
// inflater takes: deflate with a window of at most 32 KiB, and the header's
// check. A plaintext that does not begin so is read no further.
bool couldBeginZlibStream(std::uint8_t cmf, std::uint8_t flg);

// Whether the bytes of `in`, from its position to its end, could pass for
// one complete zlib stream, nothing after it, as the engine's inflater reads
// them when it decompresses. The bytes are read only until the inflater
// rejects them, and what it inflates is thrown away as it comes. The work is
// bounded too: bytes that are still a valid stream after JUDGING_BUDGET bytes
// read and inflated (a bomb of zeros, a large stream, endless empty blocks)
// give true without reading on, since compressing any plaintext is always
// safe, and only an unneeded compression is the cost of answering true. A
// read error gives true for the same reason. Running out of memory is
// std::bad_alloc.
inline constexpr std::uint64_t JUDGING_BUDGET = std::uint64_t{16} << 20;
bool couldPassForOneZlibStream(std::istream& in);
