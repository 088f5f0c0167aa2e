#include "engine/StreamProbe.h"

#include "engine/SecureBytes.h"
#include "engine/ZlibInflate.h"

#include <botan/exceptn.h>

namespace {

// Both buffers hold plaintext.
constexpr std::size_t READ_SIZE = 64 * 1024;
constexpr std::size_t INFLATE_ROOM = 64 * 1024;

// Inflates what was fed into `room`, over and over, until all of it is
// taken or more than `limit` bytes came out; how many came out.
std::uint64_t inflateAndDiscard(ZlibInflate& inflater, SecureBytes& room, std::uint64_t limit) {
    std::uint64_t inflated = 0;
    std::size_t produced = 0;
    do {
        produced = inflater.inflate_into(room.data(), room.size());
        inflated += produced;
    } while (produced == room.size() && inflated <= limit);
    return inflated;
}

// Reads up to `size` bytes; how many it got.
std::size_t readSome(std::istream& in, std::uint8_t* data, std::size_t size) {
    in.read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(size));
    return static_cast<std::size_t>(in.gcount());
}

} // namespace

bool couldBeginZlibStream(std::uint8_t cmf, std::uint8_t flg) {
    const bool deflate = (cmf & 0x0F) == 8;
    const bool window = (cmf >> 4) <= 7;
    const bool check = (static_cast<unsigned>(cmf) << 8 | flg) % 31 == 0;
    return deflate && window && check;
}

bool couldPassForOneZlibStream(std::istream& in) {
    SecureBytes input(READ_SIZE);
    const std::size_t first = readSome(in, input.data(), 2);
    if (in.bad()) {
        return true;
    }
    if (first < 2 || !couldBeginZlibStream(input[0], input[1])) {
        return false;
    }
    SecureBytes room(INFLATE_ROOM);
    ZlibInflate inflater;
    inflater.start();
    try {
        // Bytes read and inflated so far.
        std::uint64_t work = 0;
        for (std::size_t size = first; size > 0; size = readSome(in, input.data(), input.size())) {
            work += size;
            if (work > JUDGING_BUDGET) {
                return true;
            }
            inflater.feed(input.data(), size);
            work += inflateAndDiscard(inflater, room, JUDGING_BUDGET - work);
            if (work > JUDGING_BUDGET) {
                return true;
            }
        }
        if (in.bad()) {
            return true;
        }
        inflater.require_end();
        return true;
    } catch (const Botan::Compression_Error&) {
        return false;
    }
}
