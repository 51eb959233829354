#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "imaging/bridge_register_port.h"

namespace vxcam::test {

// An in-memory bridge: a 384-byte register file whose read-only bits ignore writes. Records
// every request; a request can be made to fail, and malformed requests (no bytes, more than
// one request may carry, past the last register) are counted and refused.
class FakeBridgePort : public BridgeRegisterPort {
public:
    static constexpr uint32_t kRegisters = 384;

    struct Request {
        bool write = false;
        uint32_t length = 0;  // byte count + 1
        uint16_t first = 0;
        std::vector<uint8_t> bytes;  // written, or returned by a read
    };

    FakeBridgePort() {
        readOnly[0x00] = 0xFF;  // chip id
        readOnly[0x01] = 0x10;  // status bit
        readOnly[0x08] = 0x0C;  // serial done and flag
        readOnly[0x0F] = 0x80;
        readOnly[0x11] = 0x7E;
    }

    bool bridgeAccess(uint8_t code, uint32_t length, uint16_t firstRegister,
                      uint8_t* buffer) override {
        Request request{(code & 1) != 0, length, firstRegister, {}};
        const uint32_t count = length - 1;
        if (length < 2 || count > kMaxRegistersPerRequest || firstRegister + count > kRegisters ||
            buffer == nullptr) {
            ++malformed;
            requests.push_back(request);
            return false;
        }
        const bool fail = failAll || (failAt != 0 && requests.size() + 1 == failAt);
        if (request.write) {
            request.bytes.assign(buffer, buffer + count);
            if (!fail) {
                for (uint32_t i = 0; i < count; ++i) {
                    uint8_t& reg = registers[firstRegister + i];
                    const uint8_t keep = readOnly[firstRegister + i];
                    reg = static_cast<uint8_t>((reg & keep) | (buffer[i] & ~keep));
                }
            }
        } else if (!fail) {
            for (uint32_t i = 0; i < count; ++i) {
                buffer[i] = registers[firstRegister + i];
            }
            request.bytes.assign(buffer, buffer + count);
        }
        requests.push_back(request);
        return !fail;
    }

    // Makes the n-th request from now (1 = the next) fail.
    void failRequest(size_t n) { failAt = requests.size() + n; }

    std::vector<uint8_t> bytesAt(uint32_t first, uint32_t count) const {
        return std::vector<uint8_t>(registers.begin() + first, registers.begin() + first + count);
    }

    std::array<uint8_t, kRegisters> registers{};
    std::array<uint8_t, kRegisters> readOnly{};
    std::vector<Request> requests;
    size_t failAt = 0;  // request number (1 = first ever) that fails; 0 = none
    bool failAll = false;
    int malformed = 0;
};

}  // namespace vxcam::test
