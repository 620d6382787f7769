/*
 * Splits a header line into names and makes them distinct, laying them end to end in one buffer
 * that a linear-probing hash index refers to by number. SetHeaderLine feeds each field to Add,
 * which places a new name or passes a suffixed one to AddDistinct. Room in the index must be
 * reserved before a slot is sought, since growing lays the slots out anew.
 */
#include "columnnames.h"

#include <algorithm>
#include <functional>

void ColumnNames::Clear()
{
    m_bytes.clear();
    m_ends.clear();
    m_slots.clear();
    m_lastSuffix.clear();
    m_renamed.clear();
}

std::size_t ColumnNames::SlotOf(std::string_view name) const
{
    // The slot count is a power of two, so the mask does for a modulo. The probe ends on a missing
    // name only because ReserveIndex leaves slots free.
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = std::hash<std::string_view>{}(name) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t entry = m_slots[slot];
        if (entry == 0 || (*this)[entry - 1] == name) return slot;
    }
}

bool ColumnNames::Contains(std::string_view name) const
{
    return !m_slots.empty() && m_slots[SlotOf(name)] != 0;
}

void ColumnNames::ReserveIndex(std::size_t names)
{
    // At most half full, so probes stay short.
    if (names * 2 <= m_slots.size()) return;
    std::size_t slots = 16;
    while (slots < names * 2) slots *= 2;
    if (slots <= m_slots.size()) return;
    m_slots.assign(slots, 0);
    for (std::size_t i = 0; i < Size(); ++i) m_slots[SlotOf((*this)[i])] = static_cast<std::uint32_t>(i + 1);
}

void ColumnNames::Place(std::string_view name, std::size_t slot)
{
    m_bytes.append(name);
    m_ends.push_back(m_bytes.size());
    m_slots[slot] = static_cast<std::uint32_t>(Size());
}

// The name must not be there yet: SlotOf would return its holder's slot and Place would overwrite
// the entry.
void ColumnNames::AddDistinct(std::string_view name)
{
    ReserveIndex(Size() + 1);
    Place(name, SlotOf(name));
}

void ColumnNames::Add(std::string_view name)
{
    // One probe finds the name or the slot it goes in.
    ReserveIndex(Size() + 1);
    const std::size_t slot = SlotOf(name);
    if (m_slots[slot] == 0) {
        Place(name, slot);
        return;
    }
    // Names are never taken back, so every suffix before the last one tried is still taken.
    unsigned& n = m_lastSuffix[std::string(name)];
    std::string unique;
    // In the header a,a(1),a the third name tries a(1), finds it taken and becomes a(2).
    do {
        unique.assign(name).append("(").append(std::to_string(++n)).append(")");
    } while (Contains(unique));
    AddDistinct(unique);
    m_renamed.emplace_back(name, std::move(unique));
}

std::size_t ColumnNames::QuotedName(std::string_view line, std::size_t i, char separator, std::string& name)
{
    name.clear();
    bool inQuotes = false;
    char previous = ' ';
    for (; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            // A doubled quote closes the quotes and reopens them at once; the reopening one adds
            // the character, so "a""b" gives a"b.
            if (!inQuotes && previous == '"') name += '"';
            inQuotes = !inQuotes;
        } else if (c == separator && !inQuotes) {
            return i + 1;
        } else {
            name += c;
        }
        previous = c;
    }
    return i;
}

void ColumnNames::SetHeaderLine(std::string_view line, char separator)
{
    Clear();
    // Separators inside quotes count too, so this is an upper bound and the index is not rebuilt
    // while names are added.
    const std::size_t separators = static_cast<std::size_t>(std::count(line.begin(), line.end(), separator));
    m_ends.reserve(separators + 1);
    m_bytes.reserve(line.size());
    ReserveIndex(separators + 1);
    std::string quoted;
    // The first quote at or after the name's start, sought again only once it is behind.
    std::size_t quote = line.find('"');
    for (std::size_t i = 0; i < line.size();) {
        if (quote < i) quote = line.find('"', i);
        const std::size_t stop = std::min(line.find(separator, i), line.size());
        // Most names have no quotes: they are taken as they stand in the line.
        if (stop < quote) {
            Add(line.substr(i, stop - i));
            i = stop + 1;
        } else {
            i = QuotedName(line, i, separator, quoted);
            Add(quoted);
        }
    }
}

ColumnNames ColumnNames::WidenedTo(std::size_t fields) const
{
    ColumnNames names(*this);
    names.m_ends.reserve(fields);
    names.ReserveIndex(fields);
    for (std::size_t position = Size() + 1; position <= fields; ++position) {
        const std::string plain = std::to_string(position);
        std::string name = plain;
        // With the columns id and 3, a row of three fields names its third 3(1).
        for (unsigned n = 1; names.Contains(name); ++n) name = plain + "(" + std::to_string(n) + ")";
        names.AddDistinct(name);
    }
    return names;
}
