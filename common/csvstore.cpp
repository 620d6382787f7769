#include "csvstore.h"

#include "fieldwriter.h"
#include "jsonwriter.h"
#include "orderedwork.h"
#include "rowsplitter.h"
#include "textdecode.h"
#include "twxfilecommon.h"
#include "twxjson.h"

#include <wx/filename.h>
#include <wx/log.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>

namespace {

void OutOfMemoryMessage()
{
    wxLogError("Not enough memory to convert the file.");
}

// The size of a UTF-8 byte-order mark at the start of `bytes`, or 0.
std::size_t Utf8MarkSize(std::string_view bytes)
{
    const ByteOrderMark mark = DetectByteOrderMark(bytes);
    return mark.encoding == TextEncoding::Utf8 ? mark.size : 0;
}

// The first eight bytes of a name as one number: they decide most
// comparisons of a wide header without comparing the whole names.
std::uint64_t PrefixKey(std::string_view name)
{
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 8; ++i)
        key = key << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
    return key;
}

// The members of row objects of up to Width() fields: the byte order of
// their names (in which members appear, as in a sorted JSON object), or with
// `keepOrder` the order of the fields, and their keys laid out once. `names`
// must outlive it.
class MemberLayout {
public:
    MemberLayout(const ColumnNames& names, int indent, std::size_t depth, bool keepOrder)
        : m_names(names), m_keys(indent, depth)
    {
        const std::size_t width = names.Size();
        std::vector<std::uint64_t> prefixes(width);
        for (std::size_t i = 0; i < width; ++i) prefixes[i] = PrefixKey(names[i]);
        m_order.resize(width);
        for (std::size_t i = 0; i < width; ++i) m_order[i] = static_cast<std::uint32_t>(i);
        // The names are distinct, so any sort gives the one order.
        if (!keepOrder) {
            std::sort(m_order.begin(), m_order.end(), [&](std::uint32_t a, std::uint32_t b) {
                return prefixes[a] != prefixes[b] ? prefixes[a] < prefixes[b] : names[a] < names[b];
            });
        }
        m_rank.resize(width);
        for (std::size_t i = 0; i < width; ++i) m_rank[m_order[i]] = static_cast<std::uint32_t>(i);
        for (std::size_t i = 0; i < width; ++i) m_keys.Add(names[i]);
    }

    std::size_t Width() const { return m_names.Size(); }
    const ColumnNames& Names() const { return m_names; }
    const MemberKeys& Keys() const { return m_keys; }

    // The positions of a row's `count` fields in the order of their names.
    const std::vector<std::uint32_t>& Order(std::size_t count, std::vector<std::uint32_t>& scratch) const
    {
        if (count == Width()) return m_order;
        scratch.clear();
        if (count < Width() / 16) {
            // A row much shorter than the widest one sorts its own few positions.
            for (std::uint32_t f = 0; f < count; ++f) scratch.push_back(f);
            std::sort(scratch.begin(), scratch.end(), [&](std::uint32_t a, std::uint32_t b) { return m_rank[a] < m_rank[b]; });
        } else {
            for (std::uint32_t f : m_order)
                if (f < count) scratch.push_back(f);
        }
        return scratch;
    }

private:
    const ColumnNames& m_names;
    std::vector<std::uint32_t> m_order;
    std::vector<std::uint32_t> m_rank;
    MemberKeys m_keys;
};

// The layouts of one conversion, shared by its threads: the header's, and
// for rows wider than the header, wider ones that name the extra fields by
// position. Each is at least twice as wide as the one before, so ever wider
// rows stay cheap, and none is made twice.
class MemberLayouts {
public:
    MemberLayouts(const ColumnNames& header, int indent, std::size_t depth, bool keepOrder)
        : m_indent(indent), m_depth(depth), m_keepOrder(keepOrder)
    {
        m_layouts.push_back(std::make_unique<MemberLayout>(header, indent, depth, keepOrder));
        m_header = m_layouts.front().get();
    }

    // Without the lock: AtLeast may be moving the list of layouts meanwhile,
    // but never a layout itself.
    const MemberLayout& Header() const { return *m_header; }

