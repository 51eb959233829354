#pragma once

#include <cstddef>
#include <cstdint>

#include "com/guid.h"
#include "com/hresult.h"
#include "com/unknown.h"
#include "streamclass/ks_video.h"

// Media types as filters and pins exchange them, and the format records they carry. The
// video records are the driver's own (one layout for both sides); the identifiers are the
// documented ones.
namespace media {

using BITMAPINFOHEADER = ks::KS_BITMAPINFOHEADER;
using VIDEOINFOHEADER = ks::KS_VIDEOINFOHEADER;
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(VIDEOINFOHEADER) == 88);

#pragma pack(push, 1)
struct WAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;  // bytes of format-specific data after the record
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

inline constexpr uint16_t WAVE_FORMAT_PCM = 1;
inline constexpr uint16_t WAVE_FORMAT_ADPCM = 2;
inline constexpr uint16_t WAVE_FORMAT_MPEG = 0x50;

// A media type. The format block (cbFormat bytes at pbFormat) is task memory owned by the
// record; pUnk is unused and stays null.
struct AM_MEDIA_TYPE {
    com::GUID majortype;
    com::GUID subtype;
    int32_t bFixedSizeSamples;
    int32_t bTemporalCompression;
    uint32_t lSampleSize;
    com::GUID formattype;
    com::IUnknown* pUnk;
    uint32_t cbFormat;
    uint8_t* pbFormat;
};

using ks::fourCc;
using ks::fourCcSubtype;

inline constexpr com::GUID MEDIATYPE_Video = fourCcSubtype(fourCc('v', 'i', 'd', 's'));
inline constexpr com::GUID MEDIATYPE_Audio = fourCcSubtype(fourCc('a', 'u', 'd', 's'));
inline constexpr com::GUID MEDIATYPE_Stream = {
    0xE436EB83, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

inline constexpr com::GUID MEDIASUBTYPE_RGB555 = {
    0xE436EB7C, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr com::GUID MEDIASUBTYPE_RGB24 = ks::MEDIASUBTYPE_RGB24;
inline constexpr com::GUID MEDIASUBTYPE_I420 = ks::MEDIASUBTYPE_I420;
inline constexpr com::GUID MEDIASUBTYPE_YUY2 = fourCcSubtype(fourCc('Y', 'U', 'Y', '2'));
inline constexpr com::GUID MEDIASUBTYPE_YV12 = fourCcSubtype(fourCc('Y', 'V', '1', '2'));
inline constexpr com::GUID MEDIASUBTYPE_YVU9 = fourCcSubtype(fourCc('Y', 'V', 'U', '9'));
inline constexpr com::GUID MEDIASUBTYPE_PCM = fourCcSubtype(WAVE_FORMAT_PCM);
inline constexpr com::GUID MEDIASUBTYPE_MPEG1Payload = {
    0xE436EB81, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr com::GUID MEDIASUBTYPE_MPEG1AudioPayload = fourCcSubtype(WAVE_FORMAT_MPEG);
inline constexpr com::GUID MEDIASUBTYPE_Avi = {
    0xE436EB88, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

inline constexpr com::GUID FORMAT_VideoInfo = ks::KSDATAFORMAT_SPECIFIER_VIDEOINFO;
inline constexpr com::GUID FORMAT_WaveFormatEx = {
    0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

inline constexpr com::GUID PIN_CATEGORY_CAPTURE = ks::PINNAME_VIDEO_CAPTURE;
inline constexpr com::GUID PIN_CATEGORY_PREVIEW = {
    0xFB6C4282, 0x0353, 0x11D1, {0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
inline constexpr com::GUID AMPROPSETID_Pin = {
    0x9B00F101, 0x1567, 0x11D1, {0xB3, 0xF1, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}};

// Copies `source` into `target` (whose old contents are not freed), the format block into
// new task memory. E_OUTOFMEMORY leaves `target` without a format block.
com::HRESULT copyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
// Frees the format block and clears the record's format fields.
void freeMediaType(AM_MEDIA_TYPE& type);
// A record in task memory, as enumerators hand them out, and its release.
AM_MEDIA_TYPE* createMediaType(const AM_MEDIA_TYPE* source);
void deleteMediaType(AM_MEDIA_TYPE* type);

// The format block as a VIDEOINFOHEADER, or null when it is not one or is too short.
const VIDEOINFOHEADER* videoInfo(const AM_MEDIA_TYPE& type);
VIDEOINFOHEADER* videoInfo(AM_MEDIA_TYPE& type);
const WAVEFORMATEX* waveFormat(const AM_MEDIA_TYPE& type);

// A media type that owns its format block, for code of this layer.
class MediaType {
public:
    MediaType();
    explicit MediaType(const AM_MEDIA_TYPE& type);
    MediaType(const MediaType& other);
    MediaType& operator=(const MediaType& other);
    ~MediaType();

    AM_MEDIA_TYPE& get() { return type_; }
    const AM_MEDIA_TYPE& get() const { return type_; }
    // Replaces the format block with a copy of `bytes`.
    bool setFormat(const com::GUID& formatType, const void* bytes, uint32_t length);

private:
    AM_MEDIA_TYPE type_;
};

}  // namespace media
