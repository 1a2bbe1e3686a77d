#include "link/delay_floor.h"

#include <ctime>

namespace q7352 {

using std::chrono::nanoseconds;

namespace {
nanoseconds read_clock(clockid_t clock) {
    timespec ts;
    ::clock_gettime(clock, &ts);
    return std::chrono::seconds(ts.tv_sec) + nanoseconds(ts.tv_nsec);
}
} // namespace

DelayFloor::DelayFloor() : start_(run_time()) {}

nanoseconds DelayFloor::now() {
    return read_clock(CLOCK_MONOTONIC);
}

nanoseconds DelayFloor::run_time() {
    return read_clock(CLOCK_PROCESS_CPUTIME_ID);
}

void DelayFloor::count() {
    if (counting_) {
        due_ += kCountFloor;
    } else {
        due_ = now() + kCountFloor;
        counting_ = true;
    }
    while (now() < due_) {
    }
}

nanoseconds DelayFloor::elapsed() const {
    return run_time() - start_;
}

} // namespace q7352
