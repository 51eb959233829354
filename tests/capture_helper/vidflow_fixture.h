#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture_helper/vidflow.h"
#include "com/com_object.h"
#include "com/com_runtime.h"
#include "media/capture_graph_builder.h"
#include "media/device_categories.h"
#include "media/device_enumeration.h"
#include "media/filter_graph.h"
#include "support/fake_capture_filter.h"
#include "ui/message_box.h"

namespace vxcam::test {

// A machine as the capture helper sees it: the runtime's classes registered, devices added
// to the categories by each test, message boxes recorded. Everything added is removed and the
// helper uninitialised at the end.
class VidflowTest : public ::testing::Test {
protected:
    void SetUp() override {
        media::registerDeviceEnumerator();
        media::registerFilterGraph();
        media::registerCaptureGraphBuilder();
        ui::clearMessageBoxes();
    }

    void TearDown() override {
        Vidflow_Uninitialize();
        for (media::DeviceId id : devices_) {
            media::removeDevice(id);
        }
        ui::clearMessageBoxes();
    }

    // A video device whose every bind makes a capture filter of that shape.
    void addCamera(const std::u16string& name, FakeCaptureShape shape = {}) {
        devices_.push_back(media::addDevice(media::CLSID_VideoInputDeviceCategory, name,
                                            [shape](const com::IID& iid, void** object) {
                                                return com::makeComObject<FakeCaptureFilter>(shape)
                                                    ->QueryInterface(iid, object);
                                            }));
    }

    void addDevice(const com::CLSID& category, const std::u16string& name, media::BindFunction bind) {
        devices_.push_back(media::addDevice(category, name, std::move(bind)));
    }

    // The numbers of the numbered messages shown so far, by their texts.
    static std::vector<std::string> messages() {
        std::vector<std::string> texts;
        for (const ui::MessageBoxRecord& box : ui::shownMessageBoxes()) {
            texts.push_back(box.textUtf8);
        }
        return texts;
    }

private:
    std::vector<media::DeviceId> devices_;
};

}  // namespace vxcam::test
