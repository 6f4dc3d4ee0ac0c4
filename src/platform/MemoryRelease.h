#pragma once

namespace corvalin {

// Gives the memory the program has freed back to the system: the allocator keeps freed memory in
// its per-thread pools, where days of song changes leave it scattered.
void releaseFreedMemory();

// Keeps the allocator to two pools for all threads. By default it gives threads up to eight
// pools a processor; threads that come and go (a feed fetch, a speech reader) then leave freed
// memory scattered over several pools, which grows the program by a few hundred kilobytes an
// hour. Call before any thread starts.
void limitAllocatorPools();

} // namespace corvalin