    const MemberLayout& AtLeast(std::size_t width)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const MemberLayout& widest = *m_layouts.back();
        if (widest.Width() >= width) return widest;
        m_names.push_back(std::make_unique<ColumnNames>(widest.Names().WidenedTo(std::max(width, 2 * widest.Width()))));
        m_layouts.push_back(std::make_unique<MemberLayout>(*m_names.back(), m_indent, m_depth, m_keepOrder));
        return *m_layouts.back();
    }

private:
    const int m_indent;
    const std::size_t m_depth;
    const bool m_keepOrder;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<ColumnNames>> m_names;
    std::vector<std::unique_ptr<MemberLayout>> m_layouts;
    const MemberLayout* m_header;
};

class PieceWriter {
public:
    // `layouts` null: rows as arrays.
    PieceWriter(MemberLayouts* layouts, char separator, const RowShape& shape)
        : m_layouts(layouts), m_layout(layouts ? &layouts->Header() : nullptr), m_separator(separator),
          m_write(Chosen(shape))
    {
    }

    void Write(JsonWriter& writer, std::string_view piece) { (this->*m_write)(writer, piece); }

private:
    using WriteFunction = void (PieceWriter::*)(JsonWriter&, std::string_view);

    template <Typing typing>
    static WriteFunction ChosenFor(bool emptyAsNull)
    {
        return emptyAsNull ? &PieceWriter::WriteAs<typing, true> : &PieceWriter::WriteAs<typing, false>;
    }

    static WriteFunction Chosen(const RowShape& shape)
    {
        switch (shape.typing) {
        case Typing::Exact:
            return ChosenFor<Typing::Exact>(shape.emptyAsNull);
        case Typing::Text:
            return ChosenFor<Typing::Text>(shape.emptyAsNull);
        case Typing::Standard:
            break;
        }
        return ChosenFor<Typing::Standard>(shape.emptyAsNull);
    }

    template <Typing typing, bool emptyAsNull>
    void WriteAs(JsonWriter& writer, std::string_view piece)
    {
        RowSplitter rows(piece, m_separator);
        while (rows.Next(m_row)) {
            const std::size_t count = m_row.FieldCount();
            if (!m_layout) {
                writer.BeginArray();
                for (std::size_t f = 0; f < count; ++f)
                    WriteField<typing, emptyAsNull>(writer, m_row.Field(f), IsOpenAtEnd(f));
                writer.EndArray();
                continue;
            }
            if (count > m_layout->Width()) m_layout = &m_layouts->AtLeast(count);
            writer.BeginObject();
            for (const std::uint32_t f : m_layout->Order(count, m_order)) {
                writer.MemberKey(m_layout->Keys(), f);
                WriteField<typing, emptyAsNull>(writer, m_row.Field(f), IsOpenAtEnd(f));
            }
            writer.EndObject();
        }
    }

    bool IsOpenAtEnd(std::size_t field) const { return m_row.openAtEnd && field + 1 == m_row.FieldCount(); }

    MemberLayouts* m_layouts;
    const MemberLayout* m_layout;
    char m_separator;
    WriteFunction m_write;
    CsvRow m_row;
    std::vector<std::uint32_t> m_order;
};

} // namespace

void CSVStore::Clear()
{
    m_input.Close();
    m_path.clear();
    m_owned.clear();
    m_owned.shrink_to_fit();
    m_decoded.clear();
    m_decoded.shrink_to_fit();
    m_text = {};
    m_textInFile = false;
    m_textOffset = 0;
    m_textSize = 0;
    m_unchecked = false;
    m_dataStart = 0;
    m_header.Clear();
    m_loaded = false;
    m_inputFailed = false;
}

bool CSVStore::LoadCSVFile(wxString path, bool firstLineIsHeader, const CsvDialect& dialect)
{
    Clear();
    if (!TakeDialect(dialect)) return false;
    switch (m_input.Open(platform::NativePath(path.fn_str()))) {
    case platform::InputFile::Status::Opened:
        break;
    case platform::InputFile::Status::NotFound:
        tsFileCommon::FileNotFoundMessage(path);
        return false;
    case platform::InputFile::Status::CannotOpen:
        tsFileCommon::OpenFailedMessage(path);
        return false;
    case platform::InputFile::Status::OutOfMemory:
        OutOfMemoryMessage();
        wxLogError("Error Reading CSV File:\n%s", path);
        return false;
    case platform::InputFile::Status::ReadError:
        // Rows before a read error are not converted: a partial file would pass for the whole.
        wxLogError("Error Reading CSV File:\n%s", path);
        return false;
    }
    m_path = path;
    m_firstLineIsHeader = firstLineIsHeader;
    if (m_input.IsRegular() ? LoadFile() : Load(m_input.Held())) return true;
    wxLogError("Error Reading CSV File:\n%s", path);
    Clear();
    return false;
}

