#pragma once

#include <cstdint>

#include "kernel/ntstatus.h"
#include "streamclass/ks.h"
#include "streamclass/ks_video.h"
#include "streamclass/stream_class.h"

// The records through which a minidriver describes its device and streams to the class
// (answer to SRB_GET_STREAM_INFO) and through which the class asks for a data
// intersection. They hold pointers and have the host's native layout; their sizes in the
// class's 32-bit protocol are given as named constants.
namespace sc {

struct HW_EVENT_DESCRIPTOR;
using PHW_EVENT_ROUTINE = NTSTATUS (*)(HW_EVENT_DESCRIPTOR*);

struct HW_STREAM_HEADER {
    uint32_t NumberOfStreams;
    uint32_t SizeOfHwStreamInformation;  // protocol size of one HW_STREAM_INFORMATION
    uint32_t NumDevPropArrayEntries;
    const ks::KSPROPERTY_SET* DevicePropertiesArray;
    uint32_t NumDevEventArrayEntries;
    const ks::KSEVENT_SET* DeviceEventsArray;
    const ks::KSTOPOLOGY* Topology;
    PHW_EVENT_ROUTINE DeviceEventRoutine;
    uint32_t NumDevMethodArrayEntries;
    const ks::KSMETHOD_SET* DeviceMethodsArray;
};

struct HW_STREAM_INFORMATION {
    uint32_t NumberOfPossibleInstances;
    ks::KSPIN_DATAFLOW DataFlow;
    uint8_t DataAccessible;
    uint32_t NumberOfFormatArrayEntries;
    const ks::KSDATAFORMAT* const* StreamFormatsArray;
    void* ClassReserved[4];
    uint32_t NumStreamPropArrayEntries;
    const ks::KSPROPERTY_SET* StreamPropertiesArray;
    uint32_t NumStreamEventArrayEntries;
    const ks::KSEVENT_SET* StreamEventsArray;
    const ks::GUID* Category;
    const ks::GUID* Name;
    uint32_t MediumsCount;
    const ks::KSPIN_MEDIUM* Mediums;
    uint8_t BridgeStream;
    uint32_t Reserved[2];
};

// The stream header followed by the information of each stream; a minidriver with one
// stream fills a record of exactly this shape.
struct HW_STREAM_DESCRIPTOR {
    HW_STREAM_HEADER StreamHeader;
    HW_STREAM_INFORMATION StreamInfo[1];
};

// Sizes in the class's 32-bit protocol.
inline constexpr uint32_t kStreamHeaderSize = 40;
inline constexpr uint32_t kStreamInformationSize = 80;
inline constexpr uint32_t kStreamDescriptorSize = kStreamHeaderSize + kStreamInformationSize;

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(HW_STREAM_HEADER) == kStreamHeaderSize);
static_assert(sizeof(HW_STREAM_INFORMATION) == kStreamInformationSize);
static_assert(sizeof(HW_STREAM_DESCRIPTOR) == kStreamDescriptorSize);
#endif

// What the class asks of SRB_GET_DATA_INTERSECTION: a data range of one stream, and the
// buffer (with its size) that receives the matching data format.
struct STREAM_DATA_INTERSECT_INFO {
    uint32_t StreamNumber;
    const ks::KSDATARANGE* DataRange;
    void* DataFormatBuffer;
    uint32_t SizeOfDataFormatBuffer;
};

}  // namespace sc
