// The process's table of open device instances: a handle names its adapter until it is
// closed, the close waits for the uses under way, and a closed handle stays refused.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "camera_fixture.h"
#include "ks/device_handles.h"

namespace vxcam::test {
namespace {

using ks::DeviceHandles;

using DeviceHandlesTest = CameraFixture;

TEST_F(DeviceHandlesTest, AClosingHandleRefusesNewUsesAndWaitsForThoseUnderWay) {
    const sc::HANDLE handle = DeviceHandles::open(adapter());
    DeviceHandles::Use use = DeviceHandles::use(handle);
    ASSERT_TRUE(use);
    EXPECT_EQ(&use.adapter(), &adapter());

    std::atomic<bool> closed{false};
    std::thread closer([&] {
        EXPECT_TRUE(DeviceHandles::close(handle));
        closed = true;
    });
    // Once the close has begun, no new use is given...
    while (DeviceHandles::use(handle)) {
        std::this_thread::yield();
    }
    // ...and the close cannot end while a use is held.
    EXPECT_FALSE(closed.load());
    { DeviceHandles::Use ending = std::move(use); }
    closer.join();
    EXPECT_TRUE(closed.load());

    EXPECT_FALSE(DeviceHandles::use(handle));
    EXPECT_FALSE(DeviceHandles::close(handle));
    const sc::HANDLE next = DeviceHandles::open(adapter());
    EXPECT_NE(next, handle);
    EXPECT_TRUE(DeviceHandles::close(next));
}

}  // namespace
}  // namespace vxcam::test
