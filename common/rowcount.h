#ifndef ROWSMITH_ROWCOUNT_H
#define ROWSMITH_ROWCOUNT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// Data rows of another width than the header: how many, and the lines the
// first few start on (counted from 1, the header line included).
struct RaggedRows {
    static constexpr std::size_t kLinesKept = 5;
    std::uint64_t count = 0;
    std::vector<std::uint64_t> firstLines;

    void Add(std::uint64_t line)
    {
        if (firstLines.size() < kLinesKept) firstLines.push_back(line);
        ++count;
    }
};

// What the data rows of a stretch of text were. Each piece of a file is
// counted on its own, its lines from its own start; the pieces' counts are
// joined in file order.
struct RowCount {
    std::uint64_t rows = 0;
    // The fields of the widest row.
    std::size_t widest = 0;
    RaggedRows shortRows;
    RaggedRows longRows;
    // The line ends in the stretch: the lines of the rows after it start on from here.
    std::uint64_t lineEnds = 0;

    // A row of `fields` fields that starts on `line`, against a header of
    // `width` names (0: no header, so no row is ragged).
    void Row(std::size_t fields, std::uint64_t line, std::size_t width)
    {
        ++rows;
        widest = std::max(widest, fields);
        if (fields != width && width != 0) (fields < width ? shortRows : longRows).Add(line);
    }

    // Adds the count of the stretch that follows this one.
    void Append(const RowCount& next)
    {
        rows += next.rows;
        widest = std::max(widest, next.widest);
        AppendRagged(shortRows, next.shortRows);
        AppendRagged(longRows, next.longRows);
        lineEnds += next.lineEnds;
    }

private:
    void AppendRagged(RaggedRows& these, const RaggedRows& next) const
    {
        for (const std::uint64_t line : next.firstLines)
            if (these.firstLines.size() < RaggedRows::kLinesKept) these.firstLines.push_back(lineEnds + line);
        these.count += next.count;
    }
};

#endif
