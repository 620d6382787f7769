#ifndef ROWSMITH_VECTORSCAN_H
#define ROWSMITH_VECTORSCAN_H

// Which byte scanners the build uses. Every x86-64 processor has SSE2, so the
// vector scanners need no choice at run time; a build configured with
// ROWSMITH_VECTOR_SCAN off (the debug preset) and any other processor use
// their portable twins, which give the same answers, so the tests run over both.

#if defined(ROWSMITH_VECTOR_SCAN) && defined(__SSE2__)
#define ROWSMITH_SSE2_SCAN 1
#include <emmintrin.h>
#else
#define ROWSMITH_SSE2_SCAN 0
#endif

#endif
