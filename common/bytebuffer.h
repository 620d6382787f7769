#ifndef ROWSMITH_BYTEBUFFER_H
#define ROWSMITH_BYTEBUFFER_H

#include <cstddef>
#include <string_view>
#include <utility>

// Bytes laid out in memory, growing as needed. Meant to be used again and
// again: it keeps its memory, so its pages are faulted in only once. Its
// memory is a large array's (largearrays.h) once it is large: it grows
// where it lies or is moved, not copied, so a buffer grown past a long row
// holds it about once, not the old copy and the new one at a time.
class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(ByteBuffer&& other) noexcept { Swap(other); }
    ByteBuffer& operator=(ByteBuffer&& other) noexcept
    {
        ByteBuffer taken(std::move(other));
        Swap(taken);
        return *this;
    }
    ~ByteBuffer();

    void Clear() { m_size = 0; }
    std::string_view View() const { return std::string_view(m_data, m_size); }
    // Room for at least `bytes` more at Free(), keeping what is there;
    // throws std::bad_alloc when there is none.
    void Reserve(std::size_t bytes);
    char* Free() { return m_data + m_size; }
    std::size_t FreeSize() const { return m_capacity - m_size; }
    std::size_t Capacity() const { return m_capacity; }
    // The first `bytes` at Free() now belong to the content.
    void Commit(std::size_t bytes) { m_size += bytes; }

private:
    void Swap(ByteBuffer& other) noexcept;

    char* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

#endif
