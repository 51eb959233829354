#pragma once

#include <cstdint>

// The driver-model version the platform reports. Drivers ask whether a version is
// available; the host chooses which one the platform claims (1.20 unless told otherwise).
namespace kernel {

// True when the platform supports driver-model version major.minor (minor in the platform's
// hexadecimal form: 0x20 for 1.20, 0x10 for 1.10, 0x05 for 1.05, 0x00 for 1.00), that is, when
// the version it reports is that version or a later one.
bool ioIsWdmVersionAvailable(uint8_t major, uint8_t minor);

// Host side: the version the platform reports from now on.
void setWdmVersion(uint8_t major, uint8_t minor);

}  // namespace kernel
