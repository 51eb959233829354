#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "vxcam/camera_property_set.h"

// What the test proxy module (fake_ksproxy) records of the requests a property page sends
// through its KsSynchronousDeviceControl, and how it answers them. The module holds one
// recorder; a test reaches it through the module's `fake_ksproxy_recorder` export.
namespace vxcam::test {

struct KsProxyRecorder {
    // Every request as it came in (the 40 bytes, the value as the caller passed it).
    std::vector<vxcam::camera_set::Request> requests;
    // The value a get of an id answers; an id not listed answers 0.
    std::map<uint32_t, int32_t> answers;
    // Ids whose requests fail with E_FAIL.
    std::set<uint32_t> failing;
    int calls = 0;

    void reset() {
        requests.clear();
        answers.clear();
        failing.clear();
        calls = 0;
    }
};

using KsProxyRecorderFunction = KsProxyRecorder* (*)();
inline constexpr const char* kKsProxyRecorderSymbol = "fake_ksproxy_recorder";

}  // namespace vxcam::test
