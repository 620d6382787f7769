// Any bytes through decoding, splitting (with a header line and without)
// and writing: the output must be JSON that the JSON library reads back, with
// one element per row of the decoded text and one value per field, both
// counted here again by the dialect (rowsplitter.h). The same file cut into
// pieces of a few bytes must give the same output.

#include "fuzzcheck.h"

#include "csvstore.h"
#include "jsonwriter.h"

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
std::vector<std::size_t> FieldCounts(std::string_view text)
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
        if (!inQuotes && c == ',') ++fields;
        afterComma = !inQuotes && c == ',';
        lineEmpty = false;
    }
    endRow();
    return rows;
}

std::string Converted(const std::string& bytes, bool header, std::size_t pieceBytes, const wxString& arrayName,
                      int indent)
{
    CSVStore store;
    store.SetPieceBytes(pieceBytes);
    store.SetThreads(1);
    if (!store.ParseCSV(bytes, header)) return {};
    StringSink sink;
    JsonWriter writer(sink, indent, 4096); // a megabyte a writer would take most of the time
    FUZZ_CHECK(store.WriteJSON(writer, arrayName) && writer.Finish());
    const nlohmann::json document = nlohmann::json::parse(sink.bytes, nullptr, false);
    FUZZ_CHECK(!document.is_discarded());
    const nlohmann::json& rows = arrayName.empty() ? document : document.at(arrayName.utf8_string());
    const std::vector<std::size_t> fields = FieldCounts(store.DataRows());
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
    for (const bool header : {true, false}) {
        const wxString arrayName = header ? "rows" : "";
        const int indent = header ? 3 : -1;
        const std::string whole = Converted(bytes, header, std::size_t{1} << 20, arrayName, indent);
        FUZZ_CHECK(Converted(bytes, header, smallPieces, arrayName, indent) == whole);
    }
    return 0;
}
