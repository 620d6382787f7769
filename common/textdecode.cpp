#include "textdecode.h"

#include <cstdint>
#include <cstring>

namespace {

enum class Encoding { Utf8, Utf16LE, Utf16BE, Utf32LE, Utf32BE };

struct Detected {
    Encoding encoding;
    size_t bomSize;
};

Detected DetectByteOrderMark(const std::string& b)
{
    auto starts = [&b](const char* mark, size_t n) { return b.size() >= n && std::memcmp(b.data(), mark, n) == 0; };
    // UTF-32 LE must be tested before UTF-16 LE: its mark begins with the same two bytes.
    if (starts("\xFF\xFE\x00\x00", 4)) return {Encoding::Utf32LE, 4};
    if (starts("\x00\x00\xFE\xFF", 4)) return {Encoding::Utf32BE, 4};
    if (starts("\xEF\xBB\xBF", 3)) return {Encoding::Utf8, 3};
    if (starts("\xFF\xFE", 2)) return {Encoding::Utf16LE, 2};
    if (starts("\xFE\xFF", 2)) return {Encoding::Utf16BE, 2};
    return {Encoding::Utf8, 0};
}

// Appends one decoded character, turning CR LF and a lone CR into LF.
// `pendingCR` carries a CR whose successor is not known yet.
void AppendChar(std::string& out, char32_t c, bool& pendingCR)
{
    if (pendingCR) {
        pendingCR = false;
        out += '\n';
        if (c == '\n') return;
    }
    if (c == '\r') {
        pendingCR = true;
        return;
    }
    AppendUtf8(out, c);
}

std::string ProblemAt(const char* what, size_t offset)
{
    return std::string("Invalid ") + what + " text at byte " + std::to_string(offset);
}

bool DecodeUtf16(const std::string& in, size_t start, bool bigEndian, std::string& out, std::string& problem)
{
    if ((in.size() - start) % 2 != 0) {
        problem = ProblemAt("UTF-16", in.size() - 1) + ": the file ends inside a code unit";
        return false;
    }
    auto unit = [&](size_t i) -> char32_t {
        auto b0 = static_cast<unsigned char>(in[i]), b1 = static_cast<unsigned char>(in[i + 1]);
        return bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
    };
    out.reserve(in.size() - start + 1);
    bool pendingCR = false;
    for (size_t i = start; i < in.size(); i += 2) {
        char32_t c = unit(i);
        if (c >= 0xDC00 && c <= 0xDFFF) {
            problem = ProblemAt("UTF-16", i) + ": a low surrogate without a high one";
            return false;
        }
        if (c >= 0xD800 && c <= 0xDBFF) {
            char32_t low = i + 2 < in.size() ? unit(i + 2) : 0;
            if (low < 0xDC00 || low > 0xDFFF) {
                problem = ProblemAt("UTF-16", i) + ": a high surrogate without a low one";
                return false;
            }
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        AppendChar(out, c, pendingCR);
    }
    if (pendingCR) out += '\n';
    return true;
}

bool DecodeUtf32(const std::string& in, size_t start, bool bigEndian, std::string& out, std::string& problem)
{
    if ((in.size() - start) % 4 != 0) {
        problem = ProblemAt("UTF-32", in.size() - (in.size() - start) % 4) + ": the file ends inside a code unit";
        return false;
    }
    out.reserve(in.size() - start + 1);
    bool pendingCR = false;
    for (size_t i = start; i < in.size(); i += 4) {
        const auto* p = reinterpret_cast<const unsigned char*>(in.data() + i);
        char32_t c = bigEndian ? (char32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3])
                               : (char32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0]);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            problem = ProblemAt("UTF-32", i) + ": not a Unicode character";
            return false;
        }
        AppendChar(out, c, pendingCR);
    }
    if (pendingCR) out += '\n';
    return true;
}

SingleByteTable& Fallback()
{
    static SingleByteTable table = Latin1Table();
    return table;
}

