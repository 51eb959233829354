// A compressor state read from a file (what `vxcap record --state` and
// Vidflow_SetCustomRecordFormat4 hand the MPEG-4 compressor): any bytes, with any size the
// caller claims within them. A record the compressor takes must come back unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "com/com_object.h"
#include "media/compressor_settings.h"
#include "media/mpeg4_compressor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto compressor = com::makeComObject<media::Mpeg4Compressor>(media::Mpeg4Compressor::Version::V2);
    // The first byte chooses the size claimed, the rest is the record.
    const int32_t claimed = size > 0 ? static_cast<int32_t>(data[0]) : 0;
    std::vector<uint8_t> record(data + (size > 0 ? 1 : 0), data + size);
    record.resize(256, 0);
    const com::HRESULT hr = compressor->SetState(record.data(), claimed);
    if (com::succeeded(hr)) {
        int32_t length = 0;
        if (compressor->GetState(nullptr, &length) != com::S_OK || length != claimed) {
            std::abort();
        }
        std::vector<uint8_t> back(static_cast<size_t>(length));
        if (compressor->GetState(back.data(), &length) != com::S_OK ||
            std::memcmp(back.data(), record.data(), back.size()) != 0) {
            std::abort();
        }
    }
    return 0;
}
