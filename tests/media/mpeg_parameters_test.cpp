// The MPEG filters' numbered parameters: each filter answers its own parameter interface
// (and no other's), starts with its defaults, and keeps every number it is given.
#include <gtest/gtest.h>

#include <string>

#include "com/com_runtime.h"
#include "media/base_filter.h"
#include "media/encoder_interfaces.h"
#include "media/mpeg_filters.h"

namespace {

using namespace media;
using com::ComPtr;
using com::S_OK;

// One filter under test: its class, the parameter interface it should answer, and the number and
// value pairs it must report before anything is set.
struct FilterCase {
    const char* name;
    com::CLSID clsid;
    com::IID iid;
    std::vector<std::pair<int32_t, int32_t>> defaults;
};

// Every parameter interface, so that each filter can be checked to refuse the ones that are not
// its own.
const com::IID* const kAllIids[] = {&IID_MpegVideoParameters, &IID_MpegAudioParameters, &IID_MultiplexerParameters};

class MpegParameters : public ::testing::TestWithParam<FilterCase> {
protected:
    void SetUp() override {
        ASSERT_EQ(com::CoInitialize(nullptr), S_OK);
        registerMpegFilters();
        ASSERT_EQ(com::createInstance(GetParam().clsid, filter_), S_OK);
        // Whichever interface ID is asked for, it is held as IEncoderParameters, so all three
        // filters are driven through the same GetParam and SetParam calls.
        ASSERT_EQ(filter_->QueryInterface(GetParam().iid, params_.putVoid()), S_OK);
        ASSERT_TRUE(params_);
    }
    void TearDown() override {
        params_.reset();
        filter_.reset();
        com::CoUninitialize();
    }

    ComPtr<IBaseFilter> filter_;
    ComPtr<IEncoderParameters> params_;
};

TEST_P(MpegParameters, StartWithTheirDefaults) {
    for (const auto& [number, value] : GetParam().defaults) {
        int32_t read = -1;
        EXPECT_EQ(params_->GetParam(number, &read), S_OK) << number;
        EXPECT_EQ(read, value) << number;
    }
}

TEST_P(MpegParameters, KeepEveryNumberTheyAreGivenKnownOrNot) {
    int32_t read = -1;
    // A number that was never set and has no default is reported as E_INVALIDARG, not as 0.
    EXPECT_EQ(params_->GetParam(0x7777, &read), com::E_INVALIDARG);  // never set
    // Besides the unknown number, these include numbers outside this filter's defaults; every
    // default is then changed by one, so a kept value cannot be mistaken for the default still in
    // place.
    std::vector<std::pair<int32_t, int32_t>> sets = {{0x7777, 42}, {5, 3}, {0x103, -1}, {0x204, 0}};
    for (const auto& [number, value] : GetParam().defaults) {
        sets.emplace_back(number, value + 1);
    }
    for (const auto& [number, value] : sets) {
        EXPECT_EQ(params_->SetParam(number, value), S_OK) << number;
    }
    for (const auto& [number, value] : sets) {
        EXPECT_EQ(params_->GetParam(number, &read), S_OK) << number;
        EXPECT_EQ(read, value) << number;
    }
    // A null out pointer is refused with E_POINTER.
    EXPECT_EQ(params_->GetParam(1, nullptr), com::E_POINTER);
}

TEST_P(MpegParameters, AnswerOnlyTheirOwnInterfaceWithTheSameObject) {
    for (const com::IID* iid : kAllIids) {
        ComPtr<IEncoderParameters> other;
        const HRESULT hr = filter_->QueryInterface(*iid, other.putVoid());
        if (*iid == GetParam().iid) {
            EXPECT_EQ(hr, S_OK);
            ComPtr<com::IUnknown> a;
            ComPtr<com::IUnknown> b;
            // Both pointers are asked for IUnknown, and equal results show that the parameter
            // interface belongs to the filter object itself.
            ASSERT_EQ(other->QueryInterface(com::IUnknown::kIid, a.putVoid()), S_OK);
            ASSERT_EQ(filter_->QueryInterface(com::IUnknown::kIid, b.putVoid()), S_OK);
            EXPECT_EQ(a.get(), b.get());
        } else {
            // A refused query leaves the out pointer empty.
            EXPECT_EQ(hr, com::E_NOINTERFACE);
            EXPECT_FALSE(other);
        }
    }
}

// The name field becomes the instance name, e.g.
// Filters/MpegParameters.StartWithTheirDefaults/VideoEncoder.
INSTANTIATE_TEST_SUITE_P(
    Filters, MpegParameters,
    ::testing::Values(FilterCase{"VideoEncoder", CLSID_MpegVideoEncoder, IID_MpegVideoParameters,
                                 {{9, 1120}, {11, 12}, {12, 3}}},
                      FilterCase{"AudioEncoder", CLSID_MpegAudioEncoder, IID_MpegAudioParameters,
                                 {{0x101, 2}, {0x102, 224}, {0x105, 44100}}},
                      FilterCase{"Multiplexer", CLSID_MpegMultiplexer, IID_MultiplexerParameters,
                                 {{0x201, 2324}, {0x203, 2}}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
