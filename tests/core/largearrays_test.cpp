// Arrays on either side of the bound where they become blocks of their own:
// what they hold survives every way of growing and shrinking across it.

#include "bytebuffer.h"
#include "largearrays.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <numeric>
#include <string>

namespace {

// A third of the bound, so that doubling it in the cases below gives two thirds and still stays
// under.
constexpr std::size_t kSmall = kLargeArrayBytes / 3;
constexpr std::size_t kLarge = kLargeArrayBytes * 3 + 12345;

// A byte for each position that differs from its neighbours'.
char PatternAt(std::size_t i)
{
    // The product alone repeats every 256 positions, so data shifted by a whole page would look
    // right; the quotient breaks that: position 0 gives 0, position 4096 gives 1.
    return static_cast<char>(i * 131 + i / 4093);
}

TEST(ResizeArray, KeepsWhatBothSizesHave)
{
    struct Case {
        const char* name;
        std::size_t from;
        std::size_t to;
    };
    const Case cases[] = {
        {"small to smaller", kSmall, kSmall / 2},
        {"small to larger small", kSmall, kSmall * 2},
        {"small to large", kSmall, kLarge},
        {"just below the bound to it", kLargeArrayBytes - 1, kLargeArrayBytes},
        {"large to larger", kLarge, kLarge * 3},
        {"large to smaller large", kLarge, kLargeArrayBytes + 1},
        {"large to small", kLarge, kSmall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* array = static_cast<char*>(AllocateArray(c.from));
        for (std::size_t i = 0; i < c.from; ++i) array[i] = PatternAt(i);
        array = static_cast<char*>(ResizeArray(array, c.from, c.to));
        // Only the bytes both sizes share are compared; growing promises nothing about the rest.
        const std::size_t kept = std::min(c.from, c.to);
        // `kept` stands for no mismatch, and the loop ends at the first one, so a failure reports
        // a single position.
        std::size_t firstWrong = kept;
        for (std::size_t i = 0; i < kept && firstWrong == kept; ++i)
            if (array[i] != PatternAt(i)) firstWrong = i;
        EXPECT_EQ(firstWrong, kept);
        // The whole new size is there to write.
        std::memset(array, 0x5a, c.to);
        // The size passed is the one the array has now, not the one it was allocated with.
        FreeArray(array, c.to);
    }
}

TEST(LargeVector, GrowsPastTheBoundKeepingItsElements)
{
    LargeVector<std::size_t> numbers;
    const std::size_t count = 3 * kLargeArrayBytes / sizeof(std::size_t);
    for (std::size_t i = 0; i < count; ++i) numbers.push_back(i * 7);
    // Copied before the shrink, so the full-length contents can still be checked once `numbers`
    // has been cut to ten elements.
    LargeVector<std::size_t> copy = numbers;
    numbers.resize(10);
    numbers.shrink_to_fit();
    ASSERT_EQ(copy.size(), count);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < count; ++i) wrong += copy[i] != i * 7;
    EXPECT_EQ(wrong, 0u);
    // The ten left are 0, 7, up to 63: seven times the sum of 0 to 9, which is 45.
    EXPECT_EQ(std::accumulate(numbers.begin(), numbers.end(), std::size_t{0}), 7u * 45u);
}

TEST(ByteBuffer, GrowsPastTheBoundAndMovesWhole)
{
    ByteBuffer buffer;
    std::string expected;
    for (std::size_t i = 0; expected.size() < 2 * kLarge; ++i) {
        // Lengths run from 1000 to 1006, so chunk ends drift across round offsets.
        const std::string chunk(1000 + i % 7, PatternAt(i));
        buffer.Reserve(chunk.size());
        // The write position is asked for anew after each Reserve, since growth can move the
        // bytes.
        std::memcpy(buffer.Free(), chunk.data(), chunk.size());
        buffer.Commit(chunk.size());
        expected += chunk;
    }
    ByteBuffer moved(std::move(buffer));
    EXPECT_TRUE(moved.View() == expected);
    EXPECT_EQ(buffer.Capacity(), 0u);
    // The emptied buffer must be able to take contents again.
    buffer = std::move(moved);
    EXPECT_TRUE(buffer.View() == expected);
}

} // namespace
