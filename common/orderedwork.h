#ifndef ROWSMITH_ORDEREDWORK_H
#define ROWSMITH_ORDEREDWORK_H

#include "bytebuffer.h"

#include <cstddef>
#include <functional>
#include <string>

// Work cut into numbered parts whose results must be handed on in order.
// Each worker thread makes one part at a time into a buffer of its own, then
// waits for its turn and hands that part on itself, while its bytes are
// still in its own cache; the calling thread only hears how far the work is.
// So at most one part a worker is in memory, whatever the number of parts.
enum class OrderedWorkResult { Done, Stopped, Failed, OutOfMemory };

// `make(part, input, buffer)` fills the empty `buffer` for `part`, with
// `input` a buffer of the worker's own for what the part is made from;
// it returns false when the part cannot be made, which ends the work
// (Failed), and it may throw std::bad_alloc. `emit(part, buffer)` hands the
// part on; the calls come in
// order of `part`, one at a time, from any thread. `progress(parts)` runs on
// the calling thread each time more parts were handed on, and returns false
// to stop the work. When no thread can be started, all runs on the calling
// thread.
OrderedWorkResult RunInOrder(std::size_t parts, unsigned threads,
                             const std::function<bool(std::size_t, std::string&, ByteBuffer&)>& make,
                             const std::function<void(std::size_t, const ByteBuffer&)>& emit,
                             const std::function<bool(std::size_t)>& progress);

// The number of worker threads to convert with: ROWSMITH_THREADS when it is
// set to a positive number, else one per core.
unsigned ConversionThreads();

#endif