bool CSVStore::ParseCSV(std::string bytes, bool firstLineIsHeader, const CsvDialect& dialect)
{
    Clear();
    if (!TakeDialect(dialect)) return false;
    m_owned = std::move(bytes);
    m_firstLineIsHeader = firstLineIsHeader;
    if (Load(m_owned)) return true;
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
    try {
        char first[4] = {};
        const auto start = static_cast<std::size_t>(std::min<std::uint64_t>(m_input.Size(), sizeof first));
        if (!m_input.ReadAt(0, first, start)) return false;
        const std::string_view firstBytes(first, start);
        if (EncodingOf(firstBytes).IsUtf8()) {
            // UTF-8 text stays in the file and is read piece by piece as it
            // is converted; the pieces are checked then, on every thread.
            const std::size_t mark = Utf8MarkSize(firstBytes);
            m_textInFile = true;
            m_textOffset = mark;
            m_textSize = static_cast<std::size_t>(m_input.Size() - mark);
            std::size_t invalidAt = std::string::npos;
            if (!TakeText(true, invalidAt)) return false;
            if (invalidAt == std::string::npos) {
                m_unchecked = true;
                return Finish();
            }
            if (PromisesUtf8(mark)) {
                wxLogError("%s", InvalidUtf8Problem(mark + invalidAt));
                return false;
            }
        }
        return LoadWholeFile();
    } catch (const std::bad_alloc&) {
        OutOfMemoryMessage();
        return false;
    }
}

bool CSVStore::LoadWholeFile()
{
    m_owned.resize(static_cast<std::size_t>(m_input.Size()));
    return m_input.ReadAt(0, m_owned.data(), m_owned.size()) && Load(m_owned);
}

bool CSVStore::Load(std::string_view bytes)
{
    try {
        const NamedEncoding encoding = EncodingOf(bytes);
        std::size_t invalidAt = std::string::npos;
        if (!encoding.IsUtf8()) {
            std::string problem;
            if (!DecodeNamed(bytes, encoding, m_decoded, problem)) {
                wxLogError("%s", problem);
                return false;
            }
            DropOwnedBytes();
            return TakeText(m_decoded, false, invalidAt) && Finish();
        }
        const std::size_t mark = Utf8MarkSize(bytes);
        if (!TakeText(bytes.substr(mark), true, invalidAt)) return false;
        if (invalidAt != std::string::npos) {
            if (PromisesUtf8(mark)) {
                wxLogError("%s", InvalidUtf8Problem(mark + invalidAt));
                return false;
            }
            DecodeSingleByte(bytes, m_decoded);
            DropOwnedBytes();
            if (!TakeText(m_decoded, false, invalidAt)) return false;
        }
        return Finish();
    } catch (const std::bad_alloc&) {
        OutOfMemoryMessage();
        return false;
    }
}

void CSVStore::DropOwnedBytes()
{
    m_owned.clear();
    m_owned.shrink_to_fit();
}

bool CSVStore::TakeText(std::string_view text, bool validate, std::size_t& invalidAt)
{
    m_text = text;
    m_textInFile = false;
    m_textOffset = 0;
    m_textSize = text.size();
    m_unchecked = false;
    if (!TakeText(validate, invalidAt)) return false;
    if (validate && invalidAt == std::string::npos) {
        const std::size_t invalid = FindInvalidUtf8(text.data() + m_dataStart, text.size() - m_dataStart);
        if (invalid != text.size() - m_dataStart) invalidAt = m_dataStart + invalid;
    }
    return true;
}

bool CSVStore::TakeText(bool validateHeader, std::size_t& invalidAt)
{
    m_dataStart = 0;
    if (!m_firstLineIsHeader) return true;
    std::string buffer;
    std::string_view text;
    std::size_t lineEnd;
    if (!ReadFirstLine(buffer, text, lineEnd)) return false;
    m_dataStart = NextLineStart(text, lineEnd);
    if (validateHeader) {
        const std::size_t invalid = FindInvalidUtf8(text.data(), m_dataStart);
        if (invalid != m_dataStart) invalidAt = invalid;
    }
    return true;
}

