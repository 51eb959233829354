// The EEPROM command channel end to end: a tool's commands written into the camera's
// settings key run against the simulated module's EEPROM over the bridge's serial bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/registry_keys.h"
#include "kernel/system_thread.h"
#include "registry/system_registry.h"
#include "stream_session.h"
#include "usb/camera_device.h"

namespace vxcam::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kDone = 0;
constexpr uint32_t kFailed = 1;

// Sets a driver option for every sensor model, before the camera comes up.
void setOption(const char* name, uint32_t value) {
    for (const char* sensor : kSensorNames) {
        const std::string key = std::string(kDefaultSettingsKey) + sensor;
        registry::systemRegistry().write(key, name, registry::REG_DWORD, &value, sizeof value);
    }
}

Bytes withPrefix(uint16_t address, uint16_t count, const Bytes& payload) {
    Bytes data;
    data.reserve(4 + payload.size());
    for (const uint8_t b : {uint8_t(address), uint8_t(address >> 8), uint8_t(count), uint8_t(count >> 8)}) {
        data.push_back(b);
    }
    for (const uint8_t b : payload) {
        data.push_back(b);
    }
    return data;
}

class CommandChannelTest : public ::testing::Test {
protected:
    void SetUp() override { registry::systemRegistry().clear(); }
    void TearDown() override {
        if (session_) {
            EXPECT_EQ(session_->rig().uninitialize(), STATUS_SUCCESS);
            session_.reset();
        }
        registry::systemRegistry().clear();
    }

    void bringUp(host::RigOptions options = host::RigOptions::product(0x1B3F, 0x2D3E, 6)) {
        session_ = std::make_unique<StreamSession>(options);
        setOption("APInterfaceEnable", 1);
        ASSERT_TRUE(session_->bringUp());
        ASSERT_NE(session_->rig().extension().commandChannel, nullptr);
    }

    const char* key() { return session_->rig().extension().camera->identity.settingsKeyPath; }
    registry::Registry& machine() { return registry::systemRegistry(); }
    sim::SimulatedCamera& camera() { return session_->rig().camera(); }
    Bytes eeprom() {
        auto content = camera().eepromContent();
        return content ? Bytes(content->begin(), content->end()) : Bytes{};
    }
    Bytes eepromAt(uint32_t address, uint32_t count) {
        const Bytes memory = eeprom();
        return Bytes(memory.begin() + address, memory.begin() + address + count);
    }
    void setEeprom(uint8_t address, const Bytes& bytes) {
        camera().withSerialDevices([&](sim::SerialDevices& d) {
            for (size_t i = 0; i < bytes.size(); ++i) {
                d.eeprom->setByte(uint8_t(address + i), bytes[i]);
            }
        });
    }
    std::optional<Bytes> storedData() {
        auto value = machine().read(key(), "Data");
        return value ? std::optional<Bytes>(value->data) : std::nullopt;
    }

    // Writes the command as a tool does and waits for the driver to finish it; the result,
    // or nullopt when "CMDStatus" never came back to 0.
    std::optional<uint32_t> run(std::optional<uint32_t> command,
                                std::optional<registry::Value> data = std::nullopt) {
        if (data) {
            machine().write(key(), "Data", *data);
        }
        if (command) {
            machine().write(key(), "CMD", registry::Value::dword(*command));
        }
        machine().write(key(), "CMDStatus", registry::Value::dword(1));
        for (int i = 0; i < 1000; ++i) {
            auto status = machine().read(key(), "CMDStatus");
            if (status && status->asDword() == 0) {
                auto result = machine().read(key(), "CMDResult");
                return result ? result->asDword() : 0xFFFFFFFF;
            }
            std::this_thread::sleep_for(5ms);
        }
        return std::nullopt;
    }

    std::unique_ptr<StreamSession> session_;
};

