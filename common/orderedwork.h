#ifndef ROWSMITH_ORDEREDWORK_H
#define ROWSMITH_ORDEREDWORK_H

#include "bytebuffer.h"

#include <cstddef>
#include <functional>
#include <string_view>

// Work over a stretch of positions of an input, cut into consecutive parts
// as it goes, whose results must be handed on in order. Each worker thread
// cuts the next part (one worker at a time) and makes it into a buffer of
// its own. In its turn it hands that part on itself, while its bytes are
// still in its own cache, and then each part set aside that comes next. A
// part made before its turn is set aside, in its buffers, while a spare
// set of buffers is free, and its worker takes the spare and goes on, so
// no core waits for another's hand-over; else the worker waits for its
// turn. The calling thread only hears how far the work is. So at most two
// parts a worker are in memory, whatever the length of the input. A long
// part (a row longer than a part, say) is the only one of its kind in
// memory: until it is handed on no other part is cut, and it is made in its
// turn straight where it goes, so memory grows with the longest part, not
// with it times the threads.
enum class OrderedWorkResult { Done, Stopped, Failed, OutOfMemory };

// One part of the work: where it starts and ends, what it is made from, and
// its slot: which of the parts in flight it is (below PartsInFlight of the
// threads asked for; 0 on the calling thread), for what the caller keeps of
// a part from its making to its hand-over. No two parts in flight share a
// slot.
struct WorkPart {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string_view input;
    unsigned slot = 0;
};

// `cut(part, buffer)` gives the part that starts at `part.begin` its end
// (after its begin) and its input, read into `buffer`, the part's own,
// where it must be read; the calls come one at a time, in order of the
// parts. `make(part, scratch, out)` fills the empty `out` for the part;
// `scratch` is the worker's own, kept from part to part, for what the
// making needs on the way. Either
// returns false when the part cannot be had or made, which ends the work
// (Failed); either may throw std::bad_alloc. `emit(part, out)` hands the
// part on; the calls come in order, one at a time, from any thread (a part
// set aside is handed on by the worker whose turn came before it).
// `progress(end)` runs on the calling thread with the end of the last part
// handed on: at the first, then about every 50 ms while more were handed
// on, and once all are; it returns false to stop the work. When all runs on
// the calling thread, it runs after each part.
//
// `makeInPlace(part, scratch)`, when given, stands for make and emit: it
// makes the part straight where it goes (the caller's own writer, say),
// with no buffer between; it fails and may throw as make does. It makes
// every part when all runs on the calling thread, part after part (with at
// most one thread, or when no thread can be started), and on worker threads
// each part whose input is longer than `longPart`, in that part's turn.
// Without it such a part is made and handed on as the others are. The
// buffers of a worker thread are let go once it has handed a long part on;
// the calling thread, alone, keeps them.
//
// A worker thread that runs out of memory (std::bad_alloc) leaves the work
// to the others while there are any, and gives back its buffers: out of
// memory in `cut`, before it has a part; in `make`, once it has made its
// part with `makeInPlace` in the part's turn (without `makeInPlace`, the
// work ends). So fewer threads go on where memory is short, and the work
// runs out of memory only where its last worker does.
OrderedWorkResult RunInOrder(std::size_t begin, std::size_t end, unsigned threads,
                             const std::function<bool(WorkPart&, ByteBuffer&)>& cut,
                             const std::function<bool(const WorkPart&, ByteBuffer&, ByteBuffer&)>& make,
                             const std::function<void(const WorkPart&, const ByteBuffer&)>& emit,
                             const std::function<bool(std::size_t)>& progress,
                             const std::function<bool(const WorkPart&, ByteBuffer&)>& makeInPlace = {},
                             std::size_t longPart = static_cast<std::size_t>(-1));

// The most parts in flight (cut and not yet handed on) that RunInOrder
// holds with `threads` threads: the bound of WorkPart::slot.
unsigned PartsInFlight(unsigned threads);

// The number of worker threads to convert with: ROWSMITH_THREADS when it is
// set to a number from 1 to 1024, else platform::UsableProcessors().
unsigned ConversionThreads();

#endif