bool CSVStore::Finish()
{
    std::string buffer;
    if (!HasDataRow(buffer)) return false;
    m_separator = m_dialect.separator;
    if (m_separator == kDetectSeparator) {
        const std::size_t window = std::size_t{1} << 16;
        std::string_view text;
        // A byte past the window tells whether the text goes on beyond it.
        if (!ReadText(0, window + 1, buffer, text)) return false;
        m_separator = DetectSeparator(text);
    }
    // Only now: a file that is one huge header line fails without building its names.
    if (m_firstLineIsHeader) {
        std::string_view text;
        std::size_t lineEnd;
        if (!ReadFirstLine(buffer, text, lineEnd)) return false;
        m_header.SetHeaderLine(text.substr(0, lineEnd), m_separator);
    }
    m_loaded = true;
    return true;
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
    if (!m_textInFile) {
        text = m_text.substr(begin);
        return true;
    }
    buffer.resize(std::min(size, m_textSize - begin));
    text = buffer;
    return m_input.ReadAt(m_textOffset + begin, buffer.data(), buffer.size());
}

bool CSVStore::ReadFirstLine(std::string& buffer, std::string_view& text, std::size_t& lineEnd) const
{
    for (std::size_t size = m_pieceBytes / 16 + 64;; size *= 2) {
        if (!ReadText(0, size, buffer, text)) return false;
        lineEnd = LineEnd(text);
        // A CR at the end of what was read may be the first half of a CR LF pair.
        if (lineEnd + 1 < text.size() || text.size() == m_textSize) return true;
    }
}

bool CSVStore::CutPiece(std::size_t begin, std::string& buffer, std::string_view& piece) const
{
    // Rows are rarely longer than a sixty-fourth of a piece, so a piece is
    // mostly read at once.
    for (std::size_t size = m_pieceBytes + m_pieceBytes / 64 + 64;; size *= 2) {
        std::string_view text;
        if (!ReadText(begin, size, buffer, text)) return false;
        const std::size_t end = PieceEnd(text, 0, m_pieceBytes);
        // An end at the end of what was read may not be a row's end.
        if (end < text.size() || begin + text.size() == m_textSize) {
            piece = text.substr(0, end);
            return true;
        }
    }
}

std::size_t CSVStore::FirstInvalidUtf8() const
{
    std::string buffer;
    std::string_view piece;
    for (std::size_t begin = m_dataStart; begin < m_textSize && CutPiece(begin, buffer, piece); begin += piece.size()) {
        const std::size_t invalid = FindInvalidUtf8(piece.data(), piece.size());
        if (invalid != piece.size()) return begin + invalid;
    }
    return m_textSize;
}

