// Message boxes: recorded with the caller's bytes and their UTF-8 reading, answered from the
// script (an answer that is not one of the box's buttons gives its first), passed to the sink.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/text.h"
#include "ui/message_box.h"

namespace {

using namespace ui;

class MessageBoxes : public ::testing::Test {
protected:
    // Recorded boxes are cleared before and after each test, so the count at the end of the first
    // test starts from zero.
    void SetUp() override { clearMessageBoxes(); }
    // The sink and the ANSI code page are global, so both are put back for later tests.
    void TearDown() override {
        clearMessageBoxes();
        setMessageBoxSink(nullptr);
        com::setAnsiCodePage("UTF-8");
    }
};

TEST_F(MessageBoxes, AnswersFromTheScriptOrWithTheFirstButton) {
    const struct {
        uint32_t type;
        std::vector<int32_t> script;
        int32_t answer;
    } cases[] = {
        {MB_OK, {}, IDOK},
        {MB_YESNO, {}, IDYES},
        {MB_YESNO, {IDNO}, IDNO},
        {MB_OKCANCEL, {IDCANCEL}, IDCANCEL},
        {MB_YESNO, {IDCANCEL}, IDYES},  // not a button of this box
        {MB_OK | MB_ICONERROR, {IDNO}, IDOK},
    };
    // Each case scripts its own answers before the call. MB_YESNO with IDCANCEL scripted gives
    // IDYES, its first button, since IDCANCEL is not one of its buttons; an icon flag adds no
    // button, so MB_OK | MB_ICONERROR still answers IDOK.
    for (const auto& c : cases) {
        scriptMessageBoxAnswers(c.script);
        EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", c.type), c.answer) << c.type;
    }
    EXPECT_EQ(shownMessageBoxes().size(), std::size(cases));
}

TEST_F(MessageBoxes, KeepTheCallersBytesAndTheirUtf8Reading) {
    std::vector<std::string> printed;
    // The sink is called with each box as it is shown and collects "caption: text" from the UTF-8
    // fields.
    setMessageBoxSink([&](const MessageBoxRecord& box) { printed.push_back(box.captionUtf8 + ": " + box.textUtf8); });
    ASSERT_TRUE(com::setAnsiCodePage("GBK"));
    MessageBoxA(nullptr, "\xB5\xC3\xB5\xBD\xD2\xF4\xC6\xB5\xB3\xF6\xB4\xED", "\xB4\xED\xCE\xF3", MB_OK);
    // Null text and caption are recorded as an empty text and the caption "Error", which the sink
    // prints as "Error: ".
    MessageBoxA(nullptr, nullptr, nullptr, MB_OK);
    const auto shown = shownMessageBoxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "\xB5\xC3\xB5\xBD\xD2\xF4\xC6\xB5\xB3\xF6\xB4\xED");
    EXPECT_EQ(shown[0].textUtf8, "\xE5\xBE\x97\xE5\x88\xB0\xE9\x9F\xB3\xE9\xA2\x91\xE5\x87\xBA\xE9\x94\x99");
    EXPECT_EQ(shown[0].captionUtf8, "\xE9\x94\x99\xE8\xAF\xAF");
    EXPECT_EQ(shown[1].text, "");
    EXPECT_EQ(shown[1].caption, "Error");
    EXPECT_EQ(printed, (std::vector<std::string>{
                           "\xE9\x94\x99\xE8\xAF\xAF: \xE5\xBE\x97\xE5\x88\xB0\xE9\x9F\xB3\xE9\xA2\x91\xE5\x87\xBA\xE9\x94\x99",
                           "Error: "}));
}

}  // namespace
