/*
 * Chooses between system blocks and the heap by byte size alone and records nothing, so callers
 * must pass back the exact size last requested.
 */
#include "largearrays.h"

#include "platform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

bool IsLarge(std::size_t bytes)
{
    return bytes >= kLargeArrayBytes;
}

} // namespace

void* AllocateArray(std::size_t bytes)
{
    // A zero-byte malloc may return null, which would pass for exhaustion.
    void* array = IsLarge(bytes) ? platform::MapLargeBlock(bytes) : std::malloc(std::max<std::size_t>(bytes, 1));
    if (!array) throw std::bad_alloc();
    return array;
}

void* ResizeArray(void* array, std::size_t bytes, std::size_t newBytes)
{
    if (!array) return AllocateArray(newBytes);
    // Going from 400000 to 600000 bytes crosses the 524288 threshold, so neither realloc nor
    // remapping fits; if allocation throws, the old array is untouched.
    if (IsLarge(bytes) != IsLarge(newBytes)) {
        void* moved = AllocateArray(newBytes);
        std::memcpy(moved, array, std::min(bytes, newBytes));
        FreeArray(array, bytes);
        return moved;
    }
    void* resized = IsLarge(bytes) ? platform::RemapLargeBlock(array, bytes, newBytes)
                                   : std::realloc(array, std::max<std::size_t>(newBytes, 1));
    if (!resized) throw std::bad_alloc();
    return resized;
}

void FreeArray(void* array, std::size_t bytes)
{
    if (!array) return;
    if (IsLarge(bytes))
        platform::UnmapLargeBlock(array, bytes);
    else
        std::free(array);
}
