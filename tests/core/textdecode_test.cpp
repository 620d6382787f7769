// Deciding the encoding of a file and decoding it into UTF-8.

#include "csvstore.h"
#include "textdecode.h"

#include "support/coretest.h"

namespace {

// Checks how the bytes of a file become UTF-8 fields, first with the encoding told from the bytes,
// then with one named by the caller. Most tests go through CSVStore::ParseCSV and compare either
// the rows or the start of the one error logged. The UTF-8 check is also called directly and held
// against FirstInvalidByTable, a plain reading of the rules for well-formed sequences. Byte
// positions in errors count from the start of the input, with any byte order mark included.
struct DecodingCase {
    const char* name;
    // Texts with zero bytes are built with Bytes, as a string made from a bare literal would end
    // at the first zero.
    std::string bytes;
    Rows rows;
};

void PrintTo(const DecodingCase& c, std::ostream* os)
{
    *os << c.name;
}

class Decoding : public ::testing::TestWithParam<DecodingCase> {};

TEST_P(Decoding, GivesUtf8Fields)
{
    CSVStore store;
    // No dialect is passed, so the encoding is told from the bytes alone.
    ASSERT_TRUE(store.ParseCSV(GetParam().bytes, false));
    EXPECT_EQ(RowsOf(store), GetParam().rows);
}

// Literals are broken after a hex escape where a letter from a to f follows, since the escape
// would otherwise swallow it. A single malformed byte changes the reading of the whole text: the
// C3 A9 before it then becomes two characters instead of one.
INSTANTIATE_TEST_SUITE_P(
    Cases, Decoding,
    ::testing::Values(
        DecodingCase{"utf8_mark_dropped", "\xEF\xBB\xBF" "caf\xC3\xA9,b", {{"caf\xC3\xA9", "b"}}},
        DecodingCase{"invalid_utf8_is_latin1", "caf\xE9,\xFF", {{"caf\xC3\xA9", "\xC3\xBF"}}},
        DecodingCase{"one_bad_byte_decides_whole_file", "\xC3\xA9,\xE9", {{"\xC3\x83\xC2\xA9", "\xC3\xA9"}}},
        DecodingCase{"utf16le", Bytes({0xFF, 0xFE, 'a', 0, ',', 0, 0xE9, 0, '\r', 0, '\n', 0, 'b', 0}),
                     {{"a", "\xC3\xA9"}, {"b"}}},
        DecodingCase{"utf16be_surrogate_pair", Bytes({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00, 0, ',', 0, 'x'}),
                     {{"\xF0\x9F\x98\x80", "x"}}},
        DecodingCase{"utf32le", Bytes({0xFF, 0xFE, 0, 0, 'a', 0, 0, 0, ',', 0, 0, 0, 0x00, 0xF6, 0x01, 0}),
                     {{"a", "\xF0\x9F\x98\x80"}}},
        DecodingCase{"utf32be", Bytes({0, 0, 0xFE, 0xFF, 0, 0, 0, 'a', 0, 0, 0, '\r', 0, 0, 0, 'b'}),
                     {{"a"}, {"b"}}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Utf8Check, FindsTheFirstByteThatIsNotWellFormed)
{
    // Forty ASCII bytes put the bad sequence at offset 40, away from the start.
    const std::string ascii40(40, 'a');
    // npos stands for a text that is well formed throughout, for which the check returns the
    // text's size. Otherwise the offset is that of the sequence's first byte, not of the byte that
    // breaks it: E2 82 x gives 0.
    const std::vector<std::pair<std::string, std::size_t>> cases{
        {ascii40 + "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" + ascii40, std::string::npos},
        {ascii40 + "\xC0\x80", 40},                // overlong
        {"ab\xE0\x80\x80", 2},                    // overlong
        {"\xED\xA0\x80", 0},                      // surrogate
        {"\xF4\x90\x80\x80", 0},                 // beyond U+10FFFF
        {ascii40 + "x\xE2\x82", 41},               // cut short at the end
        {"\xE2\x82x", 0},                          // cut short by another byte
        {"\xF5\x80\x80\x80", 0}, {"\x80", 0}, {"\xFF", 0},
    };
    for (const auto& [bytes, invalid] : cases)
        EXPECT_EQ(FindInvalidUtf8(bytes.data(), bytes.size()), invalid == std::string::npos ? bytes.size() : invalid)
            << ::testing::PrintToString(bytes);
}

// The first byte that does not start a well-formed sequence, by the
// standard's table of well-formed sequences, a byte at a time.
std::size_t FirstInvalidByTable(const std::string& text)
{
    // char may be signed, and bytes from 0x80 up would then be negative and pass for ASCII.
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = byte(i);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // How many bytes must follow the lead byte.
        std::size_t follow = 0;
        unsigned char low = 0x80, high = 0xBF; // the range of the second byte
        // The narrowed second byte keeps out overlong forms after E0 and F0, surrogates after ED
        // and values past U+10FFFF after F4. ED must be tested before the range E1 to EF that
        // contains it. C0, C1, stray continuation bytes and F5 upwards reach the last branch.
        if (lead >= 0xC2 && lead <= 0xDF) follow = 1;
        else if (lead == 0xE0) follow = 2, low = 0xA0;
        else if (lead == 0xED) follow = 2, high = 0x9F;
        else if (lead >= 0xE1 && lead <= 0xEF) follow = 2;
        else if (lead == 0xF0) follow = 3, low = 0x90;
        else if (lead >= 0xF1 && lead <= 0xF3) follow = 3;
        else if (lead == 0xF4) follow = 3, high = 0x8F;
        else return i;
        // The length is tested first, so that the second byte is not read past the end. For E2 82
        // alone, 0 + 2 >= 2 gives offset 0.
        if (i + follow >= text.size() || byte(i + 1) < low || byte(i + 1) > high) return i;
        // The third and fourth bytes have the full range whatever the lead.
        for (std::size_t k = 2; k <= follow; ++k)
            if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return i;
        i += follow + 1;
    }
    return text.size();
}

// Each sequence at every offset, after plain ASCII, a letter that is not or
// a run of two-byte letters, and before nothing, ASCII or more letters: the
// check takes the text a vector or a word at a time where it can.
TEST(Utf8Check, AgreesWithTheTableOfSequencesAtEveryOffset)
{
    // The first five are well formed, among them the last code point, U+10FFFF. The others are
    // not; the very last is a whole letter followed by a stray continuation byte.
    const std::vector<std::string> sequences{
        "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\xEF\xBF\xBF",
        "\xC0\x80", "\xC1\xBF", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80",
        "\xF5\x80\x80\x80", "\x80", "\xBF", "\xFF", "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xC3x", "\xE2\x82x",
        "\xC3\xA9\xA9"};
    // Sixty bytes without any ASCII.
    std::string letters;
    for (int i = 0; i < 30; ++i) letters += "\xC3\xA9";
    const std::vector<std::string> tails{"", std::string(70, 'b'), "x\xC3\xA9" + std::string(20, 'c') + "\xE2\x82\xAC",
                                         letters};
    for (const auto& sequence : sequences) {
        // Moves the sequence one byte at a time, so that it starts at, and straddles, different
        // positions within a vector or a word.
        for (std::size_t before = 0; before <= 100; ++before) {
            for (const std::string& lead : {std::string(), std::string("\xC3\xA9"), letters}) {
                for (const auto& tail : tails) {
                    const std::string text = lead + std::string(before, 'a') + sequence + tail;
                    ASSERT_EQ(FindInvalidUtf8(text.data(), text.size()), FirstInvalidByTable(text))
                        << ::testing::PrintToString(text);
                }
            }
        }
    }
}

TEST(CsvStore, UndecodableTextFailsWithWhereItBreaks)
{
    // A mark settles the encoding, so a bad byte after it is an error and not a reason to fall
    // back to a one-byte encoding. In the last case the mark takes 3 bytes and ab two more, which
    // puts the bad byte at 5.
    const std::vector<std::pair<std::string, std::string>> cases{
        {Bytes({0xFF, 0xFE, 'a', 0, 'b'}), "Invalid UTF-16 text at byte 4"},
        {Bytes({0xFF, 0xFE, 'a', 0, 0x00, 0xD8, 'b', 0}), "Invalid UTF-16 text at byte 4"},
        {Bytes({0xFE, 0xFF, 0xDC, 0x00}), "Invalid UTF-16 text at byte 2"},
        {Bytes({0, 0, 0xFE, 0xFF, 0, 0x11, 0, 0}), "Invalid UTF-32 text at byte 4"},
        {"\xEF\xBB\xBF" "ab\xE9", "Invalid UTF-8 text at byte 5"},
    };
    for (const auto& [bytes, where] : cases) {
        LogCapture log;
        CSVStore store;
        EXPECT_FALSE(store.ParseCSV(bytes, false));
        ASSERT_EQ(log.errors.size(), 1u);
        // rfind from position 0 asks whether the message starts with the text; what follows it is
        // left open.
        EXPECT_EQ(log.errors[0].rfind(where, 0), 0u) << log.errors[0];
    }
}

} // namespace

namespace {

// One text read under a named encoding. The bytes hold no separator or line end, so they must come
// out as one row of one field.
struct ForcedCase {
    const char* encoding;
    std::string bytes;
    std::string field;
};

void PrintTo(const ForcedCase& c, std::ostream* os)
{
    *os << c.encoding << " " << ::testing::PrintToString(c.bytes);
}

class ForcedEncoding : public ::testing::TestWithParam<ForcedCase> {};

TEST_P(ForcedEncoding, AppliesWhateverTheFirstBytes)
{
    CSVStore store;
    ASSERT_TRUE(store.ParseCSV(GetParam().bytes, false, CsvDialect{',', GetParam().encoding}));
    EXPECT_EQ(RowsOf(store), (Rows{{GetParam().field}}));
}

// A mark is dropped where it belongs to the named Unicode encoding, but under windows-1252 its
// three bytes are three characters. Byte 80 is the euro sign in windows-1252 and a control
// character in iso-8859-1. In the Shift_JIS text the last byte, 7B, would be a brace on its own,
// yet it is the second half of a character.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForcedEncoding,
    ::testing::Values(ForcedCase{"utf-8", "caf\xC3\xA9", "caf\xC3\xA9"},
                      ForcedCase{"UTF-8", "\xEF\xBB\xBF" "caf\xC3\xA9", "caf\xC3\xA9"},
                      ForcedCase{"utf-16le", Bytes({'a', 0, 0xE9, 0}), "a\xC3\xA9"},
                      ForcedCase{"utf-16le", Bytes({0xFF, 0xFE, 'a', 0}), "a"},
                      ForcedCase{"utf-16be", Bytes({0, 'a', 0x20, 0xAC}), "a\xE2\x82\xAC"},
                      ForcedCase{"utf-32le", Bytes({'a', 0, 0, 0, 0x00, 0xF6, 0x01, 0}), "a\xF0\x9F\x98\x80"},
                      ForcedCase{"utf-32be", Bytes({0, 0, 0xFE, 0xFF, 0, 0, 0, 'a'}), "a"},
                      ForcedCase{"windows-1252", "\x80\xE9", "\xE2\x82\xAC\xC3\xA9"},
                      // valid UTF-8, and its mark, are read as the encoding says
                      ForcedCase{"windows-1252", "\xEF\xBB\xBF\xC3\xA9", "\xC3\xAF\xC2\xBB\xC2\xBF\xC3\x83\xC2\xA9"},
                      ForcedCase{"iso-8859-1", "\x80\xE9", "\xC2\x80\xC3\xA9"},
                      ForcedCase{"ISO-8859-15", "\xA4\xBD\xE9", "\xE2\x82\xAC\xC5\x93\xC3\xA9"},
                      // the system's encodings, by the same names on every system
                      ForcedCase{"CP437", "\x80\xE9", "\xC3\x87\xCE\x98"},
                      ForcedCase{"koi8-r", "\xF0\xD2\xC9\x9A", "\xD0\x9F\xD1\x80\xD0\xB8\xC2\xA0"},
                      ForcedCase{"windows-1251", "\xCF\xF0\x88", "\xD0\x9F\xD1\x80\xE2\x82\xAC"},
                      ForcedCase{"Shift_JIS", "a\x93\xFA\x96\x7B", "a\xE6\x97\xA5\xE6\x9C\xAC"}
#ifndef _WIN32
                      ,
                      ForcedCase{"UTF-16", Bytes({0xFE, 0xFF, 0, 'a'}), "a"}
#endif
                      ));

// Under Windows-1252, the bytes that ISO-8859-1 leaves as control characters
// are the euro sign, quotes, dashes and letters; the five it leaves undefined
// keep their own value.
TEST(Fallback, IsWindows1252)
{
    std::string bytes;
    // These are all continuation bytes, so the text is not UTF-8 and is read in the fallback
    // encoding. None is a separator, quote or line end, hence the single field.
    for (int b = 0x80; b <= 0x9F; ++b) bytes += static_cast<char>(b);
    CSVStore store;
    ASSERT_TRUE(store.ParseCSV(bytes, false));
    EXPECT_EQ(RowsOf(store), (Rows{{"€\xC2\x81‚ƒ„…†‡ˆ‰Š‹Œ\xC2\x8DŽ\xC2\x8F\xC2\x90‘’“”•–—˜™š›œ\xC2\x9DžŸ"}}));
}

// A name of the system's converter is read piece by piece only when each
// byte is one character on its own, ASCII bytes themselves.
TEST(ForcedEncodings, SystemEncodingsAreSingleByteOnlyWhenEachByteIsACharacter)
{
    // Shift_JIS and Big5 have characters of two bytes, and UTF-7 and ISO-2022-JP switch meaning
    // along the text. ASCII gives no character to the upper 128 bytes, and in EBCDIC the ASCII
    // bytes mean something else.
    const std::vector<std::pair<std::string, bool>> cases{
        {"CP437", true}, {"KOI8-R", true}, {"cp866", true}, {"SHIFT_JIS", false}, {"big5", false},
#ifndef _WIN32
        {"latin1", true},     {"ASCII", false},       {"UTF-16", false},
        {"UTF-7", false},     {"ISO-2022-JP", false}, {"EBCDIC-US", false},
#endif
    };
    for (const auto& [name, singleByte] : cases) {
        NamedEncoding encoding;
        ASSERT_TRUE(FindEncoding(name, encoding)) << name;
        EXPECT_EQ(encoding.kind == NamedEncoding::Kind::SingleByte, singleByte) << name;
    }
#ifndef _WIN32
    NamedEncoding latin1;
    ASSERT_TRUE(FindEncoding("latin1", latin1));
    // The table worked out for the system's latin1 must equal the one Latin1Table gives.
    EXPECT_EQ(latin1.table, Latin1Table());
#endif
}

TEST(ForcedEncodings, TextThatIsNotInTheEncodingOrAnUnknownNameFails)
{
    // A named encoding has no fallback, so the first bad byte fails the load. The message repeats
    // the name as the caller wrote it, SJIS or shift_jis. In the UCS-4LE text two good characters
    // take 8 bytes, and the value 0x110000 at byte 8 is one past the last code point.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases{
        {"utf-8", "a\nb\xE9", "Invalid UTF-8 text at byte 3"},
        {"utf-8", "\xEF\xBB\xBF" "a\nb\xE9", "Invalid UTF-8 text at byte 6"},
        {"utf-16le", std::string("a\0b", 3), "Invalid UTF-16 text at byte 2"},
        {"no-such-encoding", "a", "Error - Unknown encoding:\nno-such-encoding"},
        {"cp99999", "a", "Error - Unknown encoding:\ncp99999"},
        // a lead byte followed by one that cannot follow it, and one at the end
        {"shift_jis", "a\nb\x93\xFA\x81 c", "Invalid shift_jis text at byte 5"},
        {"SJIS", "a\nb\x93\xFA\x81", "Invalid SJIS text at byte 5"},
#ifndef _WIN32
        {"ASCII", "ab\x80", "Invalid ASCII text at byte 2"},
        // values past U+10FFFF, which the system's converter writes out as UTF-8 of four to six bytes
        {"UCS-4LE", Bytes({'a', 0, 0, 0, '\n', 0, 0, 0, 0, 0, 0x11, 0, 'b', 0, 0, 0}),
         "Invalid UCS-4LE text at byte 8: not a Unicode character"},
        {"UCS-4", Bytes({0, 0, 0, 'a', 0, 0x20, 0, 0}), "Invalid UCS-4 text at byte 4: not a Unicode character"},
        {"WCHAR_T", Bytes({'a', 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}), "Invalid WCHAR_T text at byte 4: not a Unicode character"},
#endif
    };
    for (const auto& [encoding, bytes, message] : cases) {
        LogCapture log;
        CSVStore store;
        EXPECT_FALSE(store.ParseCSV(bytes, false, CsvDialect{',', encoding})) << encoding;
        // Exactly one error is wanted; the assertion also guards the access to the first one
        // below.
        ASSERT_EQ(log.errors.size(), 1u) << encoding;
        EXPECT_EQ(log.errors[0].rfind(message, 0), 0u) << log.errors[0];
        // A failed decoding must not leave the store marked as loaded, even when the text before
        // the bad byte was good.
        EXPECT_FALSE(store.IsLoaded());
    }
}

} // namespace
