#pragma once

#include <cstdint>

#include "com/guid.h"
#include "com/unknown.h"

// Class identifiers of the standard filters and of the outside components the capture
// helper creates, and the still-capture filter's private interface. The standard ones are
// the documented values; the still filter's are those its callers use.
namespace media {

inline constexpr com::CLSID CLSID_SmartTee = {
    0xCC58E280, 0x8AA1, 0x11D1, {0xB3, 0xF1, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}};
inline constexpr com::CLSID CLSID_AviDest = {
    0xE2510970, 0xF137, 0x11CE, {0x8B, 0x67, 0x00, 0xAA, 0x00, 0xA3, 0xF1, 0xA6}};
inline constexpr com::CLSID CLSID_FileWriter = {
    0x8596E5F0, 0x0DA5, 0x11D0, {0xBD, 0x21, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr com::CLSID CLSID_AVIDec = {
    0xCF49D4E0, 0x1115, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr com::CLSID CLSID_Colour = {
    0x1643E180, 0x90F5, 0x11CE, {0x97, 0xD5, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr com::CLSID CLSID_VideoRenderer = {
    0x70E102B0, 0x5556, 0x11CE, {0x97, 0xC0, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr com::CLSID CLSID_VideoMixingRenderer = {
    0xB87BEB7B, 0x8D29, 0x423F, {0xAE, 0x4D, 0x65, 0x82, 0xC1, 0x01, 0x75, 0xAC}};
inline constexpr com::CLSID CLSID_NullRenderer = {
    0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
inline constexpr com::CLSID CLSID_CaptureGraphBuilder2 = {
    0xBF87B6E1, 0x8C27, 0x11D0, {0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}};

// The still-capture filter: passes video through and keeps the latest picture.
inline constexpr com::CLSID CLSID_StillCapture = {
    0x14DCDA2E, 0xE2AC, 0x498C, {0xA6, 0xCF, 0xB5, 0x94, 0x33, 0x2F, 0x9A, 0xB7}};

inline constexpr int32_t kStillRequestSize = 0x607;     // int32*: bytes of the picture held
inline constexpr int32_t kStillRequestPicture = 0x608;  // buffer: the picture

// The still-capture filter's private interface. The picture is a BITMAPINFOHEADER (40
// bytes) followed by the pixels as 24-bit BGR rows, bottom-up, each padded to 4 bytes.
class IStillCapture : public com::IUnknown {
public:
    static constexpr com::IID kIid = {0xB4ABF4A0, 0x01BA, 0x11D4,
                                      {0x89, 0x8C, 0x00, 0xA0, 0xCC, 0x52, 0x11, 0xEF}};
    // kStillRequestSize or kStillRequestPicture; E_FAIL when no picture has arrived yet
    // (for the size: S_OK with 0), E_INVALIDARG for another code, E_POINTER for null.
    virtual com::HRESULT Request(int32_t code, void* data) = 0;

protected:
    ~IStillCapture() = default;
};

}  // namespace media
