#pragma once

#include <gtest/gtest.h>

#include "com/module_registry.h"
#include "com/text.h"

namespace vxcam::test {

inline constexpr const char* kChsModule = "LumacamSrc_ChS";

// The library this build made, registered and loaded by its module name; the ANSI code page
// is put back after each test.
class ChsLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedCodePage_ = com::ansiCodePage();
        com::registerModule(kChsModule, VXCAM_CHS_LIBRARY);
        std::string error;
        module = com::loadModule(kChsModule, &error);
        ASSERT_NE(module, nullptr) << error;
    }
    void TearDown() override { com::setAnsiCodePage(savedCodePage_); }

    com::ModuleHandle module = nullptr;

private:
    std::string savedCodePage_;
};

}  // namespace vxcam::test
