// Our decoder against libjpeg-turbo's accurate integer IDCT (raw 4:2:2 output) on frames the
// way the bridge sends them: every decodable size the formats use, every quality level in both
// banks, synthetic scenes from smooth to noise. U and V are compared with the even rows of the
// reference's 4:2:2 chroma, since the decoder keeps those rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "imaging/frame_pipeline.h"
#include "imaging/frame_statistics.h"
#include "imaging/jpeg_decoder.h"
#include "imaging/jpeg_header.h"
#include "jpeg_test_frames.h"

namespace {

using namespace vxcam;
using namespace vxcam::jpegtest;

constexpr int kMaxAbs = 8;
constexpr double kMaxMean = 1.0;

struct Size {
    uint32_t width;
    uint32_t height;
};

// Decoded windows of the offered formats (640 x 480, 592 x 480 for 176 x 144 and 352 x 288,
// 320 x 240, 304 x 240 without VGA sub-sampling), the small formats as frames of their own,
// and sizes that are no multiple of 16 or 8.
const std::vector<Size> kSizes = {{640, 480}, {592, 480}, {352, 288}, {320, 240}, {304, 240},
                                  {176, 144}, {160, 120}, {100, 75},  {17, 9},    {8, 8}};

// Worst differences seen, per plane, for the summary.
struct Worst {
    int maxAbs[3] = {0, 0, 0};
    double mean[3] = {0, 0, 0};
    void add(const I420Difference& d) {
        const PlaneDifference* p[3] = {&d.y, &d.u, &d.v};
        for (int i = 0; i < 3; ++i) {
            maxAbs[i] = std::max(maxAbs[i], p[i]->maxAbs);
            mean[i] = std::max(mean[i], p[i]->meanAbs);
        }
    }
};
std::map<std::string, Worst>& worstByScene() {
    static std::map<std::string, Worst> worst;
    return worst;
}

// Decodes through the pipeline, as the read path does: the tables go into `bank`, the frame's
// statistics name that bank, the picture lands in the fixed plane buffer.
class PipelineDecode {
public:
    PipelineDecode() : planes_(FramePipeline::kPlaneBytes), pipeline_(statistics_) {}

    bool Decode(WorkFrame& frame, const QuantTables& tables, uint32_t bank, uint32_t width,
                uint32_t height) {
        if (!pipeline_.SetGeometry(FramePipeline::kPlaneStride, FramePipeline::kPlaneRows, 0, 0,
                                   width, height, width, height, 0, 128, false)) {
            return false;
        }
        QuantBankTables banks;
        banks.luma[bank] = tables.luma;
        banks.chroma[bank] = tables.chroma;
        banks.loaded[bank] = true;
        // The other bank holds something else, so that a wrong choice shows.
        const QuantTables other = QualityLevel(29);
        banks.luma[1 - bank] = other.chroma;
        banks.chroma[1 - bank] = other.luma;
        banks.loaded[1 - bank] = true;
        statistics_.bank = bank;
        pipeline_.SetFrame(frame.frameSize, frame.buffer, planes_, {}, banks);
        pipeline_.ProcessPicture(true);
        return pipeline_.LastDecodeSucceeded();
    }

    I420Difference Compare(const Picture422& reference) const {
        const uint8_t* y = planes_.data();
        const uint8_t* u = y + size_t{FramePipeline::kPlaneStride} * FramePipeline::kPlaneRows;
        const uint8_t* v = u + size_t{FramePipeline::kPlaneStride / 2} * (FramePipeline::kPlaneRows / 2);
        return CompareI420With422(y, FramePipeline::kPlaneStride, u, v,
                                  FramePipeline::kPlaneStride / 2, reference);
    }

