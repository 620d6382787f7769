// Any bytes through decoding, splitting (with a header line and without)
// and writing, with options that the last byte chooses: the output must be
// JSON that the JSON library reads back (a value a line for JSON Lines), with
// one element per row of the decoded text and one value per field, both
// counted here again by the dialect (rowsplitter.h). The same file cut into
// pieces of a few bytes must give the same output. Single-byte text (the
// fallback for bytes that are not UTF-8, or Windows-1252 when the options
// name it) is decoded piece by piece; it must give what its text decoded
// whole gives as UTF-8.

#include "fuzzcheck.h"

#include "csvstore.h"
#include "jsonsave.h"
#include "jsonwriter.h"
#include "rowsplitter.h"
#include "textdecode.h"

#include <nlohmann/json.hpp>
#include <wx/log.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

class StringSink : public JsonSink {
public:
    bool Write(const char* data, std::size_t size) override
    {
        bytes.append(data, size);
        return true;
    }
    std::string bytes;
};

// The number of fields of each row of `text`.
std::vector<std::size_t> FieldCounts(std::string_view text, char separator)
{
    std::vector<std::size_t> rows;
    std::size_t fields = 1;
    bool inQuotes = false, lineEmpty = true, afterComma = false;
    const auto endRow = [&] {
        // An empty line is no row; a comma at the end of a line starts no field.
        if (!lineEmpty) rows.push_back(afterComma ? fields - 1 : fields);
        fields = 1;
        lineEmpty = true;
        afterComma = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!inQuotes && (c == '\n' || c == '\r')) {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            endRow();
            continue;
        }
        if (c == '"') inQuotes = !inQuotes;
        if (!inQuotes && c == separator) ++fields;
        afterComma = !inQuotes && c == separator;
        lineEmpty = false;
    }
    endRow();
    return rows;
}

struct Options {
    CsvDialect dialect;
    RowShape shape;
    bool lines = false;
};

Options OptionsFrom(std::uint8_t byte)
{
    const char separators[] = {',', ';', '\t', kDetectSeparator};
    const Typing typings[] = {Typing::Standard, Typing::Exact, Typing::Text, Typing::Standard};
    Options options;
    options.dialect.separator = separators[byte & 3];
    options.shape.typing = typings[byte >> 2 & 3];
    options.shape.emptyAsNull = byte & 16;
    options.shape.keepOrder = byte & 32;
    options.lines = byte & 64;
    if (byte & 128) options.dialect.encoding = "windows-1252";
    return options;
}

// Whether `bytes` are read as Windows-1252 text: named so, or neither
// marked nor UTF-8.
bool IsSingleByte(const std::string& bytes, const Options& options)
{
    if (!options.dialect.encoding.empty()) return true;
    return DetectByteOrderMark(bytes).size == 0 && FindInvalidUtf8(bytes.data(), bytes.size()) != bytes.size();
}

// `bytes` decoded whole, a byte at a time.
std::string DecodedWhole(const std::string& bytes)
{
    const SingleByteTable table = Windows1252Table();
    std::string text;
    for (const unsigned char byte : bytes) AppendUtf8(text, table[byte]);
    return text;
}

// The rows of a JSON Lines text, as one array.
nlohmann::json ParsedLines(const std::string& text)
{
    nlohmann::json rows = nlohmann::json::array();
    FUZZ_CHECK(!text.empty() && text.back() == '\n');
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        rows.push_back(nlohmann::json::parse(text.substr(start, end - start), nullptr, false));
        FUZZ_CHECK(!rows.back().is_discarded());
    }
    return rows;
}

std::string Converted(const std::string& bytes, bool header, std::size_t pieceBytes, const Options& options,
                      const wxString& arrayName, int indent)
{
    CSVStore store;
    store.SetPieceBytes(pieceBytes);
    store.SetThreads(1);
    store.SetRowShape(options.shape);
    if (!store.ParseCSV(bytes, header, options.dialect)) return {};
    StringSink sink;
    JsonWriter writer(sink, indent, 4096); // a megabyte a writer would take most of the time
    FUZZ_CHECK(WriteJSON(store, writer, arrayName) && writer.Finish());
    nlohmann::json document;
    if (indent == kJsonLines) {
        document = ParsedLines(sink.bytes);
    } else {
        document = nlohmann::json::parse(sink.bytes, nullptr, false);
        FUZZ_CHECK(!document.is_discarded());
    }
    const nlohmann::json& rows =
        arrayName.empty() || indent == kJsonLines ? document : document.at(arrayName.utf8_string());
    const std::vector<std::size_t> fields = FieldCounts(store.DataRows(), store.Separator().separator);
    FUZZ_CHECK(rows.is_array() && rows.size() == fields.size());
    // Objects when there are column names (a header line may have none): their
    // member names are distinct, so no field is lost.
    const bool objects = !store.Header().Empty();
    for (std::size_t r = 0; r < fields.size(); ++r)
        FUZZ_CHECK((objects ? rows[r].is_object() : rows[r].is_array()) && rows[r].size() == fields[r]);
    return sink.bytes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Failed loads log why; the run needs no messages.
    wxLog::EnableLogging(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t smallPieces = size == 0 ? 1 : 1 + data[0] % 16;
    const Options options = OptionsFrom(size == 0 ? 0 : data[size - 1]);
    for (const bool header : {true, false}) {
        const wxString arrayName = header ? "rows" : "";
        const int indent = options.lines ? kJsonLines : header ? 3 : -1;
        const std::string whole = Converted(bytes, header, std::size_t{1} << 20, options, arrayName, indent);
        FUZZ_CHECK(Converted(bytes, header, smallPieces, options, arrayName, indent) == whole);
        if (IsSingleByte(bytes, options)) {
            Options asUtf8 = options;
            asUtf8.dialect.encoding = "utf-8";
            FUZZ_CHECK(Converted(DecodedWhole(bytes), header, smallPieces, asUtf8, arrayName, indent) == whole);
        }
    }
    return 0;
}
