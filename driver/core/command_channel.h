#pragma once

#include <array>
#include <cstdint>

#include "kernel/event.h"
#include "kernel/mutex.h"
#include "kernel/ntstatus.h"
#include "kernel/system_thread.h"
#include "registry/registry.h"

namespace vxcam {

class BridgeRegisterPort;
struct DeviceExtension;

// The service channel to the camera module's EEPROM. A tool writes a command into the
// device's settings key ("CMD", "Data", then "CMDStatus" = 1); a thread of the channel polls
// that key every 200 ms, runs the command over the bridge's serial bus, writes "CMDResult"
// (0 success, 1 failure) and sets "CMDStatus" back to 0. While the channel exists the stream
// neither runs nor delivers pictures, so the channel has the bridge to itself apart from the
// frame thread's housekeeping, which it keeps out with the camera's register-model lock.
//
// "Data" is a 4-byte prefix (address and count, two little-endian 16-bit words, used by
// commands 4 and 5) followed by at most 508 payload bytes. "Data" is read once per command,
// so a tool writing meanwhile cannot mix two commands; a tool must wait for "CMDStatus" = 0
// before it writes the next one.
//
//   0  payload bytes 0..3 to EEPROM addresses 4..7
//   1  EEPROM addresses 4..7 to "Data" (the prefix of the last "Data" read, then 4 bytes)
//   2  the payload and an end mark FF FF to the EEPROM from address 8 (the list)
//   3  the list from address 8 up to its end mark to "Data" (zero prefix)
//   4  `count` payload bytes to the EEPROM from `address` (count at most the payload)
//   5  `count` EEPROM bytes from `address` (at most 500) to "Data" after the prefix
//   other: fails
class CommandChannel {
public:
    static constexpr uint32_t kDataBytes = 512;
    static constexpr uint32_t kPrefixBytes = 4;
    static constexpr uint32_t kPayloadBytes = kDataBytes - kPrefixBytes;
    static constexpr uint32_t kMaxReadCount = 500;
    static constexpr uint8_t kEepromAddress = 0x50;
    static constexpr uint8_t kListStart = 8;
    // A list and its end mark must fit between its start and the last byte address: a
    // longer one would wrap onto the module's signature.
    static constexpr uint32_t kMaxListBytes = 256 - kListStart - 2;
    static constexpr int64_t kPollMs = 200;
    static constexpr int64_t kStopPollMs = 20;
    static constexpr uint32_t kSerialWaitPolls = 1000;

    // `bridgeLock` keeps the frame thread's register work out while a command runs.
    CommandChannel(BridgeRegisterPort& port, kernel::Mutex& bridgeLock,
                   const char* settingsKeyPath, uint32_t sensorType);
    ~CommandChannel();
    CommandChannel(const CommandChannel&) = delete;
    CommandChannel& operator=(const CommandChannel&) = delete;

    // Starts the polling thread.
    NTSTATUS start();
    // Asks the thread to end and waits until it has.
    void stop();

    // EEPROM access over the bridge's serial bus; true when every register access succeeded.
    bool eepromWrite(uint8_t device, uint8_t start, uint32_t count, const uint8_t* bytes);
    bool eepromRead(uint8_t device, uint8_t start, uint32_t count, uint8_t* destination);

    // Runs the command waiting in the registry, if any; true when there was one. The polling
    // thread calls it; tests may call it directly on a stopped channel.
    bool pollOnce();

private:
    static void threadRoutine(void* context);
    void run();
    bool execute(uint32_t command);
    bool readData();
    bool writeData(uint32_t length);
    // Register 0x01 as the sensor's module wants it while the serial bus is used; for a
    // write also register 0x02.
    bool writePowerRegister();
    bool selectSerialBus();
    bool sendBlock(const std::array<uint8_t, 8>& block);
    void waitForSerialTransfer();
    uint16_t prefixWord(uint32_t offset) const;

    BridgeRegisterPort& port_;
    kernel::Mutex& bridgeLock_;
    const char* settingsKeyPath_;
    const uint32_t sensorType_;
    kernel::Event wake_{kernel::EventType::Notification};
    kernel::ThreadHandle thread_;
    // "Data" as last read or about to be written: prefix, then payload.
    std::array<uint8_t, kDataBytes> data_{};
    uint32_t dataLength_ = 0;
    int32_t stopChannel_ = 0;
    int32_t channelStopped_ = 0;
};

// Stores the EEPROM's correction list in "EEPROMData" under the driver's base key: four bytes
// per entry, its two 16-bit values low byte first. Nothing is written for an empty list.
NTSTATUS storeEepromData(int32_t count, const uint16_t* first, const uint16_t* second);

}  // namespace vxcam
