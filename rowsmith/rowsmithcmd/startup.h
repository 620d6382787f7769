#ifndef ROWSMITH_CMD_STARTUP_H
#define ROWSMITH_CMD_STARTUP_H

// The toolkit's libraries make their static objects before main runs, and
// some of them allocate: where memory runs out there, no code can catch the
// exception (nor, with no memory left for it, even throw it), and the
// process would end through std::terminate, as a crash. Until
// EndStartUpWatch, such an end is taken for what it is and said as running
// out of memory is said, with exit status 1.
void EndStartUpWatch();

#endif
