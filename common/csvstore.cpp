#include "csvstore.h"

#include "bytebuffer.h"
#include "orderedwork.h"
#include "rowsplitter.h"
#include "rowwriter.h"
#include "textdecode.h"
#include "twxfilecommon.h"

#include <wx/log.h>

#include <algorithm>
#include <new>

namespace {

// How much of the text's start tells what it is: text or not, and its separator.
constexpr std::size_t kStartWindow = std::size_t{1} << 16;

void HoldFailedMessage(platform::SystemError error)
{
    const platform::NativePath folder = platform::HoldingFolder();
    wxLogError("Error - Failed to copy the input into a temporary file in:\n%s%s",
               tsFileCommon::Shown(wxString(folder.c_str(), *wxConvFileName)), tsFileCommon::ReasonLine(error));
}

// Whether the start of `text`, which stands at `offset` in the input, holds
// no NUL byte, which no text but UTF-16 and UTF-32 has; when it does, that is logged.
bool HasNoBinaryData(std::string_view text, std::uint64_t offset)
{
    const std::size_t nul = text.substr(0, kStartWindow).find('\0');
    if (nul == std::string_view::npos) return true;
    wxLogError("Binary data (a NUL byte) at byte %llu", static_cast<unsigned long long>(offset + nul));
    return false;
}

// The size of a UTF-8 byte-order mark at the start of `bytes`, or 0.
std::size_t Utf8MarkSize(std::string_view bytes)
{
    const ByteOrderMark mark = DetectByteOrderMark(bytes);
    return mark.encoding == TextEncoding::Utf8 ? mark.size : 0;
}

} // namespace

void CSVStore::Clear()
{
    m_input.Close();
    m_path.clear();
    DropOwnedBytes();
    std::string().swap(m_decoded);
    m_singleByte.reset();
    m_pieces.InMemory({});
    m_utf8Mark = false;
    m_dataStart = 0;
    m_header.Clear();
    m_decoding = Decoding::Utf8;
    m_encodingName.clear();
    m_inputBytes = 0;
    m_loaded = false;
}

LoadResult CSVStore::LoadCSVFile(wxString path, bool firstLineIsHeader, const CsvDialect& dialect,
                                 const ProgressCallback& progress)
{
    Clear();
    if (!TakeDialect(dialect)) return LoadResult::Failed;
    platform::InputFile::KeepGoing keepGoing;
    if (progress) keepGoing = [&progress] { return progress(0, 0); };
    // A stream's start is looked at as it is copied, so that one that is not
    // text is refused before it is copied whole (or, endless, fills the folder).
    const auto screen = [this](std::string_view start) { return IsTextStart(start); };
    bool loaded = false;
    switch (m_input.Open(platform::NativePath(path.fn_str()), keepGoing, screen)) {
    case platform::InputFile::Status::Opened:
        m_path = path;
        m_firstLineIsHeader = firstLineIsHeader;
        m_inputBytes = m_input.Size();
        try {
            loaded = LoadFile();
        } catch (const std::bad_alloc&) {
            tsFileCommon::OutOfMemoryMessage();
        }
        break;
    case platform::InputFile::Status::NotFound:
        tsFileCommon::FileNotFoundMessage(path);
        return LoadResult::Failed;
    case platform::InputFile::Status::CannotOpen:
        tsFileCommon::OpenFailedMessage(path, m_input.Error());
        return LoadResult::Failed;
    case platform::InputFile::Status::HoldFailed:
        HoldFailedMessage(m_input.Error());
        Clear();
        return LoadResult::Failed;
    case platform::InputFile::Status::Refused:
    case platform::InputFile::Status::ReadError:
        // Rows before a read error are not converted: a partial file would pass for the whole.
        break;
    case platform::InputFile::Status::Stopped:
        return LoadResult::Stopped;
    }
    if (loaded) return LoadResult::Loaded;
    tsFileCommon::ReadErrorMessage(path, m_input.Error());
    Clear();
    return LoadResult::Failed;
}

bool CSVStore::ParseCSV(std::string bytes, bool firstLineIsHeader, const CsvDialect& dialect)
{
    Clear();
    if (!TakeDialect(dialect)) return false;
    m_owned = std::move(bytes);
    m_firstLineIsHeader = firstLineIsHeader;
    m_inputBytes = m_owned.size();
    try {
        if (LoadBytes(m_owned)) return true;
    } catch (const std::bad_alloc&) {
        tsFileCommon::OutOfMemoryMessage();
    }
    Clear();
    return false;
}

bool CSVStore::TakeDialect(const CsvDialect& dialect)
{
    m_dialect = dialect;
    if (!Forced() || FindEncoding(dialect.encoding, m_encoding)) return true;
    wxLogError("Error - Unknown encoding:\n%s", tsFileCommon::Shown(wxString::FromUTF8(dialect.encoding)));
    return false;
}

NamedEncoding CSVStore::EncodingOf(std::string_view bytes) const
{
    if (Forced()) return m_encoding;
    NamedEncoding marked;
    marked.unicode = DetectByteOrderMark(bytes).encoding;
    return marked;
}