    JpegError Error() const { return pipeline_.LastDecodeError(); }

private:
    FrameStatistics statistics_;
    std::vector<uint8_t> planes_;
    FramePipeline pipeline_;
};

void checkFrame(PipelineDecode& decoder, ReferenceDecoder& reference, Scene scene, Size size,
                int level, uint32_t bank) {
    SCOPED_TRACE(std::string(SceneName(scene)) + " " + std::to_string(size.width) + "x" +
                 std::to_string(size.height) + " level " + std::to_string(level) + " bank " +
                 std::to_string(bank));
    const QuantTables tables = QualityLevel(level);
    const Picture422 picture = MakeScene(scene, size.width, size.height, 7);
    const std::vector<uint8_t> file = EncodeJpeg(picture, tables);
    ASSERT_FALSE(file.empty());
    Picture422 expected;
    ASSERT_TRUE(reference.DecodeRaw(file, &expected)) << reference.error();

    WorkFrame frame = MakeWorkFrame(ExtractScan(file), tables, size.width, size.height);
    ASSERT_TRUE(decoder.Decode(frame, tables, bank, size.width, size.height))
        << "error " << static_cast<int>(decoder.Error());
    const I420Difference d = decoder.Compare(expected);
    worstByScene()[SceneName(scene)].add(d);
    EXPECT_LE(d.y.maxAbs, kMaxAbs);
    EXPECT_LE(d.u.maxAbs, kMaxAbs);
    EXPECT_LE(d.v.maxAbs, kMaxAbs);
    // A 1-pixel checkerboard puts its energy in coefficient (7, 7), whose prescaled quantiser
    // at level 0 is 20 * 1247 / 4096 = 6.09 stored as 6: the tables alone give a 1.5 % error on
    // the pattern. Everything else meets the mean bound at every level.
    const double meanBound = scene == Scene::Checker && level == 0 ? 1.5 : kMaxMean;
    EXPECT_LE(d.y.meanAbs, meanBound);
    EXPECT_LE(d.u.meanAbs, kMaxMean);
    EXPECT_LE(d.v.meanAbs, kMaxMean);
}

class OracleBySize : public testing::TestWithParam<Size> {};

TEST_P(OracleBySize, EveryScene) {
    PipelineDecode decoder;
    ReferenceDecoder reference;
    for (Scene scene : kAllScenes) {
        for (int level : {0, 7, 18, 29}) {
            checkFrame(decoder, reference, scene, GetParam(), level, level % 2);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, OracleBySize, testing::ValuesIn(kSizes),
                         [](const testing::TestParamInfo<Size>& param) {
                             return std::to_string(param.param.width) + "x" +
                                    std::to_string(param.param.height);
                         });

class OracleByLevel : public testing::TestWithParam<int> {};

TEST_P(OracleByLevel, BothBanks) {
    PipelineDecode decoder;
    ReferenceDecoder reference;
    for (uint32_t bank : {0U, 1U}) {
        for (Scene scene : {Scene::Photo, Scene::ColourBars, Scene::Noise}) {
            checkFrame(decoder, reference, scene, {640, 480}, GetParam(), bank);
            checkFrame(decoder, reference, scene, {176, 144}, GetParam(), bank);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, OracleByLevel, testing::Range(0, kQualityLevels));

// Our header in front of the encoder's scan is read by libjpeg-turbo exactly as the encoder's
// own file: same size, same tables, same picture.
TEST(JpegHeaderOracle, TemplateHeaderDecodesLikeTheEncodersFile) {
    ReferenceDecoder reference;
    for (int level : {0, 7, 29}) {
        const QuantTables tables = QualityLevel(level);
        const Picture422 picture = MakeScene(Scene::Photo, 352, 288, 3);
        const std::vector<uint8_t> file = EncodeJpeg(picture, tables);
        Picture422 original;
        Picture422 rebuilt;
        ASSERT_TRUE(reference.DecodeRaw(file, &original));
        ASSERT_TRUE(reference.DecodeRaw(MakeJpegFile(ExtractScan(file), tables, 352, 288),
                                        &rebuilt))
            << reference.error();
        EXPECT_EQ(rebuilt.y, original.y);
        EXPECT_EQ(rebuilt.cb, original.cb);
        EXPECT_EQ(rebuilt.cr, original.cr);
    }
}

// The template's DHT holds exactly the tables libjpeg-turbo writes for unoptimised coding.
TEST(JpegHeaderOracle, TemplateHuffmanTablesAreTheEncodersTables) {
    const std::vector<uint8_t> file =
        EncodeJpeg(MakeScene(Scene::Gradient, 16, 8), QualityLevel(7));
    std::vector<uint8_t> encoderTables;  // class/id + counts + symbols of every DHT, in order
    for (size_t i = 2; i + 4 <= file.size() && file[i + 1] != 0xDA;) {
        const size_t length = size_t{file[i + 2]} << 8 | file[i + 3];
        if (file[i + 1] == 0xC4) {
            encoderTables.insert(encoderTables.end(), file.begin() + static_cast<ptrdiff_t>(i + 4),
                                 file.begin() + static_cast<ptrdiff_t>(i + 2 + length));
        }
        i += 2 + length;
    }
    // The encoder writes DC0, AC0, DC1, AC1 - the template's order.
    const auto& t = JpegHeader::Template();
    const std::vector<uint8_t> ours(t.begin() + 159, t.begin() + 575);
    EXPECT_EQ(ours, encoderTables);
}

// Printed for the record after all tests: the worst differences over the frames compared.
class SummaryPrinter : public testing::Environment {
public:
    void TearDown() override {
        for (const auto& [scene, w] : worstByScene()) {
            std::printf("oracle %-8s max |d| Y %d U %d V %d   worst mean Y %.3f U %.3f V %.3f\n",
                        scene.c_str(), w.maxAbs[0], w.maxAbs[1], w.maxAbs[2], w.mean[0],
                        w.mean[1], w.mean[2]);
        }
    }
};
const testing::Environment* const kSummary =
    testing::AddGlobalTestEnvironment(new SummaryPrinter);

}  // namespace
