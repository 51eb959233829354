// The capture helper's numbered messages with the Chinese library as the current resource
// module: the caption comes from the library, the text too (English in this language).
#include "capture_helper/vidflow_fixture.h"
#include "chs_library.h"
#include "com/com_runtime.h"
#include "media/filter_classes.h"
#include "ui/resources.h"

namespace vxcam::test {
namespace {

class ChsMessagesTest : public VidflowTest {
protected:
    void SetUp() override {
        VidflowTest::SetUp();
        savedCodePage_ = com::ansiCodePage();
        com::registerModule(kChsModule, VXCAM_CHS_LIBRARY);
        module_ = com::loadModule(kChsModule);
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override {
        ui::AfxSetResourceHandle(nullptr);
        com::setAnsiCodePage(savedCodePage_);
        VidflowTest::TearDown();
    }

    // A connection that fails for want of the capture graph builder: message 2203.
    ui::MessageBoxRecord failedConnection() {
        addCamera(u"Camera");
        Vidflow_Initialize();
        com::unregisterClass(media::CLSID_CaptureGraphBuilder2);
        EXPECT_EQ(Vidflow_ConnectDevice(0, nullptr), com::E_FAIL);
        media::registerCaptureGraphBuilder();
        const std::vector<ui::MessageBoxRecord> boxes = ui::shownMessageBoxes();
        EXPECT_EQ(boxes.size(), 1u);
        return boxes.empty() ? ui::MessageBoxRecord{} : boxes.front();
    }

    com::ModuleHandle module_ = nullptr;

private:
    std::string savedCodePage_;
};

TEST_F(ChsMessagesTest, FailureMessageTakesItsTextAndCaptionFromTheLibrary) {
    struct Case {
        com::ModuleHandle module;
        const char* codePage;
        const char* caption;      // as the box received it
        const char* captionUtf8;
    };
    const Case cases[] = {
        {nullptr, "UTF-8", "Error", "Error"},
        {module_, "UTF-8", "错误", "错误"},
        {module_, "GBK", "\xB4\xED\xCE\xF3", "错误"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        ui::AfxSetResourceHandle(c.module);
        ASSERT_TRUE(com::setAnsiCodePage(c.codePage));
        const ui::MessageBoxRecord box = failedConnection();
        EXPECT_EQ(box.caption, c.caption);
        EXPECT_EQ(box.captionUtf8, c.captionUtf8);
        EXPECT_EQ(box.textUtf8, "Make capture graph builder error!");
        EXPECT_EQ(box.type, ui::MB_OK);
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace vxcam::test
