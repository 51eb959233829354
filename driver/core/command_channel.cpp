/*
 * Runs the EEPROM service commands that a tool leaves in the device's settings key, and gives
 * plain EEPROM access over the bridge's serial bus. start() creates a thread whose run() loop
 * wakes every kPollMs, or when signalled, and calls pollOnce(). pollOnce() reads the command,
 * executes it under the bridge lock and answers in the registry. execute() moves bytes between
 * data_, the in-memory copy of "Data", and the EEPROM through eepromWrite() and eepromRead(),
 * which cut each transfer into bus blocks sent by sendBlock(). The destructor calls stop(), so the
 * thread has ended before the object goes away.
 */
#include "core/command_channel.h"

#include <algorithm>
#include <cstring>

#include "core/driver_memory.h"
#include "core/registry_keys.h"
#include "imaging/bridge_register_port.h"
#include "kernel/interlocked.h"
#include "registry/system_registry.h"

namespace vxcam {
namespace {

// First argument of every bridgeAccess call here: 0 reads bridge registers, 1 writes them.
constexpr uint8_t kReadCode = 0;
constexpr uint8_t kWriteCode = 1;

// Bridge registers of the serial-bus master: control and status, slave, a five-byte window
// (sub-address and data), start.
constexpr uint16_t kSerialControl = 0x08;
constexpr uint16_t kSerialWindow = 0x0A;
constexpr uint8_t kSerialDone = 0x04;
constexpr uint8_t kSerialStart = 0x10;
constexpr uint8_t kSerialWrite = 0x80;  // write of (count) window bytes
constexpr uint8_t kSerialRead = 0x82;   // read of (count) bytes into the window's end
// A block carries at most four data bytes after the sub-address, and a read returns at most five
// bytes, the width of the window.
constexpr uint32_t kMaxWriteBytes = 4;
constexpr uint32_t kMaxReadBytes = 5;

// This is not a valid command number, so a missing "CMD" value falls to execute()'s default and
// the command fails with a result still written.
constexpr uint32_t kMissingCommand = 255;
constexpr uint32_t kCommandWaiting = 1;

// Sensor types whose modules want register 0x01 = 2 while the serial bus is used.
bool wantsPowerBit(uint32_t sensorType) {
    return sensorType == 0 || sensorType == 1 || sensorType == 5 || sensorType == 9;
}

// A missing value, or one of another type, gives false, and callers treat that as no value.
bool readDword(const char* path, const char* name, uint32_t& value) {
    registry::QueryEntry entry{name, registry::QUERY_REQUIRED, registry::REG_DWORD, &value};
    return ntSuccess(registry::queryRegistryValues(path, &entry, 1));
}

void writeDword(const char* path, const char* name, uint32_t value) {
    registry::writeRegistryValue(path, name, registry::REG_DWORD, &value, sizeof value);
}

}  // namespace

CommandChannel::CommandChannel(BridgeRegisterPort& port, kernel::Mutex& bridgeLock,
                               const char* settingsKeyPath, uint32_t sensorType)
    : port_(port), bridgeLock_(bridgeLock), settingsKeyPath_(settingsKeyPath),
      sensorType_(sensorType) {}

CommandChannel::~CommandChannel() { stop(); }

NTSTATUS CommandChannel::start() {
    if (thread_.valid()) {
        return STATUS_SUCCESS;
    }
    // Both flags are cleared before the thread exists, so a new thread does not see the stop
    // request of an earlier one.
    kernel::atomicStore<int32_t>(&stopChannel_, 0);
    kernel::atomicStore<int32_t>(&channelStopped_, 0);
    return kernel::createSystemThread(&thread_, &threadRoutine, this);
}

void CommandChannel::stop() {
    if (!thread_.valid()) {
        return;
    }
    kernel::atomicStore<int32_t>(&stopChannel_, 1);
    wake_.set();
    // Polls every kStopPollMs until run() reports that it saw the request; a command already
    // running finishes first, because the flag is checked only between polls.
    while (kernel::atomicLoad(&channelStopped_) == 0) {
        sleepMilliseconds(kStopPollMs);
    }
    // The flag is the thread's last touch of this object; the handle says it has ended.
    thread_.wait();
    thread_.close();
}

void CommandChannel::threadRoutine(void* context) { static_cast<CommandChannel*>(context)->run(); }

void CommandChannel::run() {
    for (;;) {
        int64_t timeout = kernel::relativeMilliseconds(kPollMs);
        // Wakes on stop(), on the set after a finished command, or on the kPollMs timeout.
        // Clearing after the wait and before the stop check cannot lose a stop, because stop()
        // stores the flag before it sets the event.
        wake_.wait(&timeout);
        wake_.clear();
        if (kernel::atomicLoad(&stopChannel_) != 0) {
            kernel::atomicStore<int32_t>(&channelStopped_, 1);
            return;
        }
        if (pollOnce()) {
            wake_.set();  // a tool that was waiting may have its next command ready
        }
    }
}

bool CommandChannel::pollOnce() {
    uint32_t status = 0;
    // Only a CMDStatus of exactly 1 means a command is waiting; a missing value or any other
    // number leaves the key untouched and returns false.
    if (!readDword(settingsKeyPath_, "CMDStatus", status) || status != kCommandWaiting) {
        return false;
    }
    uint32_t command = kMissingCommand;
    if (!readDword(settingsKeyPath_, "CMD", command)) {
        command = kMissingCommand;
    }
    bool ok;
    {
        // The lock covers only the bus work; the registry answer is written after it is released.
        kernel::MutexLock lock(bridgeLock_);
        ok = execute(command);
    }
    // CMDResult is written before CMDStatus returns to 0, so a tool that sees 0 finds the matching
    // result.
    writeDword(settingsKeyPath_, "CMDResult", ok ? 0 : 1);
    writeDword(settingsKeyPath_, "CMDStatus", 0);
    return true;
}

bool CommandChannel::execute(uint32_t command) {
    // Points past the 4-byte prefix; answers keep the prefix of the last read in front of their
    // bytes, except command 3, which zeroes it.
    uint8_t* payload = data_.data() + kPrefixBytes;
    switch (command) {
        case 0:
            // A payload shorter than four bytes would write what an earlier command left.
            return readData() && dataLength_ >= kPrefixBytes + 4 &&
                   eepromWrite(kEepromAddress, 4, 4, payload);
        case 1:
            if (!eepromRead(kEepromAddress, 4, 4, payload)) {
                return false;
            }
            return writeData(kPrefixBytes + 4);
        case 2: {
            if (!readData()) {
                return false;
            }
            // readData() guarantees dataLength_ >= kPrefixBytes, so this cannot wrap below zero.
            // With the cap of 246, the list and its mark end at address 8 + 246 + 2 - 1 = 255.
            const uint32_t listBytes = dataLength_ - kPrefixBytes;
            if (listBytes > kMaxListBytes) {
                return false;  // no room for the end mark without overwriting the signature
            }
            payload[listBytes] = 0xFF;
            payload[listBytes + 1] = 0xFF;
            return eepromWrite(kEepromAddress, kListStart, listBytes + 2, payload);
        }
        case 3: {
            data_.fill(0);
            for (uint32_t k = 0; k + 1 < kPayloadBytes; k += 2) {
                if (!eepromRead(kEepromAddress, uint8_t(kListStart + k), 2, payload + k)) {
                    return false;
                }
                // Example: a list of three pairs finds the mark at k = 6, and "Data" gets 4 + 6 =
                // 10 bytes; the mark itself is zeroed and not returned.
                if (payload[k] == 0xFF && payload[k + 1] == 0xFF) {
                    payload[k] = 0;
                    payload[k + 1] = 0;
                    return writeData(kPrefixBytes + k);
                }
            }
            return false;  // no end mark in the 254 pairs the buffer holds
        }
        case 4: {
            if (!readData()) {
                return false;
            }
            // Example: prefix 10 00 03 00 gives address 0x10 and count 3. A count larger than the
            // payload is cut to the payload length, and only the low byte of the address word is
            // used.
            const uint32_t count = std::min<uint32_t>(prefixWord(2), dataLength_ - kPrefixBytes);
            return eepromWrite(kEepromAddress, uint8_t(prefixWord(0)), count, payload);
        }
        case 5: {
            if (!readData()) {
                return false;
            }
            // With count at most 500, the prefix and the answer fit in the 512-byte buffer.
            const uint32_t count = std::min<uint32_t>(prefixWord(2), kMaxReadCount);
            if (!eepromRead(kEepromAddress, uint8_t(prefixWord(0)), count, payload)) {
                return false;
            }
            return writeData(kPrefixBytes + count);
        }
        default:
            return false;
    }
}

// "Data" must be binary and hold at least its prefix; anything else (another type, a short
// or an over-long value) fails the command and leaves the buffer as it was.
bool CommandChannel::readData() {
    // Reads into a separate buffer so that a failed or short query leaves data_ and dataLength_
    // unchanged.
    std::array<uint8_t, kDataBytes> incoming{};
    registry::BinaryTarget target{incoming.data(), kDataBytes, 0};
    registry::QueryEntry entry{"Data", registry::QUERY_REQUIRED, registry::REG_BINARY, &target};
    if (!ntSuccess(registry::queryRegistryValues(settingsKeyPath_, &entry, 1)) ||
        target.length < kPrefixBytes) {
        return false;
    }
    data_ = incoming;
    dataLength_ = target.length;
    return true;
}

bool CommandChannel::writeData(uint32_t length) {
    // dataLength_ takes the new length even when the registry write fails.
    dataLength_ = length;
    return ntSuccess(registry::writeRegistryValue(settingsKeyPath_, "Data", registry::REG_BINARY,
                                                  data_.data(), length));
}

uint16_t CommandChannel::prefixWord(uint32_t offset) const {
    // Little-endian: bytes 34 12 give 0x1234.
    return uint16_t(data_[offset] | (data_[offset + 1] << 8));
}

bool CommandChannel::writePowerRegister() {
    // Sensor types 0, 1, 5 and 9 get 2; all others get 0.
    uint8_t power = wantsPowerBit(sensorType_) ? 2 : 0;
    return port_.bridgeAccess(kWriteCode, 2, 0x01, &power);
}

bool CommandChannel::selectSerialBus() {
    uint8_t gpio = 0x10;
    // Used only by eepromWrite: a write sets register 0x02 as well, while eepromRead sets only the
    // power register.
    return writePowerRegister() && port_.bridgeAccess(kWriteCode, 2, 0x02, &gpio);
}

bool CommandChannel::sendBlock(const std::array<uint8_t, 8>& block) {
    std::array<uint8_t, 8> bytes = block;
    // Eight bytes starting at the control register: control, slave, the five window bytes and
    // start. The length argument is one more than the byte count in every bridgeAccess call here.
    if (!port_.bridgeAccess(kWriteCode, 9, kSerialControl, bytes.data())) {
        return false;
    }
    waitForSerialTransfer();
    return true;
}

// The bus reports a finished transfer in bit 2 of its control register. A transfer that never
// reports is abandoned after the last poll and the caller goes on.
void CommandChannel::waitForSerialTransfer() {
    // At 1 ms per poll this gives up after at least about a second; a failed status read also ends
    // the wait.
    for (uint32_t poll = 0; poll < kSerialWaitPolls; ++poll) {
        uint8_t status = 0;
        if (!port_.bridgeAccess(kReadCode, 2, kSerialControl, &status) ||
            (status & kSerialDone) != 0) {
            return;
        }
        sleepMilliseconds(1);
    }
}

bool CommandChannel::eepromWrite(uint8_t device, uint8_t start, uint32_t count,
                                 const uint8_t* bytes) {
    if (!selectSerialBus()) {
        return false;
    }
    uint8_t address = start;
    while (count > 0) {
        const uint32_t n = std::min(count, kMaxWriteBytes);
        // The control byte counts the sub-address plus n data bytes, so n = 4 gives 0x80 + 5 * 16
        // = 0xD0. Ten bytes go out as blocks of 4, 4 and 2, and the address advances by each block
        // and wraps within 8 bits.
        std::array<uint8_t, 8> block{uint8_t(kSerialWrite + (n + 1) * 16), device, address};
        std::memcpy(block.data() + 3, bytes, n);
        block[7] = kSerialStart;
        if (!sendBlock(block)) {
            return false;
        }
        address = uint8_t(address + n);
        bytes += n;
        count -= n;
    }
    return true;
}

bool CommandChannel::eepromRead(uint8_t device, uint8_t start, uint32_t count,
                                uint8_t* destination) {
    if (!writePowerRegister()) {
        return false;
    }
    // Zero-filled first, so bytes past a failed block read as zero.
    std::memset(destination, 0, count);
    uint8_t address = start;
    while (count > 0) {
        const uint32_t n = std::min(count, kMaxReadBytes);
        // The first block writes only the sub-address (count 1, 0x90) to set the EEPROM's read
        // position; the second reads n bytes, so n = 5 gives 0x82 + 5 * 16 = 0xD2.
        if (!sendBlock({0x90, device, address, 0, 0, 0, 0, kSerialStart}) ||
            !sendBlock({uint8_t(kSerialRead + n * 16), device, 0, 0, 0, 0, 0, kSerialStart})) {
            return false;
        }
        uint8_t window[kMaxReadBytes] = {};
        if (!port_.bridgeAccess(kReadCode, kMaxReadBytes + 1, kSerialWindow, window)) {
            return false;
        }
        // A read of n bytes lands at the window's end, so for n = 3 the bytes are window[2..4].
        std::memcpy(destination, window + (kMaxReadBytes - n), n);
        address = uint8_t(address + n);
        destination += n;
        count -= n;
    }
    return true;
}

NTSTATUS storeEepromData(int32_t count, const uint16_t* first, const uint16_t* second) {
    if (count <= 0) {
        return STATUS_SUCCESS;
    }
    // At most 128 entries: a fixed buffer.
    constexpr int32_t kMaxEntries = 128;
    uint8_t bytes[kMaxEntries * 4];
    // Entries beyond 128 are dropped. Each entry becomes four bytes, so 0x1234 and 0x00AB give 34
    // 12 AB 00.
    const int32_t n = std::min(count, kMaxEntries);
    for (int32_t i = 0; i < n; ++i) {
        bytes[4 * i] = uint8_t(first[i]);
        bytes[4 * i + 1] = uint8_t(first[i] >> 8);
        bytes[4 * i + 2] = uint8_t(second[i]);
        bytes[4 * i + 3] = uint8_t(second[i] >> 8);
    }
    return registry::writeRegistryValue(kBaseKey, "EEPROMData", registry::REG_BINARY, bytes,
                                        uint32_t(n) * 4);
}

}  // namespace vxcam