CSVStore::Outcome CSVStore::WriteRows(JsonWriter& writer, std::size_t depth, const ProgressCallback& progress) const
{
    const int indent = writer.Indent();
    std::unique_ptr<MemberLayouts> layouts;
    if (!m_header.Empty()) layouts = std::make_unique<MemberLayouts>(m_header, indent, depth + 1, m_shape.keepOrder);
    const unsigned threads = m_threads != 0 ? m_threads : ConversionThreads();
    std::atomic<bool> readFailed{false};
    const auto cut = [&](WorkPart& part, std::string& buffer) {
        if (!CutPiece(part.begin, buffer, part.input)) {
            readFailed = true;
            return false;
        }
        part.end = part.begin + part.input.size();
        return true;
    };
    const auto isUtf8 = [&](std::string_view piece) {
        return !m_unchecked || FindInvalidUtf8(piece.data(), piece.size()) == piece.size();
    };
    // A failed write ends the work early; the writer keeps the failure for the caller to report.
    const auto goOn = [&](std::size_t done) {
        return !writer.Failed() && (!progress || progress(done, m_textSize));
    };
    const auto readError = [&] {
        wxLogError("Error Reading CSV File:\n%s", m_path);
        return Outcome::ReadFailed;
    };

    if (threads <= 1) {
        // On the calling thread the rows go straight into the document.
        PieceWriter rows(layouts.get(), m_separator, m_shape);
        std::string buffer;
        for (WorkPart part{m_dataStart, m_dataStart, {}}; part.begin < m_textSize; part.begin = part.end) {
            if (!cut(part, buffer)) return readError();
            if (!isUtf8(part.input)) return Outcome::NotUtf8;
            rows.Write(writer, part.input);
            if (!goOn(part.end)) return writer.Failed() ? Outcome::Written : Outcome::Failed;
        }
        return Outcome::Written;
    }
    const OrderedWorkResult result = RunInOrder(
        m_dataStart, m_textSize, threads, cut,
        [&](const WorkPart& part, ByteBuffer& laidOut) {
            if (!isUtf8(part.input)) return false;
            JsonWriter pieceWriter(laidOut, indent);
            pieceWriter.ContinueInside(depth);
            PieceWriter(layouts.get(), m_separator, m_shape).Write(pieceWriter, part.input);
            pieceWriter.Finish();
            return true;
        },
        [&](const WorkPart&, const ByteBuffer& laidOut) { writer.AppendElements(laidOut.View()); }, goOn);
    switch (result) {
    case OrderedWorkResult::Done:
        return Outcome::Written;
    case OrderedWorkResult::Stopped:
        return writer.Failed() ? Outcome::Written : Outcome::Failed;
    case OrderedWorkResult::Failed:
        return readFailed ? readError() : Outcome::NotUtf8;
    case OrderedWorkResult::OutOfMemory:
        OutOfMemoryMessage();
        return Outcome::Failed;
    }
    return Outcome::Failed;
}

bool CSVStore::WriteJSON(JsonWriter& writer, const wxString& arrayName, const ProgressCallback& progress) const
{
    return WriteDocument(writer, arrayName, progress) == Outcome::Written;
}

CSVStore::Outcome CSVStore::WriteDocument(JsonWriter& writer, const wxString& arrayName,
                                          const ProgressCallback& progress) const
{
    if (!m_loaded) return Outcome::Failed;
    try {
        // JSON Lines have no enclosing array: each row is a document of its own.
        const bool lines = writer.Indent() == kJsonLines;
        const bool named = !lines && !arrayName.empty();
        if (named) {
            writer.BeginObject();
            writer.Key(arrayName.utf8_string());
        }
        if (!lines) writer.BeginArray();
        const Outcome outcome = WriteRows(writer, lines ? 0 : named ? 2 : 1, progress);
        if (outcome != Outcome::Written) return outcome;
        if (!lines) writer.EndArray();
        if (named) writer.EndObject();
        return Outcome::Written;
    } catch (const std::bad_alloc&) {
        OutOfMemoryMessage();
        return Outcome::Failed;
    }
}

bool CSVStore::SaveAsJSONFile(wxString path, wxString arrayName, int indent, const ProgressCallback& progress,
                              OutputNaming naming, wxString* savedAs)
{
    m_inputFailed = false;
    for (;;) {
        Outcome outcome = Outcome::Failed;
        const bool saved = m_loaded && tsJSON::SaveJSONToFile(
                                           [&](JsonWriter& writer) {
                                               outcome = WriteDocument(writer, arrayName, progress);
                                               return outcome == Outcome::Written;
                                           },
                                           wxFileName(path), indent, naming, savedAs);
        if (outcome == Outcome::ReadFailed) m_inputFailed = true;
        if (outcome != Outcome::NotUtf8) return saved;
        // The text is not UTF-8 after all: it is converted again from the
        // start, the whole file decoded as that calls for.
        if (!TakeTextThatIsNotUtf8()) {
            m_inputFailed = true;
            return false;
        }
    }
}

bool CSVStore::TakeTextThatIsNotUtf8()
{
    try {
        if (PromisesUtf8(static_cast<std::size_t>(m_textOffset))) {
            wxLogError("%s", InvalidUtf8Problem(m_textOffset + FirstInvalidUtf8()));
        } else {
            m_loaded = false;
            m_header.Clear();
            if (LoadWholeFile()) return true;
        }
    } catch (const std::bad_alloc&) {
        OutOfMemoryMessage();
    }
    wxLogError("Error Reading CSV File:\n%s", m_path);
    m_loaded = false;
    return false;
}
