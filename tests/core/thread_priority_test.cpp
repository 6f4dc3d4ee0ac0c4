#include "platform/ThreadPriority.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace corvalin {
namespace {

struct Priorities {
    int policy = -1;
    int nice = -100;
    long io = -1; // class << 13 | level
};

Priorities ofThisThread() {
    const pid_t tid = gettid();
    Priorities p;
    p.policy = sched_getscheduler(0);
    errno = 0;
    p.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    p.io = syscall(SYS_ioprio_get, 1 /* a thread */, tid);
    return p;
}

// The lowered thread yields the processor, but its disk reads stay best-effort (class 2) at the
// lowest level: idle I/O would wait behind every other request. Other threads keep theirs.
TEST(ThreadPriority, LoweredThreadIdlesOnTheProcessorButNotOnTheDisk) {
    const Priorities before = ofThisThread();
    Priorities lowered;
    std::thread([&] {
        lowerThreadPriority();
        lowered = ofThisThread();
    }).join();
    EXPECT_EQ(lowered.policy, SCHED_IDLE);
    EXPECT_EQ(lowered.nice, 19);
    EXPECT_EQ(lowered.io, (2 << 13) | 7);
    const Priorities after = ofThisThread();
    EXPECT_EQ(after.policy, before.policy);
    EXPECT_EQ(after.nice, before.nice);
    EXPECT_EQ(after.io, before.io);
}

} // namespace
} // namespace corvalin
