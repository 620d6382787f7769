// The results of a batch run as the summary lists and copies them.
#include "batchresults.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Four columns make three tabs in a row, and the expected rows below keep all three even where
// cells are empty.
const wxString header = "File\tResult\tRows\tNotes\n";

using How = SeparatorChoice::How;

// The report names the same output path as the result itself, so no "written as" note arises. The
// other report fields keep their defaults, which give empty notes.
FileResult Converted(std::uint64_t rows)
{
    FileResult result{"/in/a.csv", "/out/a.json", FileOutcome::Converted, {}};
    result.report.result = ConversionResult::Converted;
    result.report.outputPath = "/out/a.json";
    result.report.rows = rows;
    return result;
}

TEST(BatchResultsTest, EachOutcomeIsOneLineWithRowsOnlyWhenConverted)
{
    BatchResults results("/out");
    results.Add(Converted(2));
    results.Add({"/in/b.csv", "/out/b.json", FileOutcome::Skipped, {}});
    results.Add({"/in/c.csv", "/out/c.json", FileOutcome::Failed, {}});
    results.Add({"/in/d.csv", "", FileOutcome::Stopped, {}});
    EXPECT_EQ(results.Text(), header + "/in/a.csv\tconverted\t2\t\n"
                                       "/in/b.csv\tskipped\t\t\n"
                                       "/in/c.csv\tfailed\t\t\n"
                                       "/in/d.csv\tstopped\t\t\n");
    // Four results were added, but skipped, failed and stopped ones do not count.
    EXPECT_EQ(results.Converted(), 1);
}

// What the report found becomes the file's notes, in a fixed order.
TEST(BatchResultsTest, TheReportsFindingsBecomeNotes)
{
    // `change` edits a report that has no notes of its own, so `notes` is exactly what that edit
    // must produce.
    struct Case {
        const char* what;
        std::function<void(ConversionReport&)> change;
        wxString notes;
    };
    // Row findings are a count followed by the line numbers kept. {7, {2, 4, 5, 6, 9}} means seven
    // rows with five known lines, so the note ends in "..."; {2, {}} has no known lines and loses
    // its brackets.
    const Case cases[] = {
        {"one short row", [](ConversionReport& r) { r.shortRows = {1, {3}}; }, "1 short row (line 3)"},
        {"more long rows than lines kept",
         [](ConversionReport& r) { r.longRows = {7, {2, 4, 5, 6, 9}}; },
         "7 long rows (lines 2, 4, 5, 6, 9, ...)"},
        {"rows counted without their lines", [](ConversionReport& r) { r.shortRows = {2, {}}; }, "2 short rows"},
        {"renamed headers",
         [](ConversionReport& r) { r.renamedColumns = {{"a", "a(1)"}, {"", "(2)"}}; },
         "headers renamed: \"a\" to \"a(1)\", \"\" to \"(2)\""},
        {"fallback decoding",
         [](ConversionReport& r) {
             r.decoding = Decoding::Fallback;
             r.encoding = "Windows-1252";
         },
         "not UTF-8: read as Windows-1252"},
        {"a named encoding is no news", [](ConversionReport& r) { r.decoding = Decoding::Named; }, ""},
        {"a separator asked for is no news", [](ConversionReport& r) { r.separator = {';', How::Asked}; }, ""},
        {"detected separator", [](ConversionReport& r) { r.separator = {'\t', How::Detected}; },
         "separator detected: \"tab\""},
        {"no consistent separator", [](ConversionReport& r) { r.separator = {',', How::NoneConsistent}; },
         "no consistent separator: read with \",\""},
        {"separators that fit alike", [](ConversionReport& r) { r.separator = {',', How::Tied}; },
         "separators fit alike: read with \",\""},
        {"a first line past what detection reads",
         [](ConversionReport& r) { r.separator = {',', How::FirstLineTooLong}; },
         "first line over 64 KB: read with \",\""},
        {"numbered name", [](ConversionReport& r) { r.outputPath = "/out/a(2).json"; }, "written as a(2).json"},
        {"all at once, line breaks in a header name",
         [](ConversionReport& r) {
             // Sets several findings together to pin their order: short rows, long rows, headers,
             // separator, output name, joined with "; ". The line break in the header name must
             // become a space, or the result would spread over two lines.
             r.shortRows = {2, {4, 8}};
             r.longRows = {1, {5}};
             r.renamedColumns = {{"x\ny", "x\ny(1)"}};
             r.separator = {'|', How::Detected};
             r.outputPath = "/out/a(1).json";
         },
         "2 short rows (lines 4, 8); 1 long row (line 5); header renamed: \"x y\" to \"x y(1)\"; "
         "separator detected: \"|\"; written as a(1).json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh result for each case, so that no finding carries over into the next one.
        FileResult result = Converted(10);
        c.change(result.report);
        BatchResults results("/out");
        results.Add(result);
        EXPECT_EQ(results.Text(), header + "/in/a.csv\tconverted\t10\t" + c.notes + "\n");
    }
}

TEST(BatchResultsTest, CellsComeBackFromTheTextWhateverTheFileName)
{
    BatchResults results("/out");
    // The tab in the name would otherwise read as a column break; it comes out as a space and the
    // row still splits into four cells.
    results.Add({"/in/tab\there.csv", "/out/tab here.json", FileOutcome::Failed, {}});
    results.Add(Converted(3));
    const std::vector<wxArrayString> cells = ResultCells(results.Text());
    // The header and two results. Asserted, since the lines below index all three.
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0], wxSplit("File,Result,Rows,Notes", ','));
    // The '\0' turns off wxSplit's escape character. The trailing commas yield empty cells, here
    // for Rows and Notes.
    EXPECT_EQ(cells[1], wxSplit("/in/tab here.csv,failed,,", ',', '\0'));
    EXPECT_EQ(cells[2], wxSplit("/in/a.csv,converted,3,", ',', '\0'));
}

} // namespace
