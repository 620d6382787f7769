#include "conversion.h"

#include "csvstore.h"
#include "jsonsave.h"
#include "jsonwriter.h"
#include "twxfilecommon.h"

#include <wx/log.h>

#include <chrono>

namespace {

// While it lives, it is the log target and keeps what is logged as a
// warning or an error, one message a paragraph.
class MessageKeeper : public wxLog {
public:
    MessageKeeper() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~MessageKeeper() override { wxLog::SetActiveTarget(m_previous); }
    MessageKeeper(const MessageKeeper&) = delete;
    MessageKeeper& operator=(const MessageKeeper&) = delete;

    const wxString& Messages() const { return m_messages; }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo&) override
    {
        if (level > wxLOG_Warning) return;
        if (!m_messages.empty()) m_messages << "\n\n";
        m_messages << message;
    }

private:
    wxLog* m_previous;
    wxString m_messages;
};

// Loads `inputPath` into `store` to be written as `options` say; `progress`
// may stop the load as it may stop the save.
LoadResult LoadInput(CSVStore& store, const wxString& inputPath, const ConversionOptions& options,
                     const ProgressCallback& progress = {})
{
    store.SetRowShape(RowShape{options.typing, options.emptyAsNull, options.keepOrder});
    store.SetThreads(options.threads);
    const CsvDialect dialect{options.separator, options.encoding.utf8_string()};
    return store.LoadCSVFile(inputPath, options.firstLineIsHeader, dialect, progress);
}

// A load that did not end in a loaded store, as the save's result it stands for.
SaveResult UnloadedResult(LoadResult loaded)
{
    return loaded == LoadResult::Stopped ? SaveResult::Stopped : SaveResult::InputFailed;
}

wxString ArrayName(const ConversionOptions& options)
{
    return options.simpleArray ? wxString() : options.arrayName;
}

int Indent(const ConversionOptions& options)
{
    return options.jsonLines ? kJsonLines : options.compactJSON ? -1 : 3;
}

void InputFailedMessage(const wxString& inputPath)
{
    wxLogError("Failed to load CSV file:\n%s", tsFileCommon::Shown(inputPath));
}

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
    report.separator = store.Separator();
    report.inputBytes = store.InputBytes();
}

} // namespace

ConversionReport tsConversion::ConvertFile(const wxString& inputPath, const wxString& outputPath,
                                           const ConversionOptions& options, const ProgressCallback& progress)
{
    const auto start = std::chrono::steady_clock::now();
    CSVStore store;
    store.SetThreads(options.threads);
    const SaveOptions saveOptions{options.overwrite ? OutputNaming::Replace : OutputNaming::Number,
                                  options.byteOrderMark, options.firstNumber, options.sync};
    SavedFile saved;
    const LoadResult loaded = LoadInput(store, inputPath, options, progress);
    const SaveResult result =
        loaded == LoadResult::Loaded
            ? SaveJSONFile(store, outputPath, ArrayName(options), Indent(options), progress, saveOptions, &saved)
            : UnloadedResult(loaded);
    ConversionReport report;
    switch (result) {
    case SaveResult::Written:
        if (options.keepDateTime) tsFileCommon::CopyModificationTime(inputPath, saved.path);
        report.result = ConversionResult::Converted;
        report.outputPath = saved.path;
        TellWhatWasFound(store, saved.rows, report);
        break;
    case SaveResult::Stopped:
        report.result = ConversionResult::Stopped;
        break;
    case SaveResult::InputFailed:
        InputFailedMessage(inputPath);
        break;
    case SaveResult::OutputFailed:
        wxLogError("Error saving JSON file:\n%s", tsFileCommon::Shown(outputPath));
        break;
    }
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return report;
}

ConversionPreview tsConversion::Preview(const wxString& inputPath, const ConversionOptions& options, std::size_t rows,
                                       const ProgressCallback& progress)
{
    // What a conversion would log is the preview's to show, not the log's.
    MessageKeeper messages;
    CSVStore store;
    std::string json;
    LoadResult loaded = LoadInput(store, inputPath, options, progress);
    // The rows shown are decoded as the whole file calls for, as the conversion decodes them.
    if (loaded == LoadResult::Loaded) loaded = store.SettleEncoding(progress);
    const SaveResult result = loaded == LoadResult::Loaded
                                  ? WriteJSONText(store, json, ArrayName(options), Indent(options), rows)
                                  : UnloadedResult(loaded);
    switch (result) {
    case SaveResult::Written:
        return {ConversionResult::Converted, wxString::FromUTF8(json)};
    case SaveResult::Stopped:
        return {ConversionResult::Stopped, wxString()};
    case SaveResult::InputFailed:
        InputFailedMessage(inputPath);
        break;
    case SaveResult::OutputFailed:
        break;
    }
    return {ConversionResult::Failed, messages.Messages()};
}