// Each command in turn on one module: what it stores in the EEPROM and answers in "Data".
TEST_F(CommandChannelTest, EveryCommandAgainstTheModulesEeprom) {
    ASSERT_NO_FATAL_FAILURE(bringUp());

    // 0: four bytes to addresses 4..7. The prefix stays in the driver's buffer for command 1.
    const Bytes word = {0xA1, 0xA2, 0xA3, 0xA4};
    EXPECT_EQ(run(0, registry::Value::binary(withPrefix(0x2211, 0x4433, word))), kDone);
    EXPECT_EQ(eepromAt(4, 4), word);

    // 1: addresses 4..7 back, behind the prefix of the last "Data" read.
    EXPECT_EQ(run(1), kDone);
    EXPECT_EQ(storedData(), withPrefix(0x2211, 0x4433, word));

    // 4 and 5: bytes anywhere, and back.
    const Bytes block = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(run(4, registry::Value::binary(withPrefix(0x40, 9, block))), kDone);
    EXPECT_EQ(eepromAt(0x40, 9), block);
    EXPECT_EQ(run(5, registry::Value::binary(withPrefix(0x40, 9, {}))), kDone);
    EXPECT_EQ(storedData(), withPrefix(0x40, 9, block));

    // 2 and 3: the list from address 8 with its end mark, and back without it.
    const Bytes list = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
    EXPECT_EQ(run(2, registry::Value::binary(withPrefix(0, 0, list))), kDone);
    EXPECT_EQ(eepromAt(8, 8),
              (Bytes{0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0xFF, 0xFF}));
    EXPECT_EQ(run(3), kDone);
    EXPECT_EQ(storedData(), withPrefix(0, 0, list));

    // An unknown command, and none at all, fail without touching the EEPROM.
    const Bytes before = eeprom();
    EXPECT_EQ(run(6), kFailed);
    machine().remove(key(), "CMD");
    EXPECT_EQ(run(std::nullopt), kFailed);
    EXPECT_EQ(eeprom(), before);
}

TEST_F(CommandChannelTest, NothingHappensUntilAToolSetsTheStatus) {
    ASSERT_NO_FATAL_FAILURE(bringUp());
    machine().write(key(), "CMD", registry::Value::dword(1));
    std::this_thread::sleep_for(500ms);  // two polls and more
    EXPECT_FALSE(machine().read(key(), "CMDResult"));
    EXPECT_FALSE(storedData());
}

TEST_F(CommandChannelTest, CommandOneOnAFreshDeviceAnswersAZeroPrefix) {
    ASSERT_NO_FATAL_FAILURE(bringUp());
    setEeprom(4, {0x5A, 0x6B, 0x7C, 0x8D});
    EXPECT_EQ(run(1), kDone);
    EXPECT_EQ(storedData(), (Bytes{0, 0, 0, 0, 0x5A, 0x6B, 0x7C, 0x8D}));
}

TEST_F(CommandChannelTest, CommandThreeStopsAtTheEndMark) {
    ASSERT_NO_FATAL_FAILURE(bringUp());
    setEeprom(8, {0x01, 0x02, 0xFF, 0xFF, 0x03, 0x04});
    EXPECT_EQ(run(3), kDone);
    EXPECT_EQ(storedData(), (Bytes{0, 0, 0, 0, 0x01, 0x02}));

    // Without an end mark in the 254 pairs the buffer holds, the command fails and "Data"
    // keeps what it had.
    setEeprom(10, {0x00, 0x00});
    EXPECT_EQ(run(3), kFailed);
    EXPECT_EQ(storedData(), (Bytes{0, 0, 0, 0, 0x01, 0x02}));
}

TEST_F(CommandChannelTest, CommandFiveReadsAtMostFiveHundredBytes) {
    ASSERT_NO_FATAL_FAILURE(bringUp());
    for (uint32_t a = 0x10; a < 0x100; ++a) {
        setEeprom(uint8_t(a), {uint8_t(a * 7 + 3)});
    }
    EXPECT_EQ(run(5, registry::Value::binary(withPrefix(0x20, 600, {}))), kDone);
    const Bytes memory = eeprom();
    Bytes expected = withPrefix(0x20, 600, {});
    for (uint32_t k = 0; k < 500; ++k) {
        expected.push_back(memory[(0x20 + k) % 256]);  // the address wraps as the chip's does
    }
    EXPECT_EQ(storedData(), expected);
}

TEST_F(CommandChannelTest, CommandFourWritesNoMoreThanThePayload) {
    ASSERT_NO_FATAL_FAILURE(bringUp());
    setEeprom(0x30, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE});
    EXPECT_EQ(run(4, registry::Value::binary(withPrefix(0x30, 50, {7, 8, 9}))), kDone);
    EXPECT_EQ(eepromAt(0x30, 5),
              (Bytes{7, 8, 9, 0xEE, 0xEE}));
}

