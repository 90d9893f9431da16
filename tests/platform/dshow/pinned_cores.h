// Narrows the calling thread (and every thread it starts from then on) to its first
// `cores` CPUs, as taskset does for a process, so that the cores the process may run on
// are those a test wants; restores the old set at its end.
#pragma once

#include <sched.h>

class PinnedCores {
  public:
    explicit PinnedCores(int cores) {
        CPU_ZERO(&old_);
        sched_getaffinity(0, sizeof old_, &old_);
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
            if (CPU_ISSET(cpu, &old_)) {
                CPU_SET(cpu, &set);
                ++taken;
            }
        ok_ = sched_setaffinity(0, sizeof set, &set) == 0;
    }
    ~PinnedCores() { sched_setaffinity(0, sizeof old_, &old_); }
    PinnedCores(const PinnedCores&) = delete;
    PinnedCores& operator=(const PinnedCores&) = delete;
    bool ok() const { return ok_; }

  private:
    cpu_set_t old_;
    bool ok_ = false;
};
