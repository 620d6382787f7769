#ifndef ROWSMITH_ORDEREDWORK_H
#define ROWSMITH_ORDEREDWORK_H

#include <cstddef>
#include <functional>
#include <string>

// Work cut into numbered parts whose results must be used in order: the
// parts are made on worker threads, each into a buffer of its own, and used
// one by one on the calling thread. Only a few parts are under way or waiting
// at any time (one more than there are workers), and their buffers are used
// again, so the memory stays bounded however many parts there are.
enum class OrderedWorkResult { Done, Stopped, OutOfMemory };

// `make(part, buffer)` fills the empty `buffer` for `part`; it may run on any
// thread and may throw std::bad_alloc. `use(part, buffer)` runs on the
// calling thread in order of `part` and returns false to stop the work.
// With `threads` 1, or when no thread can be started, both run on the
// calling thread.
OrderedWorkResult RunInOrder(std::size_t parts, unsigned threads,
                             const std::function<void(std::size_t, std::string&)>& make,
                             const std::function<bool(std::size_t, const std::string&)>& use);

// The number of worker threads to convert with: ROWSMITH_THREADS when it is
// set to a positive number, else one per core.
unsigned ConversionThreads();

#endif