// "Data" that is not a binary value with its prefix, or that asks more than the command can
// do, fails the command and leaves the EEPROM as it was; the channel goes on serving.
TEST_F(CommandChannelTest, MalformedDataIsRefused) {
    ASSERT_NO_FATAL_FAILURE(bringUp());
    const struct {
        const char* what;
        uint32_t command;
        registry::Value data;
    } cases[] = {
        {"a number", 4, registry::Value::dword(0x00040040)},
        {"a string", 4, registry::Value::string("hello")},
        {"a short prefix", 4, registry::Value::binary({0x40, 0})},
        {"longer than the buffer", 4, registry::Value::binary(Bytes(600, 0x11))},
        {"command 0 without four bytes", 0, registry::Value::binary(withPrefix(0, 0, {1, 2}))},
        {"a list that would wrap past the last address", 2,
         registry::Value::binary(withPrefix(0, 0, Bytes(247, 0x22)))},
        {"a list that fills the buffer", 2, registry::Value::binary(withPrefix(0, 0, Bytes(508, 0x22)))},
    };
    const Bytes before = eeprom();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(c.command, c.data), kFailed);
        EXPECT_EQ(eeprom(), before);
    }
    // The longest list that fits ends at the last address.
    EXPECT_EQ(run(2, registry::Value::binary(withPrefix(0, 0, Bytes(246, 0x22)))), kDone);
    EXPECT_EQ(eeprom()[253], 0x22);
    EXPECT_EQ(eeprom()[254], 0xFF);
    EXPECT_EQ(eeprom()[255], 0xFF);
    EXPECT_EQ(eepromAt(0, 4), Bytes(before.begin(), before.begin() + 4));
}

// A bus that takes a few polls to report its transfers is waited for.
TEST_F(CommandChannelTest, SlowSerialTransfersAreWaitedFor) {
    host::RigOptions options = host::RigOptions::product(0x1B3F, 0x2D3E, 6);
    options.camera.serialCompletionDelay = 3;
    ASSERT_NO_FATAL_FAILURE(bringUp(options));
    EXPECT_EQ(run(4, registry::Value::binary(withPrefix(0x80, 7, {9, 8, 7, 6, 5, 4, 3}))), kDone);
    EXPECT_EQ(run(5, registry::Value::binary(withPrefix(0x80, 7, {}))), kDone);
    EXPECT_EQ(storedData(), withPrefix(0x80, 7, {9, 8, 7, 6, 5, 4, 3}));
}

// While the channel exists the stream neither runs nor delivers; tear-down ends its thread.
TEST_F(CommandChannelTest, VideoIsRefusedWhileTheChannelExists) {
    const int32_t threadsBefore = kernel::liveSystemThreads();
    ASSERT_NO_FATAL_FAILURE(bringUp());
    ASSERT_EQ(session_->open(640, 480, 24), STATUS_SUCCESS);
    EXPECT_EQ(session_->setState(ks::KSSTATE_RUN), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(session_->read().status(), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(run(1), kDone);  // the channel still serves
    EXPECT_EQ(session_->finish(), STATUS_SUCCESS);
    session_.reset();
    EXPECT_EQ(kernel::liveSystemThreads(), threadsBefore);
}

// With "DumpEEPROM" the first capture start stores the correction list in "EEPROMData", also
// when the tuning leaves the serial clock off; without it nothing is stored.
TEST(EepromData, TheFirstStartStoresTheCorrectionList) {
    const struct {
        uint32_t dump;
        std::optional<uint32_t> serialClock;
        bool stored;
    } cases[] = {{1, std::nullopt, true}, {1, 0, true}, {0, std::nullopt, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "dump " << c.dump << " clock "
                                        << (c.serialClock ? int(*c.serialClock) : -1));
        registry::systemRegistry().clear();
        host::RigOptions options = host::RigOptions::product(0x1B3F, 0x2D3E, 6);
        options.camera.eeprom->defects = {{3, 4}, {600, 400}};
        StreamSession s(options);
        setOption("DumpEEPROM", c.dump);
        if (c.serialClock) {
            setOption("ASIC0001", *c.serialClock);
        }
        ASSERT_TRUE(s.bringUp());
        ASSERT_EQ(s.open(640, 480, 24), STATUS_SUCCESS);
        ASSERT_EQ(s.setState(ks::KSSTATE_RUN), STATUS_SUCCESS);
        auto stored = registry::systemRegistry().read(kBaseKey, "EEPROMData");
        if (c.stored) {
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->type, registry::REG_BINARY);
            EXPECT_EQ(stored->data, (Bytes{3, 0, 4, 0, 0x58, 0x02, 0x90, 0x01}));
        } else {
            EXPECT_FALSE(stored);
        }
        EXPECT_EQ(s.setState(ks::KSSTATE_STOP), STATUS_SUCCESS);
        EXPECT_EQ(s.finish(), STATUS_SUCCESS);
    }
    registry::systemRegistry().clear();
}

}  // namespace
}  // namespace vxcam::test
