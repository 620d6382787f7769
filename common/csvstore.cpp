#include "csvstore.h"

#include "bytebuffer.h"
#include "jsonwriter.h"
#include "orderedwork.h"
#include "rowsplitter.h"
#include "rowwriter.h"
#include "textdecode.h"
#include "twxfilecommon.h"
#include "twxjson.h"

#include <wx/filename.h>
#include <wx/log.h>

#include <algorithm>
#include <memory>
#include <new>

namespace {

// How much of the text's start tells what it is: text or not, and its separator.
constexpr std::size_t kStartWindow = std::size_t{1} << 16;

void HoldFailedMessage()
{
    const platform::NativePath folder = platform::HoldingFolder();
    wxLogError("Error - Failed to copy the input into a temporary file in:\n%s", wxString(folder.c_str(), *wxConvFileName));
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
    m_place = TextPlace::Memory;
    m_text = {};
    m_utf8Mark = false;
    m_textOffset = 0;
    m_textSize = 0;
    m_dataStart = 0;
    m_header.Clear();
    m_decoding = Decoding::Utf8;
    m_encodingName.clear();
    m_inputBytes = 0;
    m_loaded = false;
}

bool CSVStore::LoadCSVFile(wxString path, bool firstLineIsHeader, const CsvDialect& dialect)
{
    Clear();
    if (!TakeDialect(dialect)) return false;
    bool loaded = false;
    switch (m_input.Open(platform::NativePath(path.fn_str()))) {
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
        return false;
    case platform::InputFile::Status::CannotOpen:
        tsFileCommon::OpenFailedMessage(path, m_input.Error());
        return false;
    case platform::InputFile::Status::HoldFailed:
        HoldFailedMessage();
        break;
    case platform::InputFile::Status::ReadError:
        // Rows before a read error are not converted: a partial file would pass for the whole.
        break;
    }
    if (loaded) return true;
    tsFileCommon::ReadErrorMessage(path, m_input.Error());
    Clear();
    return false;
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
    wxLogError("Error - Unknown encoding:\n%s", wxString::FromUTF8(dialect.encoding));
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
    NoteUnicode(TextEncoding::Utf8, mark != 0);
    m_place = TextPlace::File;
    m_utf8Mark = mark != 0;
    m_textOffset = mark;
    m_textSize = static_cast<std::size_t>(m_input.Size() - mark);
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
        NoteUnicode(encoding.unicode, false);
        return TakeTextInMemory(bytes) && TakeSingleByteText(encoding.table);
    }
    if (!encoding.IsUtf8()) {
        NoteUnicode(encoding.unicode, true);
        std::string problem;
        if (!DecodeNamed(bytes, encoding, m_decoded, problem)) {
            wxLogError("%s", problem);
            return false;
        }
        DropOwnedBytes();
        return TakeTextInMemory(m_decoded) && Finish();
    }
    const std::size_t mark = Utf8MarkSize(bytes);
    NoteUnicode(TextEncoding::Utf8, mark != 0);
    if (!TakeTextInMemory(bytes.substr(mark))) return false;
    m_utf8Mark = mark != 0;
    m_textOffset = mark;
    const std::size_t invalid = FindInvalidUtf8(m_text.data(), m_text.size());
    return invalid == m_text.size() ? Finish() : TakeTextThatIsNotUtf8(invalid);
}

bool CSVStore::TakeTextThatIsNotUtf8(std::size_t invalidAt)
{
    if (PromisesUtf8()) {
        wxLogError("%s", InvalidUtf8Problem(m_textOffset + invalidAt));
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
    if (m_place == TextPlace::File) return {};
    ByteBuffer decoded;
    return std::string(Utf8Of(m_text.substr(m_dataStart), decoded));
}

bool CSVStore::TakeTextInMemory(std::string_view text)
{
    m_place = TextPlace::Memory;
    m_text = text;
    m_utf8Mark = false;
    m_textOffset = 0;
    m_textSize = text.size();
    std::size_t headerInvalidAt;
    return FindDataStart(headerInvalidAt);
}

void CSVStore::NoteUnicode(TextEncoding encoding, bool marked)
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
    std::string buffer;
    std::string_view text;
    std::size_t lineEnd;
    if (!ReadFirstLine(buffer, text, lineEnd)) return false;
    m_dataStart = NextLineStart(text, lineEnd);
    const std::size_t invalid = FindInvalidUtf8(text.data(), m_dataStart);
    if (invalid != m_dataStart) invalidAt = invalid;
    return true;
}

bool CSVStore::Finish()
{
    std::string buffer;
    if (!HasDataRow(buffer) || !StartsAsText(buffer)) return false;
    m_separator = m_dialect.separator;
    if (m_separator == kDetectSeparator) {
        const std::size_t window = kStartWindow;
        std::string_view text;
        // A byte past the window tells whether the text goes on beyond it.
        if (!ReadText(0, window + 1, buffer, text)) return false;
        ByteBuffer decoded;
        m_separator = DetectSeparator(Utf8Of(text.substr(0, window + 1), decoded));
    }
    // Only now: a file that is one huge header line fails without building its names.
    if (m_firstLineIsHeader) {
        std::string_view text;
        std::size_t lineEnd;
        if (!ReadFirstLine(buffer, text, lineEnd)) return false;
        ByteBuffer decoded;
        m_header.SetHeaderLine(Utf8Of(text.substr(0, lineEnd), decoded), m_separator);
    }
    m_loaded = true;
    return true;
}

