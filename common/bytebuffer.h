#ifndef ROWSMITH_BYTEBUFFER_H
#define ROWSMITH_BYTEBUFFER_H

#include <cstddef>
#include <memory>
#include <string_view>

// Bytes laid out in memory, growing as needed. Meant to be used again and
// again: it keeps its memory, so its pages are faulted in only once.
class ByteBuffer {
public:
    void Clear() { m_size = 0; }
    std::string_view View() const { return std::string_view(m_data.get(), m_size); }
    // Room for at least `bytes` more at Free(), keeping what is there.
    void Reserve(std::size_t bytes);
    char* Free() { return m_data.get() + m_size; }
    std::size_t FreeSize() const { return m_capacity - m_size; }
    // The first `bytes` at Free() now belong to the content.
    void Commit(std::size_t bytes) { m_size += bytes; }

private:
    std::unique_ptr<char[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

#endif
