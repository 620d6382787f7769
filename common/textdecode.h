#ifndef ROWSMITH_TEXTDECODE_H
#define ROWSMITH_TEXTDECODE_H

#include <array>
#include <string>

// Decodes the bytes of a whole text file into UTF-8 with LF line ends.
// The encoding is decided once for the whole file, so no byte is ever lost:
// a byte-order mark (UTF-8, UTF-16 LE/BE, UTF-32 LE/BE) selects it and is
// dropped; else the file is UTF-8 when all of it is valid UTF-8; else every
// byte is one character of the single-byte fallback table (ISO-8859-1 unless
// SetSingleByteFallback chose another). CR LF and a lone CR become LF.
//
// On success `text` holds the result (the input buffer is reused when it is
// already UTF-8). UTF-16 and UTF-32 that cannot be decoded (a cut code unit,
// an unpaired surrogate, a value beyond U+10FFFF) give false and a one-line
// description in `problem` of where the text is broken.
bool DecodeText(std::string& text, std::string& problem);

// The code point of each byte value for files that are neither marked nor
// UTF-8. Process-wide; set once at start-up, before any file is decoded.
using SingleByteTable = std::array<char32_t, 256>;
void SetSingleByteFallback(const SingleByteTable& table);
// The ISO-8859-1 table: every byte is the code point of the same value.
SingleByteTable Latin1Table();

// Appends the UTF-8 form of the code point `c`.
void AppendUtf8(std::string& out, char32_t c);

// The offset of the first byte that is not part of well-formed UTF-8 (no
// overlong forms, no surrogates, nothing beyond U+10FFFF), or `size` when
// all of it is well-formed.
size_t FindInvalidUtf8(const char* bytes, size_t size);

#endif
