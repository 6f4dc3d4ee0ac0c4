#include "platform/MemoryRelease.h"

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <malloc.h>
#include <string>
#include <thread>
#include <vector>

// GCC says so with a macro, clang with a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define CORVALIN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVALIN_ADDRESS_SANITIZER 1
#endif
#endif

namespace corvalin {
namespace {

// How many pools the allocator keeps, as it reports them itself.
int allocatorPools() {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    if (out == nullptr)
        return -1;
    malloc_info(0, out);
    std::fclose(out);
    const std::string info(text, size);
    std::free(text);
    int pools = 0;
    for (auto at = info.find("<heap nr="); at != std::string::npos;
         at = info.find("<heap nr=", at + 1))
        ++pools;
    return pools;
}

TEST(MemoryRelease, ThreadsShareTwoPoolsOnceLimited) {
#if defined(CORVALIN_ADDRESS_SANITIZER)
    GTEST_SKIP() << "the sanitizer's allocator stands in for the system's, which has the pools";
#endif
    limitAllocatorPools();
    // Each of these threads, allocating while the others hold their memory, would otherwise be
    // given a pool of its own (nine pools here).
    constexpr int kThreads = 8;
    std::barrier allocated(kThreads + 1);
    std::barrier counted(kThreads + 1);
    std::vector<void*> blocks(kThreads); // kept where the compiler cannot drop them
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&allocated, &counted, &block = blocks[i]] {
            block = std::malloc(4096);
            allocated.arrive_and_wait();
            counted.arrive_and_wait();
        });
    allocated.arrive_and_wait();
    const int pools = allocatorPools();
    counted.arrive_and_wait();
    for (auto& thread : threads)
        thread.join();
    for (void* block : blocks)
        std::free(block);
    EXPECT_GE(pools, 1);
    EXPECT_LE(pools, 2);
}

} // namespace
} // namespace corvalin
