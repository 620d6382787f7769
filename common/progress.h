#ifndef ROWSMITH_PROGRESS_H
#define ROWSMITH_PROGRESS_H

#include <cstdint>
#include <functional>

// Told during a conversion, on the thread that asked for it, how many bytes
// of the input are done and how many there are in all (0 of 0 while an
// input that is not a regular file is still waited for or copied); returns
// false to stop the conversion.
using ProgressCallback = std::function<bool(std::uint64_t done, std::uint64_t total)>;

#endif
