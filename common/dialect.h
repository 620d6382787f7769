#ifndef ROWSMITH_DIALECT_H
#define ROWSMITH_DIALECT_H

#include <string>

// The words of the options that say how a CSV file is read and how its rows
// are written: the front door hands them on, the rooms that read and write
// act on them. Nothing here does any work.

// The separator that stands for "detect it" (DetectSeparator).
constexpr char kDetectSeparator = '\0';

// The separator a text was read with, and how it was come to.
struct SeparatorChoice {
    enum class How {
        Asked,    // the one the options name
        Detected, // the one the start of the text uses most consistently
        // The comma, as detection found no separator that gives two or
        // more rows the same number of fields,
        NoneConsistent,
        // or as two or more fit alike, the header too,
        Tied,
        // or as the first line runs past the start that detection reads.
        FirstLineTooLong,
    };
    char separator = ',';
    How how = How::Asked;
};

// How a CSV file is read, beyond the comma-separated text decoded by its
// byte-order mark.
struct CsvDialect {
    // A tab or ASCII punctuation other than the double quote (IsSeparator),
    // or kDetectSeparator: detected from the first 64 KB (DetectSeparator).
    char separator = ',';
    // An encoding name (FindEncoding) that applies whatever the first bytes
    // are; empty: by the byte-order mark, else UTF-8, else the single-byte
    // fallback.
    std::string encoding;
};

// How the fields of a conversion are typed.
enum class Typing {
    Standard, // by TypeField
    Exact,    // a number only where IsExactNumber, else text
    Text,     // every field is text
};

// How the rows of a conversion are written, beyond the document's layout.
struct RowShape {
    Typing typing = Typing::Standard;
    // An empty field (nothing between its separators) is null, not "".
    bool emptyAsNull = false;
    // The members of a row object follow the header's order, then the
    // fields past it by position; else the byte order of their names.
    bool keepOrder = false;
};

#endif
