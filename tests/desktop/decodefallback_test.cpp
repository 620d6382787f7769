// The desktop program decodes unmarked, non-UTF-8 text with the system's
// single-byte code page; these check the table it builds and its use.
#include "codepage.h"
#include "csvstore.h"
#include "textdecode.h"

#include <gtest/gtest.h>

namespace {

// Restores the process-wide table, whatever a test set.
class DecodeFallbackTest : public ::testing::Test {
protected:
    void TearDown() override { SetSingleByteFallback(Windows1252Table()); }

    static std::string Decode(std::string bytes)
    {
        CSVStore store;
        EXPECT_TRUE(store.ParseCSV(bytes, false));
        return std::string(store.DataRows());
    }
};

TEST_F(DecodeFallbackTest, TableFollowsTheCodePage)
{
    struct Case {
        wxFontEncoding encoding;
        unsigned char byte;
        char32_t expected;
    };
    const Case cases[] = {
        {wxFONTENCODING_CP1252, 0x80, U'\u20AC'},     // euro sign
        {wxFONTENCODING_CP1252, 0x81, U'\u0081'},     // undefined in the code page: kept as ISO-8859-1
        {wxFONTENCODING_ISO8859_15, 0xA4, U'\u20AC'}, // euro sign
        {wxFONTENCODING_CP1251, 0xC0, U'\u0410'},     // Cyrillic A
        {wxFONTENCODING_ISO8859_1, 0xE9, U'\u00E9'},
        {wxFONTENCODING_UTF8, 0x80, U'\u20AC'},       // multi-byte: Windows-1252
        {wxFONTENCODING_CP932, 0x9C, U'\u0153'},      // multi-byte: Windows-1252
        {wxFONTENCODING_CP1252, 'A', U'A'},
        {wxFONTENCODING_CP1252, '\r', U'\r'},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SingleByteTableFor(c.encoding)[c.byte], c.expected)
            << "encoding " << c.encoding << ", byte " << int(c.byte);
}

TEST_F(DecodeFallbackTest, InvalidUtf8UsesTheInstalledTable)
{
    EXPECT_EQ(Decode("caf\xE9 \x80\r\n"), "caf\xC3\xA9 \xE2\x82\xAC\r\n"); // Windows-1252 until one is set
    SetSingleByteFallback(SingleByteTableFor(wxFONTENCODING_CP1251));
    EXPECT_EQ(Decode("\xC0\x80\r\n"), "\xD0\x90\xD0\x82\r\n");
    // Valid UTF-8 and marked text never reach the table.
    EXPECT_EQ(Decode("\xE2\x82\xAC"), "\xE2\x82\xAC");
    EXPECT_EQ(Decode(std::string("\xFF\xFE\xAC\x20", 4)), "\xE2\x82\xAC");
}

} // namespace
