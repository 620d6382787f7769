#ifndef ROWSMITH_TESTS_FUZZCHECK_H
#define ROWSMITH_TESTS_FUZZCHECK_H

#include <cstdio>
#include <cstdlib>

// A failed check ends the run with the condition's text; libFuzzer then
// keeps the input that broke it as a crash file.
#define FUZZ_CHECK(condition) \
    ((condition) ? (void)0 : FuzzCheckFailed(#condition, __FILE__, __LINE__))

[[noreturn]] inline void FuzzCheckFailed(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    std::abort();
}

#endif
