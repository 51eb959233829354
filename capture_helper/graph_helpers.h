#pragma once

#include <initializer_list>
#include <vector>

#include "capture_helper/device_tables.h"
#include "com/com_ptr.h"
#include "media/device_enumeration.h"
#include "media/filter_interfaces.h"
#include "media/pin_list.h"

// The graph primitives every recipe is made of: filters added, found and removed by their
// graph name, pins connected by ordinal, connections undone downstream of a filter, a
// compressor found by its friendly name, the graph's state and the video window.
namespace vidflow {

// A filter's pins (all, or of one direction), in enumeration order.
using media::pinsOf;
// The name of a pin in the ANSI code page.
std::string pinName(IPin* pin);

// Creates `clsid` and adds it to the device's graph as `name`; `out` receives the first
// filter of that name in the graph. The status of that lookup, or the creation's failure.
HRESULT addNamedFilter(VideoDeviceRecord& record, const com::CLSID& clsid, const char* name,
                       ComPtr<IBaseFilter>& out);
// Adds an existing filter under `name` (E_POINTER for none); the status of the lookup.
HRESULT addFilterAs(VideoDeviceRecord& record, IBaseFilter* filter, const char* name,
                    ComPtr<IBaseFilter>& out);
// The first filter of that name in the device's graph, or null.
ComPtr<IBaseFilter> findByName(VideoDeviceRecord& record, const char* name);
void removeByName(VideoDeviceRecord& record, const char* name);

// Connects out `outOrdinal` of `source` to in `inOrdinal` of `destination` through the
// graph `source` is in (converters may be placed between them).
HRESULT connectPins(IBaseFilter* source, int outOrdinal, IBaseFilter* destination, int inOrdinal);
// Undoes every connection downstream of the filter, depth first; filters stay in the graph.
void disconnectDownstream(VideoDeviceRecord& record, IBaseFilter* filter);

// The device's "FriendlyName" in the ANSI code page (cut to the field, terminated); false
// when it has none.
bool friendlyName(media::IMoniker* moniker, char (&name)[kNameBytes]);

// The compressor of `category` whose friendly name is `name`: S_OK and the bound filter;
// S_FALSE when no name matches; the enumeration's failure otherwise.
HRESULT lookupCompressor(const com::CLSID& category, const char* name, ComPtr<IBaseFilter>& out);
// The first name of the list that is installed; the last lookup's status.
HRESULT lookupCompressor(const com::CLSID& category, std::initializer_list<const char*> names,
                         ComPtr<IBaseFilter>& out);

// Run (0), pause (1) or stop (2) the device's graph; the state is kept when the call worked.
HRESULT changeGraphState(int index, int state);
// The renderer's window into the owner window at the stored position, hidden or shown.
void attachWindow(VideoDeviceRecord& record, bool shown);

}  // namespace vidflow
