/*
 * Tests the simulated IRP layer. ImmediateBus completes each IRP inside its dispatch routine with
 * the status held in its device extension, and RoutineLog records what a completion routine was
 * called with. The parameterised cases check that the routine runs only when the control flag
 * matching the outcome is set. The other tests check that completing a built request signals its
 * event and frees it, that STATUS_MORE_PROCESSING_REQUIRED leaves the IRP allocated for its owner
 * to send again, that a cancel routine runs once, and that a failed pool allocation yields no IRP.
 * Live IRPs are counted through the IRP pool tag.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "kernel/pool.h"
#include "usb/irp.h"

namespace kernel {
namespace {

// A bus that completes every IRP at once with the status it is given.
struct ImmediateBus {
    static NTSTATUS dispatch(DEVICE_OBJECT* device, IRP* irp) {
        // The extension points at the bus's own `status` field, so the status must be set on the
        // bus before the call.
        const NTSTATUS status = *static_cast<NTSTATUS*>(device->DeviceExtension);
        irp->IoStatus.Status = status;
        IofCompleteRequest(irp);  // a built request is gone after this
        // Returns the saved status because the IRP itself may already be freed.
        return status;
    }
    NTSTATUS status = STATUS_SUCCESS;
    DEVICE_OBJECT device{&ImmediateBus::dispatch, &status, 1};
};

struct RoutineLog {
    int calls = 0;
    // Starts non-null so a null received by the routine shows up as a change.
    DEVICE_OBJECT* device = reinterpret_cast<DEVICE_OBJECT*>(1);
    // The default answer keeps the IRP with its owner after completion.
    NTSTATUS answer = STATUS_MORE_PROCESSING_REQUIRED;
};

NTSTATUS logCompletion(DEVICE_OBJECT* device, IRP*, void* context) {
    auto* log = static_cast<RoutineLog*>(context);
    log->calls += 1;
    log->device = device;
    return log->answer;
}

// Allocations outstanding under the IRP tag; tests compare this count before and after.
int64_t liveIrps() { return poolUsage(kIrpPoolTag).allocations; }

struct InvokeCase {
    NTSTATUS status;
    bool cancelled;
    bool onSuccess, onError, onCancel;
    bool invoked;
};

void PrintTo(const InvokeCase& c, std::ostream* out) {
    *out << "status " << std::hex << c.status << (c.cancelled ? " cancelled" : "") << " control "
         << (c.onSuccess ? "S" : "") << (c.onError ? "E" : "") << (c.onCancel ? "C" : "");
}

class CompletionInvocation : public ::testing::TestWithParam<InvokeCase> {};

TEST_P(CompletionInvocation, FollowsTheControlBits) {
    const InvokeCase& c = GetParam();
    ImmediateBus bus;
    bus.status = c.status;
    IrpPtr irp(IoAllocateIrp(2));
    RoutineLog log;
    IoGetNextIrpStackLocation(irp.get())->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    IoSetCompletionRoutine(irp.get(), &logCompletion, &log, c.onSuccess, c.onError, c.onCancel);
    if (c.cancelled) {
        // Cancelled before it is sent. With no cancel routine this only marks the IRP, as
        // CancelCallsTheCancelRoutineOnce shows.
        IoCancelIrp(irp.get());
    }
    EXPECT_EQ(IofCallDriver(&bus.device, irp.get()), c.status);
    EXPECT_EQ(log.calls, c.invoked ? 1 : 0);
    // Once completion has run, the stack location is back at the top.
    EXPECT_EQ(irp->CurrentLocation, irp->StackCount);  // back with its creator
}

INSTANTIATE_TEST_SUITE_P(Irp, CompletionInvocation,
                         ::testing::Values(InvokeCase{STATUS_SUCCESS, false, true, false, false, true},
                                           InvokeCase{STATUS_SUCCESS, false, false, true, true, false},
                                           InvokeCase{STATUS_UNSUCCESSFUL, false, false, true, false, true},
                                           InvokeCase{STATUS_UNSUCCESSFUL, false, true, false, true, false},
                                           InvokeCase{STATUS_CANCELLED, true, false, false, true, true},
                                           InvokeCase{STATUS_CANCELLED, true, true, false, false, false}));

TEST(Irp, BuiltRequestCompletionSignalsTheEventAndFreesTheIrp) {
    ImmediateBus bus;
    bus.status = STATUS_UNSUCCESSFUL;
    Event event(EventType::Notification);
    IO_STATUS_BLOCK ioStatus{STATUS_PENDING, 7};
    const int64_t before = liveIrps();
    IRP* irp = IoBuildDeviceIoControlRequest(0x220003, &bus.device, nullptr, 0, nullptr, 0, true,
                                             &event, &ioStatus);
    ASSERT_NE(irp, nullptr);
    EXPECT_EQ(IoGetNextIrpStackLocation(irp)->MajorFunction, IRP_MJ_INTERNAL_DEVICE_CONTROL);
    EXPECT_EQ(IoGetNextIrpStackLocation(irp)->IoControlCode, 0x220003u);
    // Completion copies the status into ioStatus, signals the event and frees the IRP, so the live
    // count returns to its starting value.
    EXPECT_EQ(IofCallDriver(&bus.device, irp), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(event.readState(), 1);
    EXPECT_EQ(ioStatus.Status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(liveIrps(), before);
}

TEST(Irp, MoreProcessingRequiredKeepsTheIrpWithItsOwner) {
    ImmediateBus bus;
    Event event(EventType::Notification);
    IO_STATUS_BLOCK ioStatus{STATUS_PENDING, 0};
    const int64_t before = liveIrps();
    IrpPtr irp(IoBuildDeviceIoControlRequest(0x220003, &bus.device, nullptr, 0, nullptr, 0, true,
                                             &event, &ioStatus));
    RoutineLog log;
    // The routine's answer stops completion here. The event stays unsignalled, ioStatus keeps
    // STATUS_PENDING, and the IRP stays allocated in the IrpPtr.
    IoSetCompletionRoutine(irp.get(), &logCompletion, &log, true, true, true);
    EXPECT_EQ(IofCallDriver(&bus.device, irp.get()), STATUS_SUCCESS);
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.device, nullptr);  // the IRP's creator has no location of its own
    EXPECT_EQ(event.readState(), 0);
    EXPECT_EQ(ioStatus.Status, STATUS_PENDING);
    EXPECT_EQ(liveIrps(), before + 1);
    // The owner may send it again.
    IoSetCompletionRoutine(irp.get(), &logCompletion, &log, true, true, true);
    EXPECT_EQ(IofCallDriver(&bus.device, irp.get()), STATUS_SUCCESS);
    EXPECT_EQ(log.calls, 2);
    irp.reset();
    EXPECT_EQ(liveIrps(), before);
}

// Global because a cancel routine receives only the IRP and no context.
int gCancelCalls = 0;
void countCancel(IRP*) { ++gCancelCalls; }

TEST(Irp, CancelCallsTheCancelRoutineOnce) {
    IrpPtr irp(IoAllocateIrp(1));
    gCancelCalls = 0;
    // With no routine, cancel returns false but still sets Cancel. After a routine is set, the
    // first cancel returns true and the second returns false, and the routine has run only once.
    EXPECT_FALSE(IoCancelIrp(irp.get()));  // nobody holds it
    EXPECT_EQ(irp->Cancel, 1);
    IoSetCancelRoutine(irp.get(), &countCancel);
    EXPECT_TRUE(IoCancelIrp(irp.get()));
    EXPECT_FALSE(IoCancelIrp(irp.get()));
    EXPECT_EQ(gCancelCalls, 1);
}

TEST(Irp, AllocationFailureGivesNoIrp) {
    // Makes the allocation below fail; injectPoolFailure(0) clears the injection so later tests
    // allocate normally.
    injectPoolFailure(1, kIrpPoolTag);
    EXPECT_EQ(IoAllocateIrp(2), nullptr);
    injectPoolFailure(0);
}

}  // namespace
}  // namespace kernel
