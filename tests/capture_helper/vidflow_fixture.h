/*
 * Provides the fixture shared by the capture-helper tests. Its SetUp registers the runtime classes
 * a simulated machine needs and clears the recorded message boxes. addCamera and addDevice put
 * devices into enumeration categories, and every bind of a camera creates a FakeCaptureFilter that
 * is kept in bound. connections and filterNames read a graph back through any filter in it, as
 * pin-to-pin strings and as filter names. Devices must be added before Vidflow_Initialize, so the
 * helper's enumeration sees them. TearDown uninitialises the helper before removing the devices.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "capture_helper/vidflow.h"
#include "com/com_object.h"
#include "com/com_runtime.h"
#include "media/capture_graph_builder.h"
#include "media/device_categories.h"
#include "media/device_enumeration.h"
#include "media/filter_graph.h"
#include "media/mux_filters.h"
#include "media/render_filters.h"
#include "ui/window.h"
#include "support/fake_capture_filter.h"
#include "ui/message_box.h"

namespace vxcam::test {

using Strings = std::vector<std::string>;

// Takes the list by value and returns a sorted copy, for comparisons that ignore order.
inline Strings sorted(Strings s) {
    std::sort(s.begin(), s.end());
    return s;
}

// A machine as the capture helper sees it: the runtime's classes registered, devices added
// to the categories by each test, message boxes recorded. Everything added is removed and the
// helper uninitialised at the end.
class VidflowTest : public ::testing::Test {
protected:
    // Registers the classes the helper creates; a test that unregisters one must put it back
    // itself, or rely on the next SetUp.
    void SetUp() override {
        media::registerDeviceEnumerator();
        media::registerFilterGraph();
        media::registerCaptureGraphBuilder();
        media::registerRenderFilters();
        media::registerMuxFilters();
        ui::clearMessageBoxes();
    }

    void TearDown() override {
        // Runs first, so the helper lets go of its graphs and filters before their devices go
        // away.
        Vidflow_Uninitialize();
        for (media::DeviceId id : devices_) {
            media::removeDevice(id);
        }
        ui::clearMessageBoxes();
    }

    // A video device whose every bind makes a capture filter of that shape; the filters made
    // are kept in `bound` for inspection.
    void addCamera(const std::u16string& name, FakeCaptureShape shape = {}) {
        // shape is captured by value, and each bind makes a new filter. A device bound again
        // therefore adds a further entry to bound.
        devices_.push_back(media::addDevice(media::CLSID_VideoInputDeviceCategory, name,
                                            [this, shape](const com::IID& iid, void** object) {
                                                auto filter = com::makeComObject<FakeCaptureFilter>(shape);
                                                bound.push_back(filter);
                                                return filter->QueryInterface(iid, object);
                                            }));
    }

    // The graph's connections, each as "filter:pin -> filter:pin", in the graph's filter order.
    static std::vector<std::string> connections(media::IBaseFilter* member) {
        std::vector<std::string> list;
        media::FILTER_INFO info{};
        // A filter outside any graph yields an empty list.
        if (member->QueryFilterInfo(&info) != com::S_OK || info.pGraph == nullptr) {
            return list;
        }
        // adopt takes over the reference that QueryFilterInfo put in pGraph.
        com::ComPtr<media::IFilterGraph> graph = com::ComPtr<media::IFilterGraph>::adopt(info.pGraph);
        com::ComPtr<media::IEnumFilters> filters;
        graph->EnumFilters(filters.put());
        media::IBaseFilter* raw = nullptr;
        while (filters->Next(1, &raw, nullptr) == com::S_OK) {
            com::ComPtr<media::IBaseFilter> filter = com::ComPtr<media::IBaseFilter>::adopt(raw);
            com::ComPtr<media::IEnumPins> pins;
            filter->EnumPins(pins.put());
            media::IPin* pin = nullptr;
            while (pins->Next(1, &pin, nullptr) == com::S_OK) {
                com::ComPtr<media::IPin> held = com::ComPtr<media::IPin>::adopt(pin);
                com::ComPtr<media::IPin> peer;
                media::PIN_DIRECTION dir{};
                held->QueryDirection(&dir);
                // Only output pins are listed, so each connection appears once, from its output
                // end.
                if (dir == media::PINDIR_OUTPUT && held->ConnectedTo(peer.put()) == com::S_OK) {
                    list.push_back(describe(held.get()) + " -> " + describe(peer.get()));
                }
            }
        }
        return list;
    }

    // The names of the graph's filters, in the graph's order.
    static std::vector<std::string> filterNames(media::IBaseFilter* member) {
        std::vector<std::string> names;
        media::FILTER_INFO info{};
        if (member->QueryFilterInfo(&info) != com::S_OK || info.pGraph == nullptr) {
            return names;
        }
        com::ComPtr<media::IFilterGraph> graph = com::ComPtr<media::IFilterGraph>::adopt(info.pGraph);
        com::ComPtr<media::IEnumFilters> filters;
        graph->EnumFilters(filters.put());
        media::IBaseFilter* raw = nullptr;
        // Next returns S_OK while it still fetches a filter, and each fetched filter carries a
        // reference, released below.
        while (filters->Next(1, &raw, nullptr) == com::S_OK) {
            media::FILTER_INFO f{};
            raw->QueryFilterInfo(&f);
            // QueryFilterInfo adds a graph reference that is dropped here, so the count returns to
            // what it was.
            if (f.pGraph != nullptr) {
                f.pGraph->Release();
            }
            names.push_back(narrow(f.achName));
            raw->Release();
        }
        return names;
    }

    // Holds a reference to every filter a bind made, so tests can inspect a filter after the graph
    // has released it.
    std::vector<com::ComPtr<FakeCaptureFilter>> bound;

    void addDevice(const com::CLSID& category, const std::u16string& name, media::BindFunction bind) {
        devices_.push_back(media::addDevice(category, name, std::move(bind)));
    }

    // The numbers of the numbered messages shown so far, by their texts.
    static std::vector<std::string> messages() {
        // Collects the text of every box recorded since the last clear, in the order shown.
        std::vector<std::string> texts;
        for (const ui::MessageBoxRecord& box : ui::shownMessageBoxes()) {
            texts.push_back(box.textUtf8);
        }
        return texts;
    }

private:
    // Casts each UTF-16 unit to a char, so only ASCII names survive intact; u'é', 0x00E9, becomes
    // the byte 0xE9.
    static std::string narrow(const char16_t* text) {
        std::string out;
        for (; *text != 0; ++text) {
            out += static_cast<char>(*text);
        }
        return out;
    }
    // Formats a pin as "filter:pin", releasing the filter and graph references that the two
    // queries add.
    static std::string describe(media::IPin* pin) {
        media::PIN_INFO info{};
        pin->QueryPinInfo(&info);
        media::FILTER_INFO f{};
        info.pFilter->QueryFilterInfo(&f);
        if (f.pGraph != nullptr) {
            f.pGraph->Release();
        }
        info.pFilter->Release();
        return narrow(f.achName) + ":" + narrow(info.achName);
    }

    // Ids of every added device, removed in TearDown.
    std::vector<media::DeviceId> devices_;
};

}  // namespace vxcam::test
