#pragma once

#include "com/com_object.h"
#include "ks/ks_object.h"

namespace vxcam::test {

// The device a page talks to: an object with IKsObject, whose handle is only a token (the
// test proxy does not look it up).
class FakeDevice final : public com::ComObject<ks::IKsObject> {
public:
    sc::HANDLE KsGetObjectHandle() override { return &token_; }

private:
    int token_ = 0;
};

}  // namespace vxcam::test
