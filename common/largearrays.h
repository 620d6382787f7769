#ifndef ROWSMITH_LARGEARRAYS_H
#define ROWSMITH_LARGEARRAYS_H

#include <cstddef>
#include <new>
#include <string>
#include <vector>

// Memory for the large arrays of a conversion: the buffers of its pieces,
// the fields of a long row, a wide header's names, keys and order. From
// kLargeArrayBytes on, an array is a block of its own from the system
// (platform::MapLargeBlock): in large pages where the system has them, so
// that its first touch costs a few page faults, not hundreds; and given
// back to the system as soon as it is freed, so that a long row's memory
// leaves with it. Smaller arrays come from the heap.
constexpr std::size_t kLargeArrayBytes = std::size_t{1} << 19;

// An array of `bytes` bytes; throws std::bad_alloc when there is no memory.
void* AllocateArray(std::size_t bytes);
// `array`, of `bytes` bytes, now `newBytes` long, its first bytes kept (as
// many as both sizes have); it may move. A large array grows where it lies
// or is moved by the system, not copied, so a buffer grown past a long row
// holds it about once. Throws std::bad_alloc, `array` as it was, when there
// is no memory.
void* ResizeArray(void* array, std::size_t bytes, std::size_t newBytes);
// Gives back `array`, of `bytes` bytes, from AllocateArray or ResizeArray.
void FreeArray(void* array, std::size_t bytes);

// A standard allocator on these arrays.
template <typename T>
struct LargeArrayAllocator {
    using value_type = T;

    LargeArrayAllocator() = default;
    template <typename U>
    LargeArrayAllocator(const LargeArrayAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n) { return static_cast<T*>(AllocateArray(n * sizeof(T))); }
    void deallocate(T* array, std::size_t n) noexcept { FreeArray(array, n * sizeof(T)); }

    template <typename U>
    bool operator==(const LargeArrayAllocator<U>&) const noexcept
    {
        return true;
    }
    template <typename U>
    bool operator!=(const LargeArrayAllocator<U>&) const noexcept
    {
        return false;
    }
};

// A vector, and a string, that may grow large.
template <typename T>
using LargeVector = std::vector<T, LargeArrayAllocator<T>>;
using LargeString = std::basic_string<char, std::char_traits<char>, LargeArrayAllocator<char>>;

#endif
