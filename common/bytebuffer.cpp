#include "bytebuffer.h"

#include <algorithm>
#include <new>

void ByteBuffer::Reserve(std::size_t bytes)
{
    if (FreeSize() >= bytes) return;
    const std::size_t capacity = std::max(m_capacity * 2, m_size + bytes);
    char* data = static_cast<char*>(std::realloc(m_data.get(), capacity));
    if (!data) throw std::bad_alloc();
    static_cast<void>(m_data.release());
    m_data.reset(data);
    m_capacity = capacity;
}