bool CSVStore::LoadFile()
{
    char first[4] = {};
    const auto start = static_cast<std::size_t>(std::min<std::uint64_t>(m_input.Size(), sizeof first));
    if (!m_input.ReadAt(0, first, start)) return false;
    const std::string_view firstBytes(first, start);
    const NamedEncoding encoding = EncodingOf(firstBytes);
    const bool singleByte = encoding.kind == NamedEncoding::Kind::SingleByte;
    if (!encoding.IsUtf8() && !singleByte) return LoadWholeFile();
    // UTF-8 and single-byte text stay in the file and are read piece by
    // piece as they are converted; the pieces are checked or decoded then,
    // on every thread.
    const std::size_t mark = singleByte ? 0 : Utf8MarkSize(firstBytes);
    NoteDecoding(TextEncoding::Utf8, mark != 0);
    m_pieces.InFile(m_input, mark, static_cast<std::size_t>(m_input.Size() - mark));
    m_utf8Mark = mark != 0;
    std::size_t invalidAt = std::string::npos;
    if (!FindDataStart(invalidAt)) return false;
    if (singleByte) return TakeSingleByteText(encoding.table);
    return invalidAt == std::string::npos ? Finish() : TakeTextThatIsNotUtf8(invalidAt);
}

bool CSVStore::LoadWholeFile()
{
    m_owned.resize(static_cast<std::size_t>(m_input.Size()));
    return m_input.ReadAt(0, m_owned.data(), m_owned.size()) && LoadBytes(m_owned);
}

bool CSVStore::LoadBytes(std::string_view bytes)
{
    const NamedEncoding encoding = EncodingOf(bytes);
    if (encoding.kind == NamedEncoding::Kind::SingleByte) {
        NoteDecoding(encoding.unicode, false);
        return TakeTextInMemory(bytes) && TakeSingleByteText(encoding.table);
    }
    if (!encoding.IsUtf8()) {
        NoteDecoding(encoding.unicode, true);
        std::string problem;
        if (!DecodeNamed(bytes, encoding, m_decoded, problem)) {
            wxLogError("%s", problem);
            return false;
        }
        DropOwnedBytes();
        return TakeTextInMemory(m_decoded) && Finish();
    }
    const std::size_t mark = Utf8MarkSize(bytes);
    NoteDecoding(TextEncoding::Utf8, mark != 0);
    const std::string_view text = bytes.substr(mark);
    if (!TakeTextInMemory(text, mark)) return false;
    m_utf8Mark = mark != 0;
    const std::size_t invalid = FindInvalidUtf8(text.data(), text.size());
    return invalid == text.size() ? Finish() : TakeTextThatIsNotUtf8(invalid);
}

bool CSVStore::TakeTextThatIsNotUtf8(std::size_t invalidAt)
{
    if (PromisesUtf8()) {
        wxLogError("%s", InvalidUtf8Problem(m_pieces.Offset() + invalidAt));
        return false;
    }
    // Without a mark, every byte of the file is one single-byte character.
    m_decoding = Decoding::Fallback;
    m_encodingName = SingleByteFallbackName();
    return TakeSingleByteText(SingleByteFallback());
}

bool CSVStore::TakeSingleByteText(const SingleByteTable& table)
{
    m_singleByte.emplace(table);
    return Finish();
}

std::string_view CSVStore::Utf8Of(std::string_view text, ByteBuffer& decoded) const
{
    return m_singleByte ? m_singleByte->Decode(text, decoded) : text;
}

std::string CSVStore::DataRows() const
{
    if (m_pieces.IsInFile()) return {};
    ByteBuffer buffer;
    std::string_view text;
    m_pieces.Read(m_dataStart, m_pieces.Size(), buffer, text);
    ByteBuffer decoded;
    return std::string(Utf8Of(text, decoded));
}

bool CSVStore::TakeTextInMemory(std::string_view text, std::uint64_t offset)
{
    m_pieces.InMemory(text, offset);
    m_utf8Mark = false;
    std::size_t headerInvalidAt;
    return FindDataStart(headerInvalidAt);
}

void CSVStore::NoteDecoding(TextEncoding encoding, bool marked)
{
    if (Forced()) {
        m_decoding = Decoding::Named;
        m_encodingName = m_dialect.encoding;
        return;
    }
    m_decoding = marked ? Decoding::Mark : Decoding::Utf8;
    m_encodingName = ::EncodingName(encoding);
}

void CSVStore::DropOwnedBytes()
{
    std::string().swap(m_owned);
}

bool CSVStore::FindDataStart(std::size_t& invalidAt)
{
    m_dataStart = 0;
    invalidAt = std::string::npos;
    if (!m_firstLineIsHeader) return true;
    ByteBuffer buffer;
    std::string_view text;
    std::size_t lineEnd;
    if (!m_pieces.ReadFirstLine(buffer, text, lineEnd)) return false;
    m_dataStart = NextLineStart(text, lineEnd);
    const std::size_t invalid = FindInvalidUtf8(text.data(), m_dataStart);
    if (invalid != m_dataStart) invalidAt = invalid;
    return true;
}

