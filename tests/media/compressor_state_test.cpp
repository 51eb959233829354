// The MPEG-4 compressor's settings through IAMVfwCompressDialogs: the state record's size,
// a good record applied and read back, records that are not ours or hold values out of
// range refused, the scripted configuration dialog editing the settings, and no change
// while the filter runs.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "com/com_runtime.h"
#include "media/compressor_dialog.h"
#include "media/mpeg4_compressor.h"

namespace {

using namespace media;
using com::ComPtr;
using com::S_OK;

class CompressorDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test in this fixture uses dialogs_, so the ASSERT stops the test here if the
        // compressor does not hand out IAMVfwCompressDialogs.
        ASSERT_EQ(compressor_->QueryInterface(IAMVfwCompressDialogs::kIid, dialogs_.putVoid()), S_OK);
    }
    // An empty script restores the no-script behaviour, in which the dialog closes unchanged, so a
    // lambda set by one test never runs in the next.
    void TearDown() override { setCompressorDialogScript({}); }

    // Reads the settings through GetState into a buffer exactly one record long. It checks the
    // size written back and the record's own magic and size fields, then returns only bit rate,
    // key-frame interval and quality for comparison with CompressorSettings.
    CompressorSettings stateNow() {
        CompressorState record;
        int32_t size = int32_t(sizeof record);
        EXPECT_EQ(dialogs_->GetState(&record, &size), S_OK);
        EXPECT_EQ(size, int32_t(sizeof record));
        EXPECT_EQ(record.magic, CompressorState::kMagic);
        // The record carries its own length, and SetState checks it (see the WrongSizeField case).
        EXPECT_EQ(record.size, sizeof record);
        return {record.bitRate, record.keyFrameInterval, record.quality};
    }

    // A fresh V3 compressor per test, so each test starts from the defaults 800000, 15 and 7500.
    ComPtr<Mpeg4Compressor> compressor_ = com::makeComObject<Mpeg4Compressor>(Mpeg4Compressor::Version::V3);
    ComPtr<IAMVfwCompressDialogs> dialogs_;
};

TEST_F(CompressorDialogs, SizeAndDefaults) {
    int32_t size = 0;
    // A null record with a size pointer asks only for the needed length, 20 bytes; an 8-byte
    // buffer is refused and a null size pointer is E_POINTER.
    ASSERT_EQ(dialogs_->GetState(nullptr, &size), S_OK);
    EXPECT_EQ(size, 20);
    EXPECT_EQ(stateNow(), (CompressorSettings{800'000, 15, 7'500}));
    std::array<uint8_t, 8> small{};
    size = int32_t(small.size());
    EXPECT_EQ(dialogs_->GetState(small.data(), &size), com::E_INVALIDARG);
    EXPECT_EQ(dialogs_->GetState(nullptr, nullptr), com::E_POINTER);
}

// One SetState case: name becomes the gtest instance name, and size is the length handed to
// SetState, which may differ from the record's own size.
struct StateCase {
    const char* name;
    CompressorState record;
    int32_t size;
    HRESULT expected;
};

// Starts from the defaults and changes only the magic, so the magic alone decides the refusal.
CompressorState withMagic(uint32_t magic) {
    CompressorState r = CompressorState::of({});
    r.magic = magic;
    return r;
}
// Starts from the defaults and changes only the record's size field, so a 24 there with a 20-byte
// length is the only fault.
CompressorState withSizeField(uint32_t size) {
    CompressorState r = CompressorState::of({});
    r.size = size;
    return r;
}

class CompressorStateRecords : public CompressorDialogs, public ::testing::WithParamInterface<StateCase> {};

TEST_P(CompressorStateRecords, SetStateTakesOnlyWholeRecordsInRange) {
    const StateCase& c = GetParam();
    // The record sits at the front of a zeroed 256-byte buffer, so cases that pass a length longer
    // than the record read defined zero bytes.
    std::array<uint8_t, 256> bytes{};
    std::memcpy(bytes.data(), &c.record, sizeof c.record);
    // The settings are taken first so a refused record can be shown to change nothing, none of the
    // fields included.
    const CompressorSettings before = stateNow();
    EXPECT_EQ(dialogs_->SetState(bytes.data(), c.size), c.expected);
    const CompressorSettings after = stateNow();
    if (c.expected == S_OK) {
        EXPECT_EQ(after, (CompressorSettings{c.record.bitRate, c.record.keyFrameInterval, c.record.quality}));
    } else {
        EXPECT_EQ(after, before);
    }
}

