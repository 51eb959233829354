/*
 * Guards a number-to-value map with one mutex, so the application's sets and the filter's reads
 * may come from different threads.
 */
#include "media/encoder_parameters.h"

namespace media {

EncoderParameters::EncoderParameters(std::initializer_list<std::pair<const int32_t, int32_t>> defaults)
    : values_(defaults) {}

com::HRESULT EncoderParameters::get(int32_t number, int32_t* value) const {
    if (value == nullptr) {
        return com::E_POINTER;
    }
    std::lock_guard lock(mutex_);
    const auto found = values_.find(number);
    // An unknown number writes 0 before failing, so *value is not left unset.
    if (found == values_.end()) {
        *value = 0;
        return com::E_INVALIDARG;
    }
    *value = found->second;
    return com::S_OK;
}

com::HRESULT EncoderParameters::set(int32_t number, int32_t value) {
    std::lock_guard lock(mutex_);
    values_[number] = value;
    return com::S_OK;
}

int32_t EncoderParameters::value(int32_t number) const {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(number);
    // Unlike get, a number neither defaulted nor set reads as 0 with no error.
    return found != values_.end() ? found->second : 0;
}

}  // namespace media
