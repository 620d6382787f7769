// The text read in pieces, from memory and from a file alike: pieces that
// end at row ends, reads that grow past a long row or a split CR LF pair,
// the first line, where rows end, and a file that is cut short.

#include "orderedwork.h"
#include "textpieces.h"

#include "support/tempdir.h"

#include <string>
#include <vector>

namespace {

// The same text held in memory and in a file, each read as pieces of `pieceBytes`.
class TextPiecesTest : public TempDirTest {
protected:
    std::vector<const TextPieces*> Both(const std::string& text, std::size_t pieceBytes)
    {
        m_text = text;
        WriteFile("text.csv", text);
        m_file.Close();
        EXPECT_EQ(m_file.Open(Path("text.csv").native()), platform::InputFile::Status::Opened);
        m_inMemory.InMemory(m_text);
        m_inFile.InFile(m_file, 0, text.size());
        m_inMemory.SetPieceBytes(pieceBytes);
        m_inFile.SetPieceBytes(pieceBytes);
        return {&m_inMemory, &m_inFile};
    }

    platform::InputFile m_file;

private:
    std::string m_text;
    TextPieces m_inMemory;
    TextPieces m_inFile;
};

// Every piece from `begin` to `end`, as cut one after another.
std::vector<std::string> Pieces(const TextPieces& pieces, std::size_t begin, std::size_t end)
{
    std::vector<std::string> cut;
    ByteBuffer buffer;
    for (WorkPart part{begin, begin, {}}; part.begin < end; part.begin = part.end) {
        if (!pieces.Cut(part, buffer, end)) return {"read failed"};
        cut.emplace_back(part.input);
    }
    return cut;
}

TEST_F(TextPiecesTest, PiecesEndAtRowEndsOutsideQuotes)
{
    const std::string longRow(300, 'x');
    const std::string beforeCr(64, 'x'); // a first read of a one-byte piece ends at its CR
    const struct {
        std::string text;
        std::size_t pieceBytes;
        std::size_t end; // 0: the text's end
        std::vector<std::string> pieces;
    } cases[] = {
        {"a,b\nc,d\ne,f\n", 1, 0, {"a,b\n", "c,d\n", "e,f\n"}},
        {"a,b\nc,d\ne,f\n", 5, 0, {"a,b\nc,d\n", "e,f\n"}},
        {"\"x\ny\",1\nz\n", 1, 0, {"\"x\ny\",1\n", "z\n"}},
        {"a\n" + longRow + "\nb\n", 1, 0, {"a\n", longRow + "\n", "b\n"}},
        {"\"" + longRow + "\n" + longRow + "\"\nb", 1, 0, {"\"" + longRow + "\n" + longRow + "\"\n", "b"}},
        {beforeCr + "\r\ny\r\n", 1, 0, {beforeCr + "\r\n", "y\r\n"}},
        {"a\nb\nc\n", 100, 4, {"a\nb\n"}},
        {"last row without a line end", 1, 0, {"last row without a line end"}},
    };
    for (const auto& c : cases) {
        for (const TextPieces* pieces : Both(c.text, c.pieceBytes)) {
            const std::size_t end = c.end ? c.end : c.text.size();
            EXPECT_EQ(Pieces(*pieces, 0, end), c.pieces)
                << ::testing::PrintToString(c.text) << (pieces->IsInFile() ? " in a file" : " in memory");
        }
    }
}

// The first line is read on until it ends, however many reads it takes,
// and a CR LF pair across two reads is read whole.
TEST_F(TextPiecesTest, TheFirstLineIsReadWhole)
{
    const struct {
        std::string text;
        std::size_t lineEnd;
        std::string after; // what the text holds past the line's end
    } cases[] = {
        {"no line end", 11, ""},
        {"a,b\r\n1,2\r\n", 3, "\r\n"},
        {std::string(63, 'h') + "\r\n1\r\n", 63, "\r\n"},
        {std::string(127, 'h') + "\r\n1\r\n", 127, "\r\n"},
        {std::string(5000, 'h') + "\n1\n", 5000, "\n"},
        {"\n", 0, "\n"},
    };
    for (const auto& c : cases) {
        for (const TextPieces* pieces : Both(c.text, 1)) {
            ByteBuffer buffer;
            std::string_view text;
            std::size_t lineEnd = 0;
            ASSERT_TRUE(pieces->ReadFirstLine(buffer, text, lineEnd));
            EXPECT_EQ(lineEnd, c.lineEnd) << ::testing::PrintToString(c.text);
            EXPECT_EQ(text.substr(lineEnd, c.after.size()), c.after) << ::testing::PrintToString(c.text);
        }
    }
}

TEST_F(TextPiecesTest, FindsWhereRowsEnd)
{
    const std::string longRow(300, 'x');
    const struct {
        std::string text;
        std::size_t begin;
        std::size_t rows;
        std::size_t end;
    } cases[] = {
        {"h\na\nb\nc\n", 2, 2, 5},
        {"h\na\nb\nc\n", 2, 3, 7},
        {"h\na\nb\nc\n", 2, 9, 8},
        {"h\n\n\na\n\nb\n", 2, 1, 5},
        {"\"a\nb\"\nc\n", 0, 1, 5},
        {longRow + "\n" + longRow + "\nc\n", 0, 2, 601},
    };
    for (const auto& c : cases) {
        for (const TextPieces* pieces : Both(c.text, 1)) {
            std::size_t end = 0;
            ASSERT_TRUE(pieces->FindRowsEnd(c.begin, c.rows, ',', end));
            EXPECT_EQ(end, c.end) << ::testing::PrintToString(c.text) << " rows " << c.rows;
        }
    }
}

TEST_F(TextPiecesTest, FindsRowsAndTextThatIsNotUtf8PastTheFirstPiece)
{
    std::string text = "h\n";
    for (int n = 0; n < 100; ++n) text += "1,2\n";
    for (const TextPieces* pieces : Both(text + "\n\n", 1)) {
        ByteBuffer buffer;
        EXPECT_TRUE(pieces->HasRowFrom(2, buffer));
        EXPECT_FALSE(pieces->HasRowFrom(text.size(), buffer));
        EXPECT_EQ(pieces->FirstInvalidUtf8(2), text.size() + 2);
    }
    for (const TextPieces* pieces : Both(text + "\xff\n", 1)) EXPECT_EQ(pieces->FirstInvalidUtf8(2), text.size());
    // Letters of two, three and four bytes across the ends of the blocks the check reads.
    std::string letters = "h\n";
    for (int n = 0; n < 40; ++n) letters += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80,";
    for (const TextPieces* pieces : Both(letters, 1)) EXPECT_EQ(pieces->FirstInvalidUtf8(2), letters.size());
    for (const TextPieces* pieces : Both(letters + "\xF0\x9F\x98", 1))
        EXPECT_EQ(pieces->FirstInvalidUtf8(2), letters.size());
}

// A file that has become shorter than the text it was said to hold fails every read past its end.
TEST_F(TextPiecesTest, AFileCutShortFailsToRead)
{
    const std::string text = "a\nb\n";
    Both(text, 1);
    TextPieces pieces;
    pieces.SetPieceBytes(1);
    pieces.InFile(m_file, 0, text.size() + 10);
    ByteBuffer buffer;
    std::string_view read;
    std::size_t lineEnd = 0;
    std::size_t end = 0;
    WorkPart part;
    EXPECT_FALSE(pieces.Read(0, 100, buffer, read));
    EXPECT_FALSE(pieces.ReadFirstLine(buffer, read, lineEnd));
    EXPECT_FALSE(pieces.Cut(part, buffer, text.size() + 10));
    EXPECT_FALSE(pieces.FindRowsEnd(0, 5, ',', end));
    EXPECT_FALSE(pieces.HasRowFrom(0, buffer));
}

} // namespace
