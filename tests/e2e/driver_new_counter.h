#pragma once

#include <cstdint>
#include <string>

// The global operator new of the program that links driver_new_counter.cpp counts its calls
// made while the calling thread runs driver code (kernel/driver_context.h).
namespace vxcam::test {

uint64_t driverNewCalls();
void clearDriverNewCalls();
// The sizes asked for by the first few calls since the count was last cleared.
std::string firstDriverNewSizes();

}  // namespace vxcam::test
