#include "engine/ZlibMemory.h"

#include <botan/allocator.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// zlib passes no size back when it frees, so each allocation keeps its size
// in front.
constexpr std::size_t SIZE_PREFIX = alignof(std::max_align_t);

void* secureAlloc(void*, uInt items, uInt size) {
    const std::size_t bytes = static_cast<std::size_t>(items) * size + SIZE_PREFIX;
    try {
        auto* base = static_cast<std::uint8_t*>(Botan::allocate_memory(bytes, 1));
        std::memcpy(base, &bytes, sizeof bytes);
        return base + SIZE_PREFIX;
    } catch (...) {
        return Z_NULL; // zlib reports Z_MEM_ERROR
    }
}

void secureFree(void*, void* address) {
    auto* base = static_cast<std::uint8_t*>(address) - SIZE_PREFIX;
    std::size_t bytes;
    std::memcpy(&bytes, base, sizeof bytes);
    Botan::deallocate_memory(base, bytes, 1);
}

} // namespace

void useSecureMemory(z_stream& stream) {
    stream.zalloc = secureAlloc;
    stream.zfree = secureFree;
    stream.opaque = Z_NULL;
}
