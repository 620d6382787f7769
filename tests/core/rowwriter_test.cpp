// How rows become JSON: arrays or objects, members in the byte order of
// their names, fields past the header named by position.

#include "csvstore.h"
#include "rowwriter.h"

#include "support/coretest.h"
#include "support/jsonoutput.h"

#include <random>

namespace {

// The rows of `rows` written compact by one piece writer, under the names
// of the header line `header` (none when it is null), shaped as `shape` says.
std::string RowsAsJson(const char* header, std::string_view rows, const RowShape& shape = {})
{
    ColumnNames names;
    if (header) names.SetHeaderLine(header, ',');
    MemberLayouts layouts(names, -1, 2, shape.keepOrder);
    StringSink sink;
    JsonWriter writer(sink, -1, kSmallBlock);
    writer.BeginArray();
    RowCount count;
    PieceWriter(header ? &layouts : nullptr, ',', shape).Write(writer, rows, count);
    writer.EndArray();
    EXPECT_TRUE(writer.Finish());
    return sink.bytes;
}

// A header of `count` names "n<count-1>" down to "n0": the last column first.
std::string Descending(int count)
{
    std::string header;
    for (int i = count - 1; i >= 0; --i) header += "n" + std::to_string(i) + (i ? "," : "");
    return header;
}

struct MemberOrderCase {
    const char* name;
    std::string header;
    std::string rows;
    std::string json;
};

void PrintTo(const MemberOrderCase& c, std::ostream* os)
{
    *os << c.name;
}

class MemberOrder : public ::testing::TestWithParam<MemberOrderCase> {};

TEST_P(MemberOrder, FollowsTheBytesOfTheNames)
{
    EXPECT_EQ(RowsAsJson(GetParam().header.c_str(), GetParam().rows), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MemberOrder,
    ::testing::Values(
        // A row of 2 fields under 40 names sorts its own few; one of 5 is
        // taken from the whole header's order.
        MemberOrderCase{"wide_header_short_rows", Descending(40), "1,2\n1,2,3,4,5\n",
                        R"j([{"n38":2,"n39":1},{"n35":5,"n36":4,"n37":3,"n38":2,"n39":1}])j"},
        // Each wider row widens the names again; a short row after them
        // still has only its own members.
        MemberOrderCase{"wider_rows_again_and_again", "b,a", "1,2,3\n1,2,3,4,5,6\n1,2,3,4,5,6,7,8,9,10,11\n7\n",
                        R"j([{"3":3,"a":2,"b":1},{"3":3,"4":4,"5":5,"6":6,"a":2,"b":1},)j"
                        R"j({"10":10,"11":11,"3":3,"4":4,"5":5,"6":6,"7":7,"8":8,"9":9,"a":2,"b":1},{"b":7}])j"},
        MemberOrderCase{"names_that_look_like_positions", "4,a", "1,2,3,4,5\n",
                        R"j([{"3":3,"4":1,"4(1)":4,"5":5,"a":2}])j"},
        MemberOrderCase{"non_ascii_names_by_their_bytes", "\xC3\xA9,z,Z,\xC3\xA4,a", "1,2,3,4,5\n",
                        "[{\"Z\":3,\"a\":5,\"z\":2,\"\xC3\xA4\":4,\"\xC3\xA9\":1}]"},
        MemberOrderCase{"names_alike_in_their_first_eight_bytes", "prefix_long_b,prefix_long_a,prefix_l", "1,2,3\n",
                        R"j([{"prefix_l":3,"prefix_long_a":2,"prefix_long_b":1}])j"},
        MemberOrderCase{"names_alike_in_their_first_sixteen_bytes",
                        "sixteen_bytes_ab_2,sixteen_bytes_ab_1,sixteen_bytes_ab,sixteen_bytes_a", "1,2,3,4\n",
                        R"j([{"sixteen_bytes_a":4,"sixteen_bytes_ab":3,"sixteen_bytes_ab_1":2,"sixteen_bytes_ab_2":1}])j"}),
    [](const auto& test) { return std::string(test.param.name); });

// Thousands of names of few letters and many lengths, alike in long
// prefixes, some not ASCII: the layout's order is the order of their bytes,
// sorted on one thread or on two.
TEST(MemberLayout, ManyNamesInTheOrderOfTheirBytes)
{
    const std::string letters[] = {"a", "b", "_", "\xC3\xA9", "\xE2\x82\xAC", "0"};
    std::mt19937 random(7);
    std::string header;
    for (int i = 0; i < 40000; ++i) {
        std::string name(random() % 3 == 0 ? "shared_prefix_of_names_" : "");
        for (std::size_t length = random() % 22; length > 0; --length) name += letters[random() % 6];
        header += name + ',';
    }
    header.pop_back();
    ColumnNames names;
    names.SetHeaderLine(header, ',');
    for (const unsigned threads : {1u, 2u}) {
        SCOPED_TRACE(threads);
        const MemberLayout layout(names, -1, 1, false, threads);
        LargeVector<Member> scratch;
        const LargeVector<Member>& order = layout.Order(names.Size(), scratch);
        ASSERT_EQ(order.size(), names.Size());
        std::size_t outOfOrder = 0;
        for (std::size_t i = 1; i < order.size(); ++i)
            outOfOrder += !(names[order[i - 1].field] < names[order[i].field]);
        EXPECT_EQ(outOfOrder, 0u);
    }
}

// In the header's order, the fields past it after the names, by position,
// also when a wider row widens the names.
TEST(RowWriter, KeptOrderFollowsTheHeader)
{
    const RowShape keep{Typing::Standard, false, true};
    EXPECT_EQ(RowsAsJson("b,a,4", "1,2,3,4,5\n1\n1,2,3,4,5,6,7,8\n", keep),
              R"j([{"b":1,"a":2,"4":3,"4(1)":4,"5":5},{"b":1},)j"
              R"j({"b":1,"a":2,"4":3,"4(1)":4,"5":5,"6":6,"7":7,"8":8}])j");
}

TEST(RowWriter, WithoutNamesRowsAreArraysOfTypedFields)
{
    EXPECT_EQ(RowsAsJson(nullptr, "1,x,2.5\n\"a\"\"b\",,-0\n"), R"j([[1,"x",2.5],["a\"b","",0]])j");
}

TEST(RowWriter, AQuoteOpenAtTheEndOfTheFileGetsTheMissingLineFeed)
{
    EXPECT_EQ(RowsAsJson("h", "\"open"), R"j([{"h":"open\n"}])j");
    EXPECT_EQ(RowsAsJson(nullptr, "1,\"open\r\nstill"), R"j([[1,"open\nstill\n"]])j");
}

// Through the store: a header, a shorter row, and a wider one whose extra
// names meet the header's.
TEST(RowWriter, ObjectMembersInByteOrderWithExtraFieldsKept)
{
    CSVStore store;
    ASSERT_TRUE(store.ParseCSV("name,age,4\nBob,42\n1,2,3,x,y", true));
    EXPECT_EQ(Written(store, "", -1),
              R"j([{"age":42,"name":"Bob"},{"4":3,"4(1)":"x","5":"y","age":2,"name":1}])j");
}

} // namespace
