#include "link/delay_floor.h"

#include <ctime>

namespace q7352 {

using std::chrono::nanoseconds;

DelayFloor::DelayFloor() : start_(now()) {}

nanoseconds DelayFloor::now() {
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::chrono::seconds(ts.tv_sec) + nanoseconds(ts.tv_nsec);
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
    return now() - start_;
}

} // namespace q7352
