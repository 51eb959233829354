/*
 * Registers the process's compressors as devices and later removes them by the ids that
 * registration returned.
 */
#include "media/compressors.h"

#include "com/com_object.h"
#include "media/adpcm_compressor.h"
#include "media/device_enumeration.h"
#include "media/mpeg4_compressor.h"

namespace media {
namespace {

// The version is captured by value; each call of the returned function makes a new Mpeg4Compressor
// of that version and queries it for the iid asked.
BindFunction mpeg4(Mpeg4Compressor::Version version) {
    return [version](const com::IID& iid, void** object) {
        return com::makeComObject<Mpeg4Compressor>(version)->QueryInterface(iid, object);
    };
}

}  // namespace

// Each addDevice returns a new id, kept in call order, so unregisterCompressors removes exactly
// these entries and leaves the categories' other devices listed.
RegisteredCompressors registerCompressors() {
    RegisteredCompressors registered;
    registered.devices.push_back(addDevice(CLSID_VideoCompressorCategory, u"Microsoft MPEG-4 Video Codec V1",
                                           mpeg4(Mpeg4Compressor::Version::V2)));
    registered.devices.push_back(addDevice(CLSID_VideoCompressorCategory, u"Microsoft MPEG-4 Video Codec V2",
                                           mpeg4(Mpeg4Compressor::Version::V2)));
    registered.devices.push_back(addDevice(CLSID_VideoCompressorCategory, u"Microsoft MPEG-4 Video Codec V3",
                                           mpeg4(Mpeg4Compressor::Version::V3)));
    registered.devices.push_back(
        addDevice(CLSID_AudioCompressorCategory, u"Microsoft ADPCM", [](const com::IID& iid, void** object) {
            return com::makeComObject<AdpcmCompressor>()->QueryInterface(iid, object);
        }));
    return registered;
}

// An id already removed matches nothing in removeDevice, so a second call changes nothing.
void unregisterCompressors(const RegisteredCompressors& registered) {
    for (const DeviceId id : registered.devices) {
        removeDevice(id);
    }
}

}  // namespace media