constexpr int32_t kSize = 20;
// The accepted ranges follow from these cases: bit rate 8000 to 50000000, key-frame interval 1 to
// 1000, quality 0 to 10000, each one past a bound refused. The length must be exactly 20, since 16
// and 256 both fail.
INSTANTIATE_TEST_SUITE_P(
    Records, CompressorStateRecords,
    ::testing::Values(
        StateCase{"Good", CompressorState::of({250'000, 30, 5'000}), kSize, S_OK},
        StateCase{"Extremes", CompressorState::of({8'000, 1, 0}), kSize, S_OK},
        StateCase{"OtherExtremes", CompressorState::of({50'000'000, 1'000, 10'000}), kSize, S_OK},
        StateCase{"WrongMagic", withMagic(0x34435857), kSize, com::E_INVALIDARG},
        StateCase{"WrongSizeField", withSizeField(24), kSize, com::E_INVALIDARG},
        StateCase{"ShortLength", CompressorState::of({}), kSize - 4, com::E_INVALIDARG},
        StateCase{"LongLength", CompressorState::of({}), 256, com::E_INVALIDARG},
        StateCase{"AllZero", CompressorState{0, 0, 0, 0, 0}, 256, com::E_INVALIDARG},
        StateCase{"AllZeroRecordLength", CompressorState{0, 0, 0, 0, 0}, kSize, com::E_INVALIDARG},
        StateCase{"BitRateLow", CompressorState::of({7'999, 15, 7'500}), kSize, com::E_INVALIDARG},
        StateCase{"BitRateHigh", CompressorState::of({50'000'001, 15, 7'500}), kSize, com::E_INVALIDARG},
        StateCase{"NoKeyFrames", CompressorState::of({800'000, 0, 7'500}), kSize, com::E_INVALIDARG},
        StateCase{"KeyFramesTooFar", CompressorState::of({800'000, 1'001, 7'500}), kSize, com::E_INVALIDARG},
        StateCase{"QualityNegative", CompressorState::of({800'000, 15, -1}), kSize, com::E_INVALIDARG},
        StateCase{"QualityHigh", CompressorState::of({800'000, 15, 10'001}), kSize, com::E_INVALIDARG}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(CompressorDialogs, SetStateWithoutARecord) {
    // A null record is refused with E_POINTER even when the length is right.
    EXPECT_EQ(dialogs_->SetState(nullptr, kSize), com::E_POINTER);
}

TEST_F(CompressorDialogs, TheScriptedDialogEditsTheSettings) {
    // Without a script the dialog closes unchanged.
    EXPECT_EQ(dialogs_->ShowDialog(VfwCompressDialog_Config, nullptr), S_OK);
    EXPECT_EQ(stateNow(), (CompressorSettings{800'000, 15, 7'500}));

    // Holds the settings the script was handed, to prove the dialog starts from the current
    // settings.
    CompressorSettings shown;
    setCompressorDialogScript([&](CompressorSettings& settings) {
        shown = settings;
        settings.bitRate = 1'500'000;
        settings.keyFrameInterval = 60;
        return S_OK;
    });
    EXPECT_EQ(dialogs_->ShowDialog(VfwCompressDialog_Config, nullptr), S_OK);
    EXPECT_EQ(shown, (CompressorSettings{800'000, 15, 7'500}));
    // Only the two edited fields change; quality keeps its 7500.
    EXPECT_EQ(stateNow(), (CompressorSettings{1'500'000, 60, 7'500}));

    // Cancelled, or edited out of range: nothing changes.
    setCompressorDialogScript([](CompressorSettings& settings) {
        settings.bitRate = 2'000'000;
        // S_FALSE stands for a cancelled dialog: ShowDialog passes it back and the 2000000 edit is
        // dropped.
        return com::S_FALSE;
    });
    EXPECT_EQ(dialogs_->ShowDialog(VfwCompressDialog_Config, nullptr), com::S_FALSE);
    setCompressorDialogScript([](CompressorSettings& settings) {
        // 20000 is above the 10000 quality limit, so the whole edit is refused with E_INVALIDARG.
        settings.quality = 20'000;
        return S_OK;
    });
    EXPECT_EQ(dialogs_->ShowDialog(VfwCompressDialog_Config, nullptr), com::E_INVALIDARG);
    // Neither refused dialog touched the settings left by the first edit.
    EXPECT_EQ(stateNow(), (CompressorSettings{1'500'000, 60, 7'500}));
}

TEST_F(CompressorDialogs, OnlyTheConfigurationDialogExists) {
    // QueryConfig answers S_OK because a configuration dialog exists. QueryAbout answers S_FALSE,
    // so About itself is E_NOTIMPL, and a value outside the known kinds is E_INVALIDARG.
    EXPECT_EQ(dialogs_->ShowDialog(VfwCompressDialog_QueryConfig, nullptr), S_OK);
    EXPECT_EQ(dialogs_->ShowDialog(VfwCompressDialog_QueryAbout, nullptr), com::S_FALSE);
    EXPECT_EQ(dialogs_->ShowDialog(VfwCompressDialog_About, nullptr), com::E_NOTIMPL);
    EXPECT_EQ(dialogs_->ShowDialog(0x10, nullptr), com::E_INVALIDARG);
}

TEST_F(CompressorDialogs, NothingChangesWhileTheFilterRuns) {
    // While running, SetState and a dialog with a valid edit both get VFW_E_NOT_STOPPED. After
    // Stop the defaults remain and the same record is accepted, so the refusal comes from the run
    // state, not the record.
    ASSERT_EQ(compressor_->Run(0), S_OK);
    CompressorState record = CompressorState::of({250'000, 30, 5'000});
    EXPECT_EQ(dialogs_->SetState(&record, kSize), VFW_E_NOT_STOPPED);
    setCompressorDialogScript([](CompressorSettings& settings) {
        settings.bitRate = 2'000'000;
        return S_OK;
    });
    EXPECT_EQ(dialogs_->ShowDialog(VfwCompressDialog_Config, nullptr), VFW_E_NOT_STOPPED);
    ASSERT_EQ(compressor_->Stop(), S_OK);
    EXPECT_EQ(stateNow(), (CompressorSettings{800'000, 15, 7'500}));
    EXPECT_EQ(dialogs_->SetState(&record, kSize), S_OK);
}

}  // namespace
