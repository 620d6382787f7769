#include "conversion.h"

#include "csvstore.h"
#include "jsonwriter.h"
#include "twxfilecommon.h"

#include <wx/log.h>

#include <chrono>

namespace {

// What the store found in the input and the rows it wrote, into `report`.
void TellWhatWasFound(const CSVStore& store, const RowCount& rows, ConversionReport& report)
{
    report.rows = rows.rows;
    report.columns = rows.widest;
    report.shortRows = rows.shortRows;
    report.longRows = rows.longRows;
    for (const auto& [name, unique] : store.Header().Renamed())
        report.renamedColumns.emplace_back(wxString::FromUTF8(name), wxString::FromUTF8(unique));
    report.decoding = store.TextDecoding();
    report.encoding = wxString::FromUTF8(store.EncodingName());
    report.inputBytes = store.InputBytes();
}

} // namespace

ConversionReport tsConversion::ConvertFile(const wxString& inputPath, const wxString& outputPath,
                                           const ConversionOptions& options, const ProgressCallback& progress)
{
    const auto start = std::chrono::steady_clock::now();
    CSVStore store;
    const wxString arrayName = options.simpleArray ? wxString() : options.arrayName;
    const OutputNaming naming = options.overwrite ? OutputNaming::Replace : OutputNaming::Number;
    wxString savedAs;
    const CsvDialect dialect{options.separator, options.encoding.utf8_string()};
    store.SetRowShape(RowShape{options.typing, options.emptyAsNull, options.keepOrder});
    const int indent = options.jsonLines ? kJsonLines : options.compactJSON ? -1 : 3;
    RowCount rows;
    const SaveResult result = store.LoadCSVFile(inputPath, options.firstLineIsHeader, dialect)
                                  ? store.Save(outputPath, arrayName, indent, progress, naming, &savedAs, &rows)
                                  : SaveResult::InputFailed;
    ConversionReport report;
    switch (result) {
    case SaveResult::Written:
        if (options.keepDateTime) tsFileCommon::CopyModificationTime(inputPath, savedAs);
        report.result = ConversionResult::Converted;
        report.outputPath = savedAs;
        TellWhatWasFound(store, rows, report);
        break;
    case SaveResult::Stopped:
        report.result = ConversionResult::Stopped;
        break;
    case SaveResult::InputFailed:
        wxLogError("Failed to load CSV file:\n%s", inputPath);
        break;
    case SaveResult::OutputFailed:
        wxLogError("Error saving JSON file:\n%s", outputPath);
        break;
    }
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return report;
}
