#include "conversion.h"

#include "twxfilecommon.h"

#include <wx/log.h>

ConversionResult tsConversion::ConvertFile(const wxString& inputPath, const wxString& outputPath,
                                           const ConversionOptions& options, const ProgressCallback& progress)
{
    bool stopped = false;
    const ProgressCallback heard = [&](std::uint64_t done, std::uint64_t total) {
        stopped = stopped || !progress(done, total);
        return !stopped;
    };
    const ProgressCallback& passed = progress ? heard : progress;

    CSVStore store;
    const CsvDialect dialect{options.separator, options.encoding.utf8_string()};
    if (!store.LoadCSVFile(inputPath, options.firstLineIsHeader, dialect)) {
        wxLogError("Failed to load CSV file:\n%s", inputPath);
        return ConversionResult::Failed;
    }
    store.SetRowShape(RowShape{options.typing, options.emptyAsNull, options.keepOrder});
    const wxString arrayName = options.simpleArray ? wxString() : options.arrayName;
    const int indent = options.jsonLines ? kJsonLines : options.compactJSON ? -1 : 3;
    const OutputNaming naming = options.overwrite ? OutputNaming::Replace : OutputNaming::Number;
    wxString savedAs;
    if (!store.SaveAsJSONFile(outputPath, arrayName, indent, passed, naming, &savedAs)) {
        if (stopped) return ConversionResult::Stopped;
        if (store.InputFailed()) {
            wxLogError("Failed to load CSV file:\n%s", inputPath);
        } else {
            wxLogError("Error saving JSON file:\n%s", outputPath);
        }
        return ConversionResult::Failed;
    }
    if (options.keepDateTime) tsFileCommon::CopyModificationTime(inputPath, savedAs);
    return ConversionResult::Converted;
}
