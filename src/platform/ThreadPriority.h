#pragma once

namespace corvalin {

// Makes the calling thread (and the processes it starts) yield to everything else: idle CPU
// scheduling at the lowest nice value. Its disk reads stay in the ordinary best-effort class at
// its lowest level: an idle-scheduled thread would otherwise read at idle I/O priority, which the
// disk scheduler holds back for seconds whenever anything else reads or writes.
void lowerThreadPriority();

} // namespace corvalin
