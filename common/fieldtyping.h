#ifndef ROWSMITH_FIELDTYPING_H
#define ROWSMITH_FIELDTYPING_H

#include "jsonwriter.h"

#include <cstdint>
#include <string_view>

// The JSON value a CSV field becomes.
struct FieldValue {
    enum class Kind { Integer, Float, Text };
    Kind kind = Kind::Text;
    long integer = 0;
    double number = 0.0;
    // A float's shortest digits, when its text shows them: a decimal of at
    // most 15 significant digits is the only one that short that reads back
    // to its double, so those digits are the shortest.
    ShortestDigits shortest;
    // How the number's JSON text is spelled, when typing saw that on its
    // way: as the field's text itself, or as the field's text and ".0" (a
    // whole float). Computed: written from the value.
    enum class Spelling { Computed, AsText, AsTextPointZero };
    Spelling spelling = Spelling::Computed;
};

// TypeField for a text that starts as a number may: with white space, a
// sign, a digit or a point.
FieldValue TypeNumberText(std::string_view text);

// Types a field from its raw text, quote characters included, so a quoted
// number stays text. The rules are those of the C library in the "C" locale:
// - Integer: optional leading white space, optional sign, decimal digits and
//   nothing else, from -2147483648 to 2147483647.
// - Float: anything else that strtod accepts as a whole (decimal or
//   hexadecimal form) without overflow or underflow (a result below the
//   smallest normal double that is not exact), when the value is finite; an
//   integer text whose value a double cannot hold exactly stays text, so no
//   digit is ever changed. The parsing is the program's own, on
//   std::from_chars, so every system gives the same value.
// - Text: everything else.
inline FieldValue TypeField(std::string_view text)
{
    // Most texts show at their first byte, which no number starts with, that
    // they are text. The bytes that may start one are all below 64: a bit each.
    constexpr std::uint64_t kCanStartNumber = 0x03FF'6801'0000'3E00ULL; // 0-9 . - + space \t-\r
    if (text.empty()) return {};
    const auto c = static_cast<unsigned char>(text[0]);
    return c < 64 && (kCanStartNumber >> c & 1) ? TypeNumberText(text) : FieldValue();
}

// Whether `text` is a number whose JSON text is `text` itself, byte for
// byte, so that writing the text as it stands loses nothing: an integer (an
// optional minus sign, then digits without a leading zero) of magnitude at
// most 2^53, which every JSON reader holds exactly, or a number that
// TypeField reads whose shortest digits that read back the same, laid out as
// JSON numbers are written ("1.5", "100.0", "1e+23"), are the text.
bool IsExactNumber(std::string_view text);

#endif
