#ifndef ROWSMITH_TESTS_JSONOUTPUT_H
#define ROWSMITH_TESTS_JSONOUTPUT_H

#include "csvstore.h"
#include "jsonsave.h"
#include "jsonwriter.h"

#include <gtest/gtest.h>

#include <string>

// A sink that keeps what it is given.
class StringSink : public JsonSink {
public:
    bool Write(const char* data, std::size_t size) override
    {
        bytes.append(data, size);
        return true;
    }
    std::string bytes;
};

// Writer blocks for tests that make thousands of writers: the default
// megabyte each makes them slow under AddressSanitizer.
constexpr std::size_t kSmallBlock = 4096;

// The document the store writes, in a writer of small blocks; `rows`, when
// given, receives what its rows were.
inline std::string Written(const CSVStore& store, const wxString& arrayName, int indent, RowCount* rows = nullptr)
{
    StringSink sink;
    JsonWriter writer(sink, indent, kSmallBlock);
    EXPECT_TRUE(WriteJSON(store, writer, arrayName, {}, rows));
    EXPECT_TRUE(writer.Finish());
    return sink.bytes;
}

#endif
