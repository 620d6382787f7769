#include "jsonwriter.h"

#include <nlohmann/detail/conversions/to_chars.hpp>

#include <array>
#include <charconv>

namespace {

constexpr std::size_t kBlockSize = 1 << 20;

// 0: copied as it is; 1: short escape; 2: \u00XX escape.
constexpr std::array<unsigned char, 256> MakeEscapeTable()
{
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = 2;
    t['\b'] = t['\t'] = t['\n'] = t['\f'] = t['\r'] = t['"'] = t['\\'] = 1;
    return t;
}
constexpr auto kEscape = MakeEscapeTable();

char ShortEscape(char c)
{
    switch (c) {
    case '\b': return 'b';
    case '\t': return 't';
    case '\n': return 'n';
    case '\f': return 'f';
    case '\r': return 'r';
    default: return c; // '"' and '\\'
    }
}

} // namespace

void AppendJsonEscaped(std::string& out, std::string_view utf8)
{
    static const char hex[] = "0123456789abcdef";
    const char* p = utf8.data();
    const char* const end = p + utf8.size();
    while (p < end) {
        const char* run = p;
        while (p < end && kEscape[static_cast<unsigned char>(*p)] == 0) ++p;
        out.append(run, static_cast<std::size_t>(p - run));
        if (p == end) break;
        const auto c = static_cast<unsigned char>(*p++);
        if (kEscape[c] == 1) {
            out += '\\';
            out += ShortEscape(static_cast<char>(c));
        } else {
            out.append("\\u00");
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
}

JsonWriter::JsonWriter(JsonSink& sink, int indent) : m_sink(sink), m_indent(indent)
{
    m_buffer.reserve(kBlockSize + 4096);
}

std::string JsonWriter::Quote(std::string_view utf8)
{
    std::string quoted = "\"";
    AppendJsonEscaped(quoted, utf8);
    quoted += '"';
    return quoted;
}

void JsonWriter::NewLine(std::size_t depth)
{
    m_buffer += '\n';
    m_buffer.append(depth * static_cast<std::size_t>(m_indent), ' ');
}

void JsonWriter::BeforeValue()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_hasElement.empty()) return;
    if (m_hasElement.back()) m_buffer += ',';
    m_hasElement.back() = true;
    if (m_indent >= 0) NewLine(m_hasElement.size());
}

void JsonWriter::FlushIfFull()
{
    if (m_buffer.size() >= kBlockSize) {
        if (!m_failed) m_failed = !m_sink.Write(m_buffer.data(), m_buffer.size());
        m_buffer.clear();
    }
}

void JsonWriter::BeginArray()
{
    BeforeValue();
    m_buffer += '[';
    m_hasElement.push_back(false);
}

void JsonWriter::BeginObject()
{
    BeforeValue();
    m_buffer += '{';
    m_hasElement.push_back(false);
}

void JsonWriter::Close(char bracket)
{
    const bool hadElement = m_hasElement.back();
    m_hasElement.pop_back();
    if (hadElement && m_indent >= 0) NewLine(m_hasElement.size());
    m_buffer += bracket;
    FlushIfFull();
}

void JsonWriter::EndArray()
{
    Close(']');
}

void JsonWriter::EndObject()
{
    Close('}');
}

void JsonWriter::QuotedKey(std::string_view quotedName)
{
    BeforeValue();
    m_buffer.append(quotedName);
    m_buffer.append(m_indent >= 0 ? ": " : ":");
    m_afterKey = true;
}

void JsonWriter::String(std::string_view utf8)
{
    BeforeValue();
    m_buffer += '"';
    AppendJsonEscaped(m_buffer, utf8);
    m_buffer += '"';
    FlushIfFull();
}

void JsonWriter::Integer(long value)
{
    BeforeValue();
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, value);
    m_buffer.append(digits, static_cast<std::size_t>(r.ptr - digits));
}

void JsonWriter::Float(double value)
{
    BeforeValue();
    if (!std::isfinite(value)) {
        m_buffer.append("null");
        return;
    }
    char digits[64];
    char* end = nlohmann::detail::to_chars(digits, digits + sizeof digits, value);
    m_buffer.append(digits, static_cast<std::size_t>(end - digits));
}

void JsonWriter::Raw(std::string_view bytes)
{
    m_buffer.append(bytes);
    FlushIfFull();
}

bool JsonWriter::Finish()
{
    if (!m_failed && !m_buffer.empty()) m_failed = !m_sink.Write(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    return !m_failed;
}
