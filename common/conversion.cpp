#include "conversion.h"

#include "csvstore.h"
#include "jsonwriter.h"
#include "twxfilecommon.h"

#include <wx/log.h>

ConversionResult tsConversion::ConvertFile(const wxString& inputPath, const wxString& outputPath,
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
                                  ? store.Save(outputPath, arrayName, indent, progress, naming, &savedAs, options.byteOrderMark)
                                  : SaveResult::InputFailed;
    switch (result) {
    case SaveResult::Written:
        if (options.keepDateTime) tsFileCommon::CopyModificationTime(inputPath, savedAs);
        return ConversionResult::Converted;
    case SaveResult::Stopped:
        return ConversionResult::Stopped;
    case SaveResult::InputFailed:
        wxLogError("Failed to load CSV file:\n%s", inputPath);
        return ConversionResult::Failed;
    case SaveResult::OutputFailed:
        wxLogError("Error saving JSON file:\n%s", outputPath);
        return ConversionResult::Failed;
    }
    return ConversionResult::Failed;
}
