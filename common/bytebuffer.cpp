#include "bytebuffer.h"

#include <algorithm>
#include <cstring>

void ByteBuffer::Reserve(std::size_t bytes)
{
    if (FreeSize() >= bytes) return;
    const std::size_t capacity = std::max(m_capacity * 2, m_size + bytes);
    std::unique_ptr<char[]> data(new char[capacity]);
    if (m_size != 0) std::memcpy(data.get(), m_data.get(), m_size);
    m_data.swap(data);
    m_capacity = capacity;
}