bool CSVStore::StartsAsText(std::string& buffer) const
{
    // Text decoded whole (UTF-16, UTF-32) was chosen by its mark or by name.
    if (m_place == TextPlace::Memory && !m_decoded.empty()) return true;
    std::string_view text;
    if (!ReadText(0, kStartWindow, buffer, text)) return false;
    const std::size_t nul = text.substr(0, kStartWindow).find('\0');
    if (nul == std::string_view::npos) return true;
    wxLogError("Binary data (a NUL byte) at byte %llu", static_cast<unsigned long long>(m_textOffset + nul));
    return false;
}

bool CSVStore::HasDataRow(std::string& buffer) const
{
    const std::size_t block = 1 << 16;
    for (std::size_t begin = m_dataStart; begin < m_textSize; begin += block) {
        std::string_view text;
        if (!ReadText(begin, block, buffer, text)) return false;
        if (HasRow(text.substr(0, block), 0)) return true;
    }
    return false;
}

bool CSVStore::ReadText(std::size_t begin, std::size_t size, std::string& buffer, std::string_view& text) const
{
    buffer.clear();
    return ReadOn(begin, size, buffer, text);
}

bool CSVStore::ReadOn(std::size_t begin, std::size_t size, std::string& buffer, std::string_view& text) const
{
    if (m_place == TextPlace::Memory) {
        text = m_text.substr(begin);
        return true;
    }
    const std::size_t held = buffer.size();
    buffer.resize(std::min(size, m_textSize - begin));
    text = buffer;
    return m_input.ReadAt(m_textOffset + begin + held, buffer.data() + held, buffer.size() - held);
}

bool CSVStore::ReadFirstLine(std::string& buffer, std::string_view& text, std::size_t& lineEnd) const
{
    buffer.clear();
    for (std::size_t size = m_pieceBytes / 16 + 64;; size *= 2) {
        if (!ReadOn(0, size, buffer, text)) return false;
        lineEnd = LineEnd(text);
        // A CR at the end of what was read may be the first half of a CR LF pair.
        if (lineEnd + 1 < text.size() || text.size() == m_textSize) return true;
    }
}

bool CSVStore::CutPiece(WorkPart& part, std::string& buffer, std::size_t end) const
{
    // Rows are rarely longer than a sixty-fourth of a piece, so a piece is
    // mostly read at once; a longer row is read on, as far again each time.
    buffer.clear();
    for (std::size_t size = m_pieceBytes + m_pieceBytes / 64 + 64;; size *= 2) {
        std::string_view text;
        if (!ReadOn(part.begin, std::min(size, end - part.begin), buffer, text)) return false;
        text = text.substr(0, end - part.begin);
        const std::size_t pieceEnd = PieceEnd(text, 0, m_pieceBytes);
        // An end at the end of what was read may not be a row's end.
        if (pieceEnd < text.size() || part.begin + text.size() == end) {
            part.input = text.substr(0, pieceEnd);
            part.end = part.begin + pieceEnd;
            return true;
        }
    }
}

bool CSVStore::FindRowsEnd(std::size_t rows, std::size_t& end) const
{
    end = m_textSize;
    if (rows == kAllRows) return true;
    std::string buffer;
    for (std::size_t size = m_pieceBytes / 16 + 64;; size *= 2) {
        std::string_view text;
        if (!ReadOn(m_dataStart, size, buffer, text)) return false;
        const std::size_t rowsEnd = RowsEnd(text, m_separator, rows);
        // Rows that end where what was read ends may go on past it.
        if (rowsEnd < text.size() || m_dataStart + text.size() == m_textSize) {
            end = m_dataStart + rowsEnd;
            return true;
        }
    }
}

std::size_t CSVStore::FirstInvalidUtf8() const
{
    std::string buffer;
    for (WorkPart part{m_dataStart, m_dataStart, {}}; part.begin < m_textSize && CutPiece(part, buffer, m_textSize);
         part.begin = part.end) {
        const std::size_t invalid = FindInvalidUtf8(part.input.data(), part.input.size());
        if (invalid != part.input.size()) return part.begin + invalid;
    }
    return m_textSize;
}

