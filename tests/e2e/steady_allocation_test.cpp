// Streaming in its steady state takes no memory per picture: once the stream runs, further
// reads make no pool allocation with the driver's tag and no IRP allocation, and the driver's
// code calls no global operator new. This program's operator new (driver_new_counter.cpp)
// counts the calls made while the calling thread runs driver code (as the platform marks
// it, kernel/driver_context.h); the USB host's and the camera's own threads are not driver
// code, except while the host runs a driver's completion routine.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>

#include "core/camera_settings.h"
#include "core/driver_memory.h"
#include "core/property_sets.h"
#include "driver_new_counter.h"
#include "kernel/driver_context.h"
#include "kernel/pool.h"
#include "kernel/system_thread.h"
#include "registry/system_registry.h"
#include "sim/picture_stream.h"
#include "stream_session.h"
#include "usb/irp.h"

namespace vxcam::test {
namespace {

// ---- The mark at the platform's entry points into a driver ----

std::atomic<int> gSeen{0};
constexpr int kThreadMarked = 1, kCompletionMarked = 2, kReceiveMarked = 4,
              kReceiveMarkedAfter = 8;

void markedThread(void* done) {
    if (kernel::inDriverContext()) {
        gSeen |= kThreadMarked;
    }
    static_cast<kernel::Event*>(done)->set();
}

NTSTATUS completionRoutine(kernel::DEVICE_OBJECT*, kernel::IRP*, void*) {
    if (kernel::inDriverContext()) {
        gSeen |= kCompletionMarked;
    }
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS completeAtOnce(kernel::DEVICE_OBJECT*, kernel::IRP* irp) {
    irp->IoStatus = {STATUS_SUCCESS, 0};
    kernel::IofCompleteRequest(irp);
    return STATUS_SUCCESS;
}

void receivePacket(sc::HW_STREAM_REQUEST_BLOCK* srb) {
    if (kernel::inDriverContext()) {
        gSeen |= kReceiveMarked;
    }
    srb->Status = STATUS_SUCCESS;
    sc::HW_TIME_CONTEXT time{};
    sc::StreamClassQueryMasterClockSync(nullptr, &time);
    sc::StreamClassDeviceNotification(sc::DeviceRequestComplete, srb->HwDeviceExtension, srb);
    if (kernel::inDriverContext()) {
        gSeen |= kReceiveMarkedAfter;
    }
}

NTSTATUS minidriverEntry(kernel::DRIVER_OBJECT* driver, const char* registryPath) {
    sc::HW_INITIALIZATION_DATA init{};
    init.HwInitializationDataSize = sc::kHwInitializationDataSize;
    init.HwReceivePacket = &receivePacket;
    init.DeviceExtensionSize = 8;
    return sc::StreamClassRegisterAdapter(driver, registryPath, &init);
}

// Marked as driver code: a system thread's routine, a completion routine, the minidriver's
// receive routine (still after the class services it calls have returned), and nothing once
// they are done. The count sees an allocation in driver code and not one in platform code.
TEST(DriverContext, PlatformMarksWhereItRunsDriverCode) {
    gSeen = 0;
    EXPECT_FALSE(kernel::inDriverContext());

    kernel::Event done(kernel::EventType::Notification);
    ASSERT_EQ(kernel::createSystemThread(nullptr, &markedThread, &done), STATUS_SUCCESS);
    done.wait();

    kernel::DEVICE_OBJECT lower{&completeAtOnce, nullptr, 1};
    kernel::IrpPtr irp(kernel::IoAllocateIrp(1));
    ASSERT_TRUE(irp);
    kernel::IoSetCompletionRoutine(irp.get(), &completionRoutine, nullptr, true, true, true);
    kernel::IofCallDriver(&lower, irp.get());

    sc::StreamClassHost host(&minidriverEntry);
    std::unique_ptr<sc::Adapter> adapter = host.createAdapter();
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->call(adapter->newRequest(sc::SRB_OPEN_DEVICE_INSTANCE)), STATUS_SUCCESS);

    EXPECT_EQ(gSeen.load(), kThreadMarked | kCompletionMarked | kReceiveMarked | kReceiveMarkedAfter);
    EXPECT_FALSE(kernel::inDriverContext());

    const uint64_t before = driverNewCalls();
    {
        kernel::DriverContextScope driver;
        void* volatile block = ::operator new(24);
        ::operator delete(block);
        {
            kernel::PlatformContextScope platform;
            void* volatile other = ::operator new(24);
            ::operator delete(other);
        }
    }
    EXPECT_EQ(driverNewCalls(), before + 1);
}

// ---- Steady streaming ----

class SteadyStreaming : public ::testing::Test {
protected:
    void SetUp() override { registry::systemRegistry().clear(); }
    void TearDown() override { registry::systemRegistry().clear(); }
};

// Reads alternate between two requests of their own, as a client with two buffers does, so
// that the stream class allocates nothing per read either. True when the read delivered a
// picture.
bool readPicture(sc::Adapter& adapter, sc::Request& read) {
    adapter.recycle(read);
    adapter.send(read);
    EXPECT_TRUE(read.waitForCompletion(std::chrono::seconds(10)));
    EXPECT_EQ(read.status(), STATUS_SUCCESS);
    return read.header(0)->DataUsed != 0;
}

// Two ways a camera streams: a still picture sent as fast as the driver takes it (many
// frames per read, every one through the driver's assembly and processing, compressed once
// and resent), and a moving scene in real time, whose changing light keeps the exposure and
// colour loops writing registers. The third runs every picture effect and photo frame in
// turn, one a picture, changed through the camera's "Effect" property before each read.
struct SteadyCase {
    const char* name;
    sim::Pacing pacing;
    bool replay;
    sim::Scene scene;
    bool effects = false;
};

// Every value of the effect cycle that changes the picture.
constexpr uint32_t kEffectValues[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                      15, 16, 48, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26};

void selectEffect(sc::Adapter& adapter, uint32_t value) {
    sc::Request& set = adapter.newProperty(sc::SRB_SET_DEVICE_PROPERTY, PROPSETID_CAMERA_SETTINGS,
                                           kEffect, ks::KSPROPERTY_TYPE_SET, kValuePropertySize,
                                           kValuePropertySize);
    std::memcpy(set.propertyData() + sizeof(ks::KSPROPERTY), &value, sizeof value);
    EXPECT_EQ(adapter.call(set), STATUS_SUCCESS);
}

class SteadyStreamingCases : public SteadyStreaming,
                             public ::testing::WithParamInterface<SteadyCase> {};

INSTANTIATE_TEST_SUITE_P(
    Streams, SteadyStreamingCases,
    ::testing::Values(SteadyCase{"StillAsFastAsTaken", sim::Pacing::AsFastAsTaken, true,
                                 sim::Scene::ColourBars},
                      SteadyCase{"MovingInRealTime", sim::Pacing::RealTime, false,
                                 sim::Scene::Moving},
                      SteadyCase{"EveryEffectInTurn", sim::Pacing::AsFastAsTaken, true,
                                 sim::Scene::ColourBars, true}),
    [](const ::testing::TestParamInfo<SteadyCase>& param) { return std::string(param.param.name); });

TEST_P(SteadyStreamingCases, ReadsMakeNoAllocationInTheDriver) {
    constexpr int kWarmUpPictures = 30;
    constexpr int kMeasuredPictures = 60;
    StreamSession s(host::RigOptions::product(0x1B3F, 0x2D3E, 6));
    sim::PictureStream& pictures = s.rig().camera().pictureStream();
    pictures.setPacing(GetParam().pacing);
    pictures.setReplay(GetParam().replay);
    pictures.setScene(GetParam().scene);
    ASSERT_TRUE(s.bringUp());
    ASSERT_EQ(s.open(640, 480, 24), STATUS_SUCCESS);
    ASSERT_EQ(s.setState(ks::KSSTATE_RUN), STATUS_SUCCESS);

    std::array<sc::Request*, 2> reads{};
    for (sc::Request*& read : reads) {
        read = &s.adapter().newRead(s.stream(), 1, s.imageSize());
        s.adapter().call(*read);
    }
    // With effects, the next effect is selected before every read.
    size_t effect = 0;
    const auto nextEffect = [&] {
        if (GetParam().effects) {
            selectEffect(s.adapter(), kEffectValues[effect++ % std::size(kEffectValues)]);
        }
    };
    int got = 0;
    for (int i = 0; i < kWarmUpPictures + 40 && got < kWarmUpPictures; ++i) {
        nextEffect();
        got += readPicture(s.adapter(), *reads[size_t(i) % 2]) ? 1 : 0;
    }
    ASSERT_EQ(got, kWarmUpPictures);

    const kernel::PoolUsage pool = kernel::poolUsage(kPoolTag);
    const kernel::PoolUsage irps = kernel::poolUsage(kernel::kIrpPoolTag);
    clearDriverNewCalls();
    const uint64_t framesBefore = pictures.counters().frames;
    got = 0;
    for (int i = 0; i < kMeasuredPictures + 20 && got < kMeasuredPictures; ++i) {
        nextEffect();
        got += readPicture(s.adapter(), *reads[size_t(i) % 2]) ? 1 : 0;
    }
    const uint64_t framesSent = pictures.counters().frames - framesBefore;
    const uint64_t driverNews = driverNewCalls();
    const kernel::PoolUsage poolAfter = kernel::poolUsage(kPoolTag);
    const kernel::PoolUsage irpsAfter = kernel::poolUsage(kernel::kIrpPoolTag);

    EXPECT_EQ(got, kMeasuredPictures);
    EXPECT_GE(framesSent, uint64_t(kMeasuredPictures));
    EXPECT_EQ(poolAfter.total - pool.total, 0) << "pool allocations with the driver's tag";
    EXPECT_EQ(poolAfter.allocations, pool.allocations);
    EXPECT_EQ(irpsAfter.total - irps.total, 0) << "IRPs allocated";
    EXPECT_EQ(driverNews, 0u) << "operator new in driver code, first sizes: "
                              << (driverNews != 0 ? firstDriverNewSizes() : std::string());

    ASSERT_EQ(s.setState(ks::KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(s.finish(), STATUS_SUCCESS);
}

}  // namespace
}  // namespace vxcam::test
