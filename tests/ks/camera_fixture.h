#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "com/com_runtime.h"
#include "host/camera_rig.h"
#include "ks/capture_filter.h"
#include "media/filter_graph.h"
#include "registry/system_registry.h"

namespace vxcam::test {

// A simulated camera (OV7648 on bridge variant 6) brought up through the stream class, the
// component runtime initialised on the test's thread, and a capture filter over the camera.
class CameraFixture : public ::testing::Test {
protected:
    void SetUp() override {
        registry::systemRegistry().clear();
        rig_ = std::make_unique<host::CameraRig>(host::RigOptions::product(0x1B3F, 0x2D3E, 6));
        ASSERT_TRUE(rig_->installed()) << rig_->installError();
        ASSERT_EQ(rig_->initialize(), STATUS_SUCCESS);
        ASSERT_EQ(rig_->initializationComplete(), STATUS_SUCCESS);
        ASSERT_EQ(com::CoInitialize(nullptr), com::S_OK);
        ASSERT_EQ(ks::CaptureFilter::create(adapter(), nullptr, filter_), com::S_OK);
        ASSERT_NE(filter_->capturePin(0), nullptr);
    }
    void TearDown() override {
        filter_.reset();
        com::CoUninitialize();
        rig_.reset();
        registry::systemRegistry().clear();
    }

    sc::Adapter& adapter() { return rig_->adapter(); }
    // A new filter graph manager, made as a program makes one.
    com::ComPtr<media::IGraphBuilder> newGraph() {
        media::registerFilterGraph();
        com::ComPtr<media::IGraphBuilder> graph;
        EXPECT_EQ(com::createInstance(media::CLSID_FilterGraph, graph), com::S_OK);
        return graph;
    }
    ks::CapturePin& pin() { return *filter_->capturePin(0); }

    std::unique_ptr<host::CameraRig> rig_;
    com::ComPtr<ks::CaptureFilter> filter_;
};

}  // namespace vxcam::test
