#ifndef ROWSMITH_TEXTDECODE_H
#define ROWSMITH_TEXTDECODE_H

#include "bytebuffer.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// The pieces of decoding a text file into UTF-8. The encoding is decided
// once for the whole file, so no byte is ever lost: a byte-order mark
// (UTF-8, UTF-16 LE/BE, UTF-32 LE/BE) selects it and is dropped; else the
// file is UTF-8 when all of it is valid UTF-8; else every byte is one
// character of the single-byte fallback table (ISO-8859-1 unless
// SetSingleByteFallback chose another). Line ends are left as they are.
//
// UTF-8 text is used where it lies, without a copy; only the other
// encodings are decoded into a buffer, at up to three bytes a character.

enum class TextEncoding { Utf8, Utf16LE, Utf16BE, Utf32LE, Utf32BE };

struct ByteOrderMark {
    TextEncoding encoding = TextEncoding::Utf8;
    std::size_t size = 0; // 0 when the text has no mark
};

ByteOrderMark DetectByteOrderMark(std::string_view bytes);

// The usual name of a Unicode encoding: "UTF-8", "UTF-16LE", ...
const char* EncodingName(TextEncoding encoding);

// How a file's bytes became text.
enum class Decoding {
    // Valid UTF-8 without a byte-order mark.
    Utf8,
    // As its byte-order mark says.
    Mark,
    // Not UTF-8, so single-byte text: Windows-1252, or the system's code page
    // where the program sets it.
    Fallback,
    // In the encoding the options name.
    Named,
};

// Decodes the UTF-16 or UTF-32 text after `mark` into `out`. Text that cannot
// be decoded (a cut code unit, an unpaired surrogate, a value beyond
// U+10FFFF) gives false and a one-line description in `problem` of where it
// is broken, counted in bytes from the start of the file.
bool DecodeWideText(std::string_view bytes, ByteOrderMark mark, std::string& out, std::string& problem);

// The description of invalid UTF-8 at `offset`, in the words of DecodeWideText.
std::string InvalidUtf8Problem(std::size_t offset);

// The code point of each byte value for files that are neither marked nor
// UTF-8. Process-wide; set once at start-up, before any file is decoded.
using SingleByteTable = std::array<char32_t, 256>;
void SetSingleByteFallback(const SingleByteTable& table);
// The fallback's name for reports: "Windows-1252", else "system code page".
std::string SingleByteFallbackName();
const SingleByteTable& SingleByteFallback();
// The ISO-8859-1 table: every byte is the code point of the same value.
SingleByteTable Latin1Table();
// The Windows-1252 table, as web browsers read it: the five bytes it leaves
// undefined keep their ISO-8859-1 meaning, so that no byte is ever lost.
SingleByteTable Windows1252Table();

// Decodes text of a single-byte encoding into UTF-8, each byte's UTF-8 form
// laid out once. ASCII bytes stand for themselves in every such encoding,
// so any stretch of the text decodes on its own, as it would within the whole.
class SingleByteDecoder {
public:
    explicit SingleByteDecoder(const SingleByteTable& table);
    // Decodes `bytes` into `out`, in place of what it held, and returns the text.
    std::string_view Decode(std::string_view bytes, ByteBuffer& out) const;

private:
    std::array<std::array<char, 4>, 256> m_forms;
    std::array<unsigned char, 256> m_sizes;
};

// An encoding to decode a text from: one the user named, or the one its
// byte-order mark names.
struct NamedEncoding {
    enum class Kind {
        Unicode,    // UTF-8, UTF-16 or UTF-32: `unicode` says which
        SingleByte, // `table` decodes each byte
        System,     // the system's converter knows `name`, and it is not single-byte
    };
    Kind kind = Kind::Unicode;
    TextEncoding unicode = TextEncoding::Utf8;
    SingleByteTable table{};
    std::string name;

    bool IsUtf8() const { return kind == Kind::Unicode && unicode == TextEncoding::Utf8; }
};

// The encodings known by their own names, whatever the system; the names
// are matched without regard to case.
constexpr const char* kBuiltInEncodings[] = {"utf-8", "utf-16le", "utf-16be", "utf-32le",
                                             "utf-32be", "windows-1252", "iso-8859-1", "iso-8859-15"};

// The encoding called `name`: one of kBuiltInEncodings, or any name the
// system's converter knows; SingleByte for such a name when each byte
// decodes alone into one character, ASCII bytes into themselves. False when
// neither knows it.
bool FindEncoding(const std::string& name, NamedEncoding& encoding);

// Decodes `bytes` from `encoding` into `out`; a byte-order mark of that
// encoding is dropped. False for text that cannot be decoded, with
// `problem` as for DecodeWideText. UTF-8 is only copied: it is checked where
// it is read.
bool DecodeNamed(std::string_view bytes, const NamedEncoding& encoding, std::string& out, std::string& problem);

// Appends the UTF-8 form of the code point `c`.
void AppendUtf8(std::string& out, char32_t c);

// The offset of the first byte that is not part of well-formed UTF-8 (no
// overlong forms, no surrogates, nothing beyond U+10FFFF), or `size` when
// all of it is well-formed.
std::size_t FindInvalidUtf8(const char* bytes, std::size_t size);

#endif
