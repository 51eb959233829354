#pragma once

// Whether the calling thread is running driver code. The platform marks the places where it
// hands control to a driver: the stream class calling the minidriver's routines, a system
// thread running its routine, IofCompleteRequest calling a completion routine. It clears
// the mark where a driver calls back into the platform's own code: the USB host's dispatch
// and cancel routines and the stream-class notification and clock services. The USB
// host's controller thread and the simulated devices' threads are not driver code, except
// while they run a completion routine. Tests use the mark to attribute work, such as heap
// allocations, to the driver.
namespace kernel {

namespace detail {
inline constinit thread_local bool tDriverContext = false;
}  // namespace detail

inline bool inDriverContext() noexcept { return detail::tDriverContext; }

// Marks (or, with `driver` false, unmarks) the calling thread while it lives; nests.
class DriverContextScope {
public:
    explicit DriverContextScope(bool driver = true) noexcept : previous_(detail::tDriverContext) {
        detail::tDriverContext = driver;
    }
    ~DriverContextScope() { detail::tDriverContext = previous_; }
    DriverContextScope(const DriverContextScope&) = delete;
    DriverContextScope& operator=(const DriverContextScope&) = delete;

private:
    bool previous_;
};

// The platform's own code called from a driver.
class PlatformContextScope : public DriverContextScope {
public:
    PlatformContextScope() noexcept : DriverContextScope(false) {}
};

}  // namespace kernel