CSVStore::Outcome CSVStore::WriteDocument(JsonWriter& writer, const wxString& arrayName,
                                          const ProgressCallback& progress, std::size_t rowLimit,
                                          RowCount& rows) const
{
    std::size_t end;
    if (!FindRowsEnd(rowLimit, end)) return Outcome::CutFailed;
    // JSON Lines have no enclosing array: each row is a document of its own.
    const bool lines = writer.Indent() == kJsonLines;
    const bool named = !lines && !arrayName.empty();
    if (named) {
        writer.BeginObject();
        writer.Key(arrayName.utf8_string());
    }
    if (!lines) writer.BeginArray();
    // A piece more than twice as long as asked for holds a row longer than a piece.
    const RowPieces pieces{m_dataStart, end,
                           [this, end](WorkPart& part, std::string& buffer) { return CutPiece(part, buffer, end); },
                           m_place == TextPlace::File && !m_singleByte, m_singleByte ? &*m_singleByte : nullptr,
                           2 * m_pieceBytes};
    const RowFormat format{m_header, m_separator, m_shape};
    // The rows' lines are counted on from the header's.
    rows = RowCount();
    rows.lineEnds = m_firstLineIsHeader ? 1 : 0;
    const Outcome outcome = WriteRows(writer, lines ? 0 : named ? 2 : 1, format, pieces,
                                      m_threads != 0 ? m_threads : ConversionThreads(),
                                      [&](std::size_t done) { return !progress || progress(done, m_textSize); }, rows);
    if (outcome != Outcome::Written) return outcome;
    if (!lines) writer.EndArray();
    if (named) writer.EndObject();
    return Outcome::Written;
}

void CSVStore::LogOutcome(Outcome outcome) const
{
    if (outcome == Outcome::OutOfMemory) tsFileCommon::OutOfMemoryMessage();
    if (outcome == Outcome::CutFailed) tsFileCommon::ReadErrorMessage(m_path, m_input.Error());
}

bool CSVStore::WriteJSON(JsonWriter& writer, const wxString& arrayName, const ProgressCallback& progress,
                         RowCount* rows) const
{
    if (!m_loaded) return false;
    Outcome outcome;
    RowCount written;
    try {
        outcome = WriteDocument(writer, arrayName, progress, kAllRows, rows ? *rows : written);
    } catch (const std::bad_alloc&) {
        outcome = Outcome::OutOfMemory;
    }
    LogOutcome(outcome);
    return outcome == Outcome::Written;
}

SaveResult CSVStore::Save(const wxString& path, const wxString& arrayName, int indent, const ProgressCallback& progress,
                          OutputNaming naming, wxString* savedAs, RowCount* rows, bool byteOrderMark)
{
    const auto saveFile = [&](const std::function<bool(JsonWriter&)>& writeDocument) {
        return tsJSON::SaveJSONToFile(writeDocument, wxFileName(path), indent, naming, savedAs, byteOrderMark);
    };
    RowCount written;
    return Publish(saveFile, arrayName, progress, kAllRows, rows ? *rows : written);
}

SaveResult CSVStore::WriteText(std::string& json, const wxString& arrayName, int indent, std::size_t rowLimit)
{
    const auto keepText = [&](const std::function<bool(JsonWriter&)>& writeDocument) {
        try {
            ByteBuffer text;
            JsonWriter writer(text, indent);
            if (!writeDocument(writer)) return false;
            writer.Finish();
            json.assign(text.View());
            return true;
        } catch (const std::bad_alloc&) {
            tsFileCommon::OutOfMemoryMessage();
            return false;
        }
    };
    RowCount written;
    return Publish(keepText, arrayName, {}, rowLimit, written);
}

SaveResult CSVStore::Publish(const Publisher& publish, const wxString& arrayName, const ProgressCallback& progress,
                             std::size_t rowLimit, RowCount& rows)
{
    if (!m_loaded) return SaveResult::InputFailed;
    for (;;) {
        Outcome outcome = Outcome::Written;
        const auto writeDocument = [&](JsonWriter& writer) {
            try {
                outcome = WriteDocument(writer, arrayName, progress, rowLimit, rows);
            } catch (const std::bad_alloc&) {
                outcome = Outcome::OutOfMemory;
            }
            return outcome == Outcome::Written;
        };
        const bool saved = publish(writeDocument);
        LogOutcome(outcome);
        switch (outcome) {
        case Outcome::Written:
            return saved ? SaveResult::Written : SaveResult::OutputFailed;
        case Outcome::Stopped:
            return SaveResult::Stopped;
        case Outcome::CutFailed:
            return SaveResult::InputFailed;
        case Outcome::OutOfMemory:
            return SaveResult::OutputFailed;
        case Outcome::NotUtf8:
            break;
        }
        // The text is not UTF-8 after all: it is converted again from the
        // start, the whole file decoded as that calls for. Where it breaks
        // matters only to the message for a file marked as UTF-8.
        m_loaded = false;
        m_header.Clear();
        bool taken = false;
        try {
            taken = TakeTextThatIsNotUtf8(PromisesUtf8() ? FirstInvalidUtf8() : 0);
        } catch (const std::bad_alloc&) {
            tsFileCommon::OutOfMemoryMessage();
        }
        if (!taken) {
            tsFileCommon::ReadErrorMessage(m_path, m_input.Error());
            return SaveResult::InputFailed;
        }
    }
}

bool CSVStore::SaveAsJSONFile(wxString path, wxString arrayName, int indent, const ProgressCallback& progress,
                              OutputNaming naming, wxString* savedAs)
{
    return Save(path, arrayName, indent, progress, naming, savedAs) == SaveResult::Written;
}