void DecodeSingleByte(const std::string& in, std::string& out)
{
    const SingleByteTable& table = Fallback();
    out.reserve(in.size() + in.size() / 8 + 1);
    bool pendingCR = false;
    for (unsigned char c : in) AppendChar(out, table[c], pendingCR);
    if (pendingCR) out += '\n';
}

// Drops the first `skip` bytes and turns CR LF and lone CR into LF, in place.
void NormaliseUtf8InPlace(std::string& text, size_t skip)
{
    const char* firstCR = static_cast<const char*>(std::memchr(text.data() + skip, '\r', text.size() - skip));
    if (!firstCR) {
        if (skip) text.erase(0, skip);
        return;
    }
    char* data = text.data();
    size_t cr = static_cast<size_t>(firstCR - data);
    std::memmove(data, data + skip, cr - skip);
    size_t out = cr - skip;
    for (size_t in = cr; in < text.size(); ++in) {
        char c = data[in];
        if (c == '\r') {
            c = '\n';
            if (in + 1 < text.size() && data[in + 1] == '\n') ++in;
        }
        data[out++] = c;
    }
    text.resize(out);
}

} // namespace

SingleByteTable Latin1Table()
{
    SingleByteTable table;
    for (size_t b = 0; b < table.size(); ++b) table[b] = static_cast<char32_t>(b);
    return table;
}

void SetSingleByteFallback(const SingleByteTable& table)
{
    Fallback() = table;
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

size_t FindInvalidUtf8(const char* bytes, size_t size)
{
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes);
    const auto* p = begin;
    const auto* end = p + size;
    while (p < end) {
        // Plain ASCII dominates real files: check 32 bytes, then eight, at a time.
        while (end - p >= 32) {
            std::uint64_t words[4];
            std::memcpy(words, p, 32);
            if ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ULL) break;
            p += 32;
        }
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ULL) break;
            p += 8;
        }
        // Bytewise up to the next non-ASCII byte, so the word loops above do not rescan the same bytes.
        while (p < end && *p < 0x80) ++p;
        if (p == end) break;
        const unsigned char c = *p;
        size_t need;
        char32_t min, cp;
        if (c >= 0xC2 && c <= 0xDF) { need = 1; min = 0x80; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { need = 2; min = 0x800; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { need = 3; min = 0x10000; cp = c & 0x07; }
        else return static_cast<size_t>(p - begin);
        if (static_cast<size_t>(end - p) <= need) return static_cast<size_t>(p - begin);
        for (size_t k = 1; k <= need; ++k) {
            if ((p[k] & 0xC0) != 0x80) return static_cast<size_t>(p - begin);
            cp = (cp << 6) | (p[k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return static_cast<size_t>(p - begin);
        p += need + 1;
    }
    return size;
}

bool DecodeText(std::string& text, std::string& problem)
{
    const Detected d = DetectByteOrderMark(text);
    std::string decoded;
    switch (d.encoding) {
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        if (!DecodeUtf16(text, d.bomSize, d.encoding == Encoding::Utf16BE, decoded, problem)) return false;
        break;
    case Encoding::Utf32LE:
    case Encoding::Utf32BE:
        if (!DecodeUtf32(text, d.bomSize, d.encoding == Encoding::Utf32BE, decoded, problem)) return false;
        break;
    case Encoding::Utf8: {
        const size_t invalid = FindInvalidUtf8(text.data() + d.bomSize, text.size() - d.bomSize);
        if (invalid == text.size() - d.bomSize) {
            NormaliseUtf8InPlace(text, d.bomSize);
            return true;
        }
        if (d.bomSize != 0) {
            // The mark promises UTF-8; guessing another encoding for the rest would garble it.
            problem = ProblemAt("UTF-8", d.bomSize + invalid);
            return false;
        }
        DecodeSingleByte(text, decoded);
        break;
    }
    }
    text.swap(decoded);
    return true;
}
