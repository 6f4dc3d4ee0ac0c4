#include "platform/MemoryRelease.h"

// <cstdlib> first: it is what defines __GLIBC__, which the test below needs.
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace corvalin {

void releaseFreedMemory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

void limitAllocatorPools() {
#if defined(__GLIBC__)
    ::mallopt(M_ARENA_MAX, 2);
#endif
}

} // namespace corvalin
