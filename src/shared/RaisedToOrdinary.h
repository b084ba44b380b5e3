#pragma once

#include "platform/ThreadPriority.h"

namespace ferrow::shared {

// While it lives, the calling thread runs as an ordinary thread when it ran
// in the idle class, caught up or was niced; then it goes back. For what a
// background thread does while others may wait for it: under a lock that
// answering threads take too, or holding the process's memory-map lock
// (mapping or unmapping memory), which every thread that maps, unmaps or
// changes a mapping waits for. Other work may keep an idle-class thread off
// the CPU for seconds. Best effort, as every change of class (ThreadPriority).
// On a queue's worker, no other thread changes its level meanwhile.
class RaisedToOrdinary {
public:
    RaisedToOrdinary();
    ~RaisedToOrdinary();
    RaisedToOrdinary(const RaisedToOrdinary&) = delete;
    RaisedToOrdinary& operator=(const RaisedToOrdinary&) = delete;

private:
    int policy_;
    int nice_;
    bool raised_ = false;
    platform::ThreadPriority::Holds* holds_;
};

}  // namespace ferrow::shared