bool CSVStore::Finish()
{
    ByteBuffer buffer;
    if (!m_pieces.HasRowFrom(m_dataStart, buffer) || !StartsAsText(buffer)) return false;
    m_separator = {m_dialect.separator, SeparatorChoice::How::Asked};
    if (m_dialect.separator == kDetectSeparator) {
        const std::size_t window = kStartWindow;
        std::string_view text;
        // A byte past the window tells whether the text goes on beyond it.
        if (!m_pieces.Read(0, window + 1, buffer, text)) return false;
        ByteBuffer decoded;
        m_separator = DetectSeparator(Utf8Of(text.substr(0, window + 1), decoded), m_firstLineIsHeader);
    }
    // Only now: a file that is one huge header line fails without building its names.
    if (m_firstLineIsHeader) {
        std::string_view text;
        std::size_t lineEnd;
        if (!m_pieces.ReadFirstLine(buffer, text, lineEnd)) return false;
        ByteBuffer decoded;
        m_header.SetHeaderLine(Utf8Of(text.substr(0, lineEnd), decoded), m_separator.separator);
    }
    m_loaded = true;
    return true;
}

bool CSVStore::StartsAsText(ByteBuffer& buffer) const
{
    // Text decoded whole (UTF-16, UTF-32) was chosen by its mark or by name.
    if (!m_pieces.IsInFile() && !m_decoded.empty()) return true;
    std::string_view text;
    if (!m_pieces.Read(0, kStartWindow, buffer, text)) return false;
    return HasNoBinaryData(text, m_pieces.Offset());
}

bool CSVStore::IsTextStart(std::string_view start) const
{
    const NamedEncoding encoding = EncodingOf(start);
    if (encoding.kind == NamedEncoding::Kind::SingleByte) return HasNoBinaryData(start, 0);
    if (!encoding.IsUtf8()) return true;
    const std::size_t mark = Utf8MarkSize(start);
    return HasNoBinaryData(start.substr(mark), mark);
}

std::optional<StoredRows> CSVStore::RowsToSave(std::size_t rowLimit) const
{
    std::size_t end = m_pieces.Size();
    if (rowLimit != kAllRows && !m_pieces.FindRowsEnd(m_dataStart, rowLimit, m_separator.separator, end))
        return std::nullopt;
    // A piece more than eight times as long as asked for (2 MB) holds a row
    // much longer than a piece: laid out on a worker it would take as much
    // room again on each.
    const RowPieces pieces{m_dataStart, end,
                           [this, end](WorkPart& part, ByteBuffer& buffer) { return m_pieces.Cut(part, buffer, end); },
                           m_pieces.IsInFile() && !m_singleByte, m_singleByte ? &*m_singleByte : nullptr,
                           8 * m_pieces.PieceBytes()};
    // Rows that make one piece are made on the calling thread, straight into
    // the document: no worker thread pays for its start.
    const bool onePiece = end - m_dataStart <= m_pieces.PieceBytes();
    return StoredRows{pieces, RowFormat{m_header, m_separator.separator, m_shape}, m_firstLineIsHeader ? 1u : 0u,
                      onePiece ? 1u : m_threads != 0 ? m_threads : ConversionThreads()};
}

LoadResult CSVStore::SettleEncoding(const ProgressCallback& progress)
{
    // Only UTF-8 text left in the file is unchecked past its header line.
    if (!m_loaded || !m_pieces.IsInFile() || m_singleByte) return m_loaded ? LoadResult::Loaded : LoadResult::Failed;
    const std::uint64_t total = m_pieces.Size();
    const auto keepGoing = [&](std::size_t done) { return !progress || progress(done, total); };
    std::size_t invalidAt = 0;
    switch (m_pieces.CheckUtf8(m_dataStart, invalidAt, keepGoing)) {
    case TextPieces::Utf8Check::Valid:
        return LoadResult::Loaded;
    case TextPieces::Utf8Check::Stopped:
        return LoadResult::Stopped;
    case TextPieces::Utf8Check::ReadFailed:
        ReadErrorMessage();
        Clear();
        return LoadResult::Failed;
    case TextPieces::Utf8Check::Invalid:
        break;
    }
    return RetakeTextThatIsNotUtf8() ? LoadResult::Loaded : LoadResult::Failed;
}

bool CSVStore::RetakeTextThatIsNotUtf8()
{
    // Where the text breaks matters only to the message for text promised to be UTF-8.
    m_loaded = false;
    m_header.Clear();
    bool taken = false;
    try {
        taken = TakeTextThatIsNotUtf8(PromisesUtf8() ? m_pieces.FirstInvalidUtf8(m_dataStart) : 0);
    } catch (const std::bad_alloc&) {
        tsFileCommon::OutOfMemoryMessage();
    }
    if (!taken) ReadErrorMessage();
    return taken;
}

void CSVStore::ReadErrorMessage() const
{
    tsFileCommon::ReadErrorMessage(m_path, m_input.Error());
}
