#pragma once

#include <cstdint>

#include "usb/usb_device.h"

namespace vxcam::sim {

// Faults planned for the camera's control requests. Counts run from the moment a fault is
// planned: 1 is the next request. Every request advances every count.
class ControlFaults {
public:
    struct Decision {
        usb::ControlOutcome outcome = usb::ControlOutcome::Ack;
        uint32_t lengthLimit = UINT32_MAX;  // an IN answer is cut to this many bytes
    };

    void refuseNth(uint32_t nth) { refuseIn_ = nth; }
    void neverAnswerNth(uint32_t nth) { hangIn_ = nth; }
    void notRespond(uint32_t times) { silentFor_ = times; }
    void shortenNth(uint32_t nth, uint32_t bytes) {
        shortIn_ = nth;
        shortLength_ = bytes;
    }
    void clear() { *this = ControlFaults(); }

    // What happens to the request now arriving.
    Decision next() {
        Decision decision;
        if (countDown(refuseIn_)) {
            decision.outcome = usb::ControlOutcome::Stall;
        }
        if (countDown(hangIn_)) {
            decision.outcome = usb::ControlOutcome::NoAnswer;
        }
        if (countDown(shortIn_)) {
            decision.lengthLimit = shortLength_;
        }
        if (silentFor_ != 0) {
            --silentFor_;
            decision.outcome = usb::ControlOutcome::NoResponse;
        }
        return decision;
    }

private:
    static bool countDown(uint32_t& count) { return count != 0 && --count == 0; }

    uint32_t refuseIn_ = 0;
    uint32_t hangIn_ = 0;
    uint32_t shortIn_ = 0;
    uint32_t shortLength_ = 0;
    uint32_t silentFor_ = 0;
};

}  // namespace vxcam::sim
