#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <utility>

#include "com/hresult.h"

// The numbered parameters behind an MPEG filter's IEncoderParameters: every number set is
// kept (known or not) and read back as set; the numbers the filter uses start with their
// defaults. Set from the application's thread, read when the filter starts streaming.
namespace media {

class EncoderParameters {
public:
    explicit EncoderParameters(std::initializer_list<std::pair<const int32_t, int32_t>> defaults);

    // S_OK with the value; E_INVALIDARG for a number neither defaulted nor set.
    com::HRESULT get(int32_t number, int32_t* value) const;
    // Always S_OK: unknown numbers are kept too.
    com::HRESULT set(int32_t number, int32_t value);
    // The value of a defaulted number.
    int32_t value(int32_t number) const;

private:
    mutable std::mutex mutex_;
    std::map<int32_t, int32_t> values_;
};

}  // namespace media
