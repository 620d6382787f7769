/*
 * Grows, frees and exchanges the buffer's memory through largearrays.h.
 */
#include "bytebuffer.h"

#include "largearrays.h"

#include <algorithm>
#include <utility>

ByteBuffer::~ByteBuffer()
{
    FreeArray(m_data, m_capacity);
}

void ByteBuffer::Reserve(std::size_t bytes)
{
    if (FreeSize() >= bytes) return;
    // At least doubling spares repeated small appends a resize each: capacity 100, size 90 and 20
    // wanted give 200, not 110.
    const std::size_t capacity = std::max(m_capacity * 2, m_size + bytes);
    m_data = static_cast<char*>(ResizeArray(m_data, m_capacity, capacity));
    m_capacity = capacity;
}

void ByteBuffer::Swap(ByteBuffer& other) noexcept
{
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
    std::swap(m_capacity, other.m_capacity);
}
