#include "csvstore.h"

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
#include <atomic>
#include <memory>
#include <mutex>
#include <new>

namespace {

void OutOfMemoryMessage()
{
    wxLogError("Not enough memory to convert the file.");
}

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

bool CSVStore::LoadCSVFile(wxString path, bool firstLineIsHeader)
{
    Clear();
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

bool CSVStore::ParseCSV(std::string bytes, bool firstLineIsHeader)
{
    Clear();
    m_owned = std::move(bytes);
    m_firstLineIsHeader = firstLineIsHeader;
    if (Load(m_owned)) return true;
    Clear();
    return false;
}

bool CSVStore::LoadFile()
{
    try {
        char first[4] = {};
        const auto start = static_cast<std::size_t>(std::min<std::uint64_t>(m_input.Size(), sizeof first));
        if (!m_input.ReadAt(0, first, start)) return false;
        const ByteOrderMark mark = DetectByteOrderMark(std::string_view(first, start));
        if (mark.encoding == TextEncoding::Utf8) {
            // UTF-8 text stays in the file and is read piece by piece as it
            // is converted; the pieces are checked then, on every thread.
            m_textInFile = true;
            m_textOffset = mark.size;
            m_textSize = static_cast<std::size_t>(m_input.Size() - mark.size);
            std::size_t invalidAt = std::string::npos;
            if (!TakeText(true, invalidAt)) return false;
            if (invalidAt == std::string::npos) {
                m_unchecked = true;
                return Finish();
            }
            if (mark.size != 0) {
                // The mark promises UTF-8; guessing another encoding for the rest would garble it.
                wxLogError("%s", InvalidUtf8Problem(mark.size + invalidAt));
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
        const ByteOrderMark mark = DetectByteOrderMark(bytes);
        std::size_t invalidAt = std::string::npos;
        if (mark.encoding != TextEncoding::Utf8) {
            std::string problem;
            if (!DecodeWideText(bytes, mark, m_decoded, problem)) {
                wxLogError("%s", problem);
                return false;
            }
            DropOwnedBytes();
            return TakeText(m_decoded, false, invalidAt) && Finish();
        }
        if (!TakeText(bytes.substr(mark.size), true, invalidAt)) return false;
        if (invalidAt != std::string::npos) {
            if (mark.size != 0) {
                // The mark promises UTF-8; guessing another encoding for the rest would garble it.
                wxLogError("%s", InvalidUtf8Problem(mark.size + invalidAt));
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
    // Only now: a file that is one huge header line fails without building its names.
    if (m_firstLineIsHeader) {
        std::string_view text;
        std::size_t lineEnd;
        if (!ReadFirstLine(buffer, text, lineEnd)) return false;
        m_header.SetHeaderLine(text.substr(0, lineEnd));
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
    if (!m_header.Empty()) layouts = std::make_unique<MemberLayouts>(m_header, indent, depth + 1);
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
        PieceWriter rows(layouts.get());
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
            PieceWriter(layouts.get()).Write(pieceWriter, part.input);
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
        const bool named = !arrayName.empty();
        if (named) {
            writer.BeginObject();
            writer.Key(arrayName.utf8_string());
        }
        writer.BeginArray();
        const Outcome outcome = WriteRows(writer, named ? 2 : 1, progress);
        if (outcome != Outcome::Written) return outcome;
        writer.EndArray();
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
        if (m_textOffset != 0) {
            // The mark promises UTF-8; guessing another encoding for the rest would garble it.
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
