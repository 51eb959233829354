#pragma once

#include <cstdint>

#include "com/guid.h"
#include "com/unknown.h"

// The MPEG encoders and multiplexer the capture helper creates by class, and their private
// parameter interfaces: each filter has its own interface identifier, and every one of them
// has this layout, whose second method after the three basic ones sets one numbered
// parameter. The identifiers are those the helper's callers use.
namespace media {

inline constexpr com::CLSID CLSID_MpegVideoEncoder = {
    0x31864FE3, 0xA10C, 0x45AF, {0xB7, 0x23, 0xE5, 0xE4, 0x90, 0x5F, 0xB6, 0xA7}};
inline constexpr com::CLSID CLSID_MpegAudioEncoder = {
    0x0CD2E140, 0x8D60, 0x11D3, {0x9C, 0x32, 0x00, 0x10, 0x4B, 0x38, 0x01, 0xF6}};
inline constexpr com::CLSID CLSID_MpegMultiplexer = {
    0x31FDD5E8, 0x68AD, 0x4D29, {0xA2, 0xA5, 0xA4, 0x29, 0x0C, 0x37, 0x21, 0xA1}};

inline constexpr com::IID IID_MpegVideoParameters = {
    0x317DDB63, 0x870E, 0x11D3, {0x9C, 0x32, 0x00, 0x10, 0x4B, 0x38, 0x01, 0xF6}};
inline constexpr com::IID IID_MpegAudioParameters = {
    0x0CD2E142, 0x8D60, 0x11D3, {0x9C, 0x32, 0x00, 0x10, 0x4B, 0x38, 0x01, 0xF6}};
inline constexpr com::IID IID_MultiplexerParameters = {
    0x317DDB64, 0x870E, 0x11D3, {0x9C, 0x32, 0x00, 0x10, 0x4B, 0x38, 0x01, 0xF7}};

class IEncoderParameters : public com::IUnknown {
public:
    virtual com::HRESULT GetParam(int32_t number, int32_t* value) = 0;
    // Unknown numbers are kept and answered S_OK.
    virtual com::HRESULT SetParam(int32_t number, int32_t value) = 0;

protected:
    ~IEncoderParameters() = default;
};

}  // namespace media
