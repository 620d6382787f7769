#include "conversion.h"

#include "csvstore.h"
#include "jsonwriter.h"
#include "twxfilecommon.h"

#include <wx/log.h>

ConversionReport tsConversion::ConvertFile(const wxString& inputPath, const wxString& outputPath,
                                           const ConversionOptions& options, const ProgressCallback& progress)
{
    CSVStore store;
    const wxString arrayName = options.simpleArray ? wxString() : options.arrayName;
    const OutputNaming naming = options.overwrite ? OutputNaming::Replace : OutputNaming::Number;
    wxString savedAs;
    const CsvDialect dialect{options.separator, options.encoding.utf8_string()};
    store.SetRowShape(RowShape{options.typing, options.emptyAsNull, options.keepOrder});
    const int indent = options.jsonLines ? kJsonLines : options.compactJSON ? -1 : 3;
    const SaveResult result = store.LoadCSVFile(inputPath, options.firstLineIsHeader, dialect)
                                  ? store.Save(outputPath, arrayName, indent, progress, naming, &savedAs)
                                  : SaveResult::InputFailed;
    ConversionReport report;
    switch (result) {
    case SaveResult::Written:
        if (options.keepDateTime) tsFileCommon::CopyModificationTime(inputPath, savedAs);
        report.result = ConversionResult::Converted;
        report.outputPath = savedAs;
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
    return report;
}
