#pragma once

namespace vxcam {

// Steps the owner of a bridge model adds to its power sequences: one before `Wake` touches
// the bridge (a false result abandons the wake-up) and one after `Sleep` has put it to
// sleep (its result is the result of `Sleep`). A model without hooks behaves as if both
// returned true.
class AsicPowerHooks {
public:
    virtual ~AsicPowerHooks() = default;
    virtual bool BeforeWake() = 0;
    virtual bool AfterSleep() = 0;
};

}  // namespace vxcam
