/*
 * Serves a 256-byte memory as a serial slave. program() lays out the signature, defect count and
 * entries, and resets the pointer and read counter. write() moves the one-byte pointer and stores
 * data. read() answers from the pointer until the failure plan starts refusing.
 */
#include "sim_eeprom.h"

#include <algorithm>

namespace vxcam::sim {

SimEeprom::SimEeprom(const EepromOptions& options) { program(options); }

void SimEeprom::program(const EepromOptions& options) {
    reads_ = 0;
    pointer_ = 0;
    readsBeforeFailure_ = options.readsBeforeFailure;
    if (options.content == EepromOptions::Content::Blank) {
        memory_.fill(0xFF);
        return;
    }
    memory_.fill(0);
    std::copy(kSignature.begin(), kSignature.end(), memory_.begin());
    if (options.content == EepromOptions::Content::BadSignature) {
        memory_[3] = 0x35;
    }
    const uint32_t listed = std::min<uint32_t>(uint32_t(options.defects.size()), kMaxListed);
    // The count sits in bits 7..1: three defects store 6, and the 127 cap stores 254.
    memory_[kCountByte] = uint8_t(listed << 1);
    const uint32_t stored = std::min(listed, kEntriesThatFit);
    for (uint32_t i = 0; i < stored; ++i) {
        const DefectPixel& d = options.defects[i];
        uint8_t* entry = memory_.data() + kFirstEntry + 4 * i;
        entry[0] = uint8_t(d.column);
        entry[1] = uint8_t(d.column >> 8);
        entry[2] = uint8_t(d.row);
        entry[3] = uint8_t(d.row >> 8);
    }
}

bool SimEeprom::write(std::span<const uint8_t> bytes) {
    if (bytes.empty()) {
        return false;
    }
    pointer_ = bytes[0];
    for (uint8_t b : bytes.subspan(1)) {
        memory_[pointer_++] = b;  // the pointer wraps with its byte
    }
    return true;
}

bool SimEeprom::read(std::span<uint8_t> out) {
    // The counter goes up before the check, so refused reads count too. With readsBeforeFailure 2,
    // reads 1 and 2 are answered and every later one is refused, leaving the pointer and out
    // untouched.
    ++reads_;
    if (readsBeforeFailure_ && reads_ > *readsBeforeFailure_) {
        return false;
    }
    for (uint8_t& b : out) {
        b = memory_[pointer_++];
    }
    return true;
}

}  // namespace vxcam::sim
