// Column names taken from the header line: unquoted and made distinct.

#include "csvstore.h"

#include "support/coretest.h"

namespace {

// The name field becomes the test's name suffix, so it must be unique and hold only letters,
// digits and underscores.
struct HeaderCase {
    const char* name;
    std::string line;
    std::vector<std::string> names;
};

// GoogleTest finds this by argument-dependent lookup, so a failure shows the case's name instead
// of the struct's raw bytes.
void PrintTo(const HeaderCase& c, std::ostream* os)
{
    *os << c.name;
}

class HeaderNames : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderNames, AreUnquotedAndMadeDistinct)
{
    CSVStore store;
    // The one-field row must stay a row of its own: a quote left open in the header ends with that
    // line and doesn't swallow the 1.
    ASSERT_TRUE(store.ParseCSV(GetParam().line + "\n1", true));
    EXPECT_EQ(HeaderOf(store), GetParam().names);
    EXPECT_EQ(RowsOf(store), (Rows{{"1"}}));
}

// In suffix_taken the third name finds a(1) already used and moves on to a(2); in empty_names the
// last comma adds no third name.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderNames,
    ::testing::Values(HeaderCase{"repeated", "a,a,a", {"a", "a(1)", "a(2)"}},
                      HeaderCase{"suffix_taken", "a,a(1),a", {"a", "a(1)", "a(2)"}},
                      HeaderCase{"empty_names", "a,,", {"a", ""}},
                      HeaderCase{"quoted_comma", "\"x,y\",z", {"x,y", "z"}},
                      HeaderCase{"doubled_quotes", "\"He said \"\"hi\"\"\"", {"He said \"hi\""}},
                      HeaderCase{"open_quote_ends_with_line", "\"open,b", {"open,b"}},
                      HeaderCase{"case_matters", "Name,name", {"Name", "name"}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(CsvStore, ManyEqualNamesStayFastAndDistinct)
{
    // Each search for a free suffix resumes where the last one ended; starting
    // over at (1) every time took minutes for a header like this.
    CSVStore store;
    // Each of the 100000 commas ends an empty name, and a(2) makes 100001.
    ASSERT_TRUE(store.ParseCSV(std::string(100000, ',') + "a(2)\n1", true));
    const std::vector<std::string> names = HeaderOf(store);
    ASSERT_EQ(names.size(), 100001u);
    EXPECT_EQ(names[0], "");
    EXPECT_EQ(names[1], "(1)");
    EXPECT_EQ(names[99999], "(99999)");
    EXPECT_EQ(names[100000], "a(2)");
}

TEST(CsvStore, EmptyFirstLineGivesNoColumnNames)
{
    CSVStore store;
    ASSERT_TRUE(store.ParseCSV("\na,b", true));
    EXPECT_TRUE(store.Header().Empty());
    EXPECT_EQ(RowsOf(store), (Rows{{"a", "b"}}));
}

} // namespace
