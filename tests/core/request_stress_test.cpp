// Many threads sending requests at once, with cancels, time-outs and (in the second test)
// the camera being brought up and torn down underneath them: every request is completed
// exactly once and nothing is lost or leaked.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "support/driver_harness.h"

namespace vxcam::test {
namespace {

using namespace std::chrono_literals;

// Sends at least `count` random stream and device requests, and more while `more` holds,
// cancelling some of the ones it sent. Returns what it sent.
std::vector<sc::Request*> sendRandomRequests(sc::Adapter& adapter, sc::HW_STREAM_OBJECT* stream,
                                             unsigned seed, int count,
                                             const std::atomic<bool>* more = nullptr) {
    // Each sender has its own seed, so its sequence of picks repeats from run to run, although the
    // thread timing does not.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> percent(0, 99);
    std::vector<sc::Request*> sent;
    sent.reserve(count);
    // The loop sends at least count requests, then keeps going while more is set.
    for (int i = 0; i < count || (more != nullptr && more->load()); ++i) {
        // Shares per 100: read 40, set state 15, get state 10, then 7 each for property, flush,
        // power state, open instance and command 0x10F.
        int pick = percent(random);
        sc::Request* request;
        if (pick < 40) {
            request = &adapter.newRead(stream, 1, 32);
        } else if (pick < 55) {
            request = &adapter.newRequest(sc::SRB_SET_STREAM_STATE, stream);
            // Any of the four values 0 to 3 may be requested, so senders move the stream in and
            // out of pause at random.
            request->srb.CommandData.StreamState = static_cast<ks::KSSTATE>(random() % 4);
        } else if (pick < 65) {
            request = &adapter.newRequest(sc::SRB_GET_STREAM_STATE, stream);
        } else if (pick < 72) {
            request = &adapter.newRequest(sc::SRB_GET_DEVICE_PROPERTY);
        } else if (pick < 79) {
            request = &adapter.newRequest(sc::SRB_BEGIN_FLUSH, stream);
        } else if (pick < 86) {
            request = &adapter.newRequest(sc::SRB_CHANGE_POWER_STATE);
            request->srb.CommandData.DeviceState =
                random() % 2 ? sc::PowerDeviceD0 : sc::PowerDeviceD3;
        } else if (pick < 93) {
            request = &adapter.newRequest(sc::SRB_OPEN_DEVICE_INSTANCE);
        } else {
            request = &adapter.newRequest(0x10F);
        }
        // A short time-out of 1 to 3 lets the ticker expire some requests while they are
        // outstanding.
        request->setTimeout(1 + random() % 3);
        adapter.send(*request);
        sent.push_back(request);
        // One send in five is followed by a cancel of a random earlier request. That request may
        // already be complete, or may be the one just sent.
        if (percent(random) < 20) {
            adapter.cancel(*sent[random() % sent.size()]);
        }
    }
    return sent;
}

// Every cancelled read came back without data; returns how many requests were cancelled.
int checkCancelled(const std::vector<std::vector<sc::Request*>>& batches) {
    // Only reads are checked for data; the other cancelled requests are just counted.
    int cancelled = 0;
    for (const auto& batch : batches) {
        for (sc::Request* request : batch) {
            if (request->status() != STATUS_CANCELLED) {
                continue;
            }
            ++cancelled;
            if (request->srb.Command == sc::SRB_READ_DATA) {
                EXPECT_EQ(request->header(0)->DataUsed, 0u);
            }
        }
    }
    return cancelled;
}

// Returns false if requests are still pending when the limit passes; true once none are pending.
bool waitUntilNothingPending(const sc::Adapter& adapter, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!adapter.pending().empty()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Four senders send 2000 requests each while a ticker thread drives time-outs, then the stream is
// stopped and the queue drained.
TEST(RequestStress, ConcurrentSendersWithCancelsAndTimeouts) {
    constexpr int kSenders = 4;
    constexpr int kPerSender = 2000;
    ResourceSnapshot before;
    {
        DriverHarness driver;
        sc::Adapter& adapter = driver.adapter();
        sc::HW_STREAM_OBJECT* stream = driver.initializeAndOpen();
        ASSERT_NE(stream, nullptr);

        std::atomic<bool> sending{true};
        // The ticker runs until all senders have joined, so time-outs fire throughout sending, not
        // only at the end.
        std::thread ticker([&] {
            while (sending) {
                adapter.tickTimeouts();
                std::this_thread::yield();
            }
        });
        std::vector<std::vector<sc::Request*>> sent(kSenders);
        std::vector<std::thread> senders;
        for (int s = 0; s < kSenders; ++s) {
            senders.emplace_back([&, s] {
                sent[s] = sendRandomRequests(adapter, stream, 1000 + s, kPerSender);
            });
        }
        for (auto& t : senders) {
            t.join();
        }
        sending = false;
        ticker.join();

        // Leave the pause state so that held reads are served, then drain.
        ASSERT_EQ(adapter.setStreamState(stream, ks::KSSTATE_STOP), STATUS_SUCCESS);
        ASSERT_TRUE(waitUntilNothingPending(adapter, 60s)) << adapter.pending().size();
        EXPECT_EQ(adapter.closeStream(stream), STATUS_SUCCESS);
        EXPECT_EQ(adapter.uninitialize(), STATUS_SUCCESS);
        EXPECT_EQ(driver.inFlight(), 0);
        // The count must reach at least the 8000 requests sent; it may be higher because the
        // harness's own requests also count.
        EXPECT_GE(adapter.completedCount(), uint64_t(kSenders * kPerSender));
        expectEveryRequestCompletedOnce(adapter);
        // About a fifth of the sends trigger a cancel, so across 8000 requests at least one must
        // end cancelled.
        EXPECT_GT(checkCancelled(sent), 0);
    }
    expectResourcesReturned(before);
}

// Senders keep sending while a cycler tears the camera down and brings it back up 40 times, with
// random pauses of up to 2 ms.
TEST(RequestStress, RequestsRacingInitialisationAndTeardown) {
    constexpr int kSenders = 3;
    constexpr int kPerSender = 1500;
    constexpr int kCycles = 40;
    ResourceSnapshot before;
    {
        DriverHarness driver;
        sc::Adapter& adapter = driver.adapter();
        sc::HW_STREAM_OBJECT* stream = driver.initializeAndOpen();
        ASSERT_NE(stream, nullptr);

        std::atomic<bool> cycling{true};
        // Fixed seed 7, so the pattern of pauses is the same in every run.
        std::thread cycler([&] {
            std::mt19937 random(7);
            for (int i = 0; i < kCycles; ++i) {
                EXPECT_EQ(adapter.uninitialize(), STATUS_SUCCESS);
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
                EXPECT_EQ(adapter.initialize(), STATUS_SUCCESS);
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
            }
            // Only after the last cycle do senders stop, once they have each sent 1500.
            cycling = false;
        });
        std::vector<std::vector<sc::Request*>> sent(kSenders);
        std::vector<std::thread> senders;
        for (int s = 0; s < kSenders; ++s) {
            senders.emplace_back([&, s] {
                sent[s] = sendRandomRequests(adapter, stream, 2000 + s, kPerSender, &cycling);
            });
        }
        for (auto& t : senders) {
            t.join();
        }
        cycler.join();

        // The cycler ends with an initialise, so the camera is up here. This tear-down ends the
        // worker before the drain.
        EXPECT_EQ(adapter.uninitialize(), STATUS_SUCCESS);
        ASSERT_TRUE(waitUntilNothingPending(adapter, 60s)) << adapter.pending().size();
        EXPECT_EQ(driver.inFlight(), 0);
        EXPECT_EQ(driver.dispatcher(), nullptr);
        expectEveryRequestCompletedOnce(adapter);
        EXPECT_GT(checkCancelled(sent), 0);
    }
    expectResourcesReturned(before);
}

}  // namespace
}  // namespace vxcam::test
