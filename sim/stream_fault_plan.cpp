/*
 * Decides, index by index, whether a planned stream fault fires. A rule first checks its window of
 * indices and then, when it has a chance, makes a repeatable draw from its seed and the index. The
 * factories build on one another, and a plan returns the first rule in the order they were added.
 */
#include "stream_fault_plan.h"

namespace vxcam::sim {

bool FaultRule::firesAt(uint64_t index) const {
    if (index < at || run == 0) {
        return false;
    }
    const uint64_t since = index - at;
    // With at 10, every 5 and run 2, indices 10, 11, 15, 16 and so on fire; with every 0, only 10
    // and 11 do.
    if (every == 0 ? since >= run : since % every >= run) {
        return false;
    }
    if (perMille == 0) {
        return true;
    }
    // The same seed and index always give the same outcome, so a run can be repeated.
    uint64_t x = (seed ^ (index * 0x9E3779B97F4A7C15ull)) + 0x632BE59BD9B4E019ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x % 1000 < perMille;
}

FaultRule FaultRule::once(StreamFault kind, uint64_t at, uint64_t run) {
    FaultRule rule;
    rule.kind = kind;
    rule.at = at;
    rule.run = run;
    return rule;
}

FaultRule FaultRule::periodic(StreamFault kind, uint64_t first, uint64_t every, uint64_t run) {
    FaultRule rule = once(kind, first, run);
    rule.every = every;
    return rule;
}

FaultRule FaultRule::random(StreamFault kind, uint32_t perMille, uint64_t seed) {
    // Every index from 0 is selected, so the chance alone decides.
    FaultRule rule = periodic(kind, 0, 1);
    rule.perMille = perMille;
    rule.seed = seed;
    return rule;
}

FaultRule FaultRule::failedTransfers(uint64_t at, uint64_t run, usb::USBD_STATUS usbd, NTSTATUS irp) {
    FaultRule rule = once(StreamFault::FailedTransfer, at, run);
    rule.usbdStatus = usbd;
    rule.irpStatus = irp;
    return rule;
}

std::optional<FaultRule> StreamFaultPlan::fires(StreamFault kind, uint64_t index) const {
    // A later rule of the same kind is hidden where an earlier one also fires.
    for (const FaultRule& rule : rules_) {
        if (rule.kind == kind && rule.firesAt(index)) {
            return rule;
        }
    }
    return std::nullopt;
}

}  // namespace vxcam::sim
