// The File Writer: the file name through IFileSinkFilter (a wide name kept as a UTF-8
// path), the file created at pause and closed at stop, positional writes through the input
// pin's byte sink, and failures to open or write reported as they happen and at stop.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "com/com_runtime.h"
#include "com/text.h"
#include "media/byte_sink.h"
#include "media/file_writer.h"

namespace {

using namespace media;
using com::ComPtr;
using com::S_OK;

// Each test gets its own temporary directory and a new writer with its IFileSinkFilter. TearDown
// stops the writer before deleting the directory so its file is closed first.
class FileWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "file-writer-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place with a unique suffix, which is why it is given the
        // string's own buffer.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ASSERT_EQ(writer_.as(sink_), S_OK);
    }
    void TearDown() override {
        writer_->Stop();
        std::filesystem::remove_all(dir_);
    }
    // The tests write straight into the input pin's byte sink rather than sending it media
    // samples.
    ByteSink& bytes() { return *dynamic_cast<ByteSink*>(&writer_->input()); }

    std::filesystem::path dir_;
    ComPtr<FileWriter> writer_ = com::makeComObject<FileWriter>();
    ComPtr<IFileSinkFilter> sink_;
};

std::string contents(const std::filesystem::path& path) {
    // The string is sized from file_size and filled by one binary read.
    std::string text(std::filesystem::file_size(path), '\0');
    std::ifstream(path, std::ios::binary).read(text.data(), std::streamsize(text.size()));
    return text;
}

TEST_F(FileWriterTest, NamesTheFileInUnicodeAndReportsIt) {
    char16_t* name = nullptr;
    // Before any name is set, GetCurFile fails and leaves the name null.
    EXPECT_EQ(sink_->GetCurFile(&name, nullptr), com::E_FAIL);
    EXPECT_EQ(name, nullptr);

    // The UTF-8 path with non-ASCII characters is turned into UTF-16, checking the name survives
    // the round trip to a real file.
    const std::u16string wide = com::toWide((dir_ / "Aufnahme ü 录像.avi").string(), "UTF-8");
    MediaType type;
    type.get().majortype = MEDIATYPE_Stream;
    type.get().subtype = MEDIASUBTYPE_Avi;
    ASSERT_EQ(sink_->SetFileName(wide.c_str(), &type.get()), S_OK);
    AM_MEDIA_TYPE reported{};
    ASSERT_EQ(sink_->GetCurFile(&name, &reported), S_OK);
    EXPECT_EQ(std::u16string(name), wide);
    EXPECT_EQ(reported.subtype, MEDIASUBTYPE_Avi);
    // The caller frees both the name and the reported media type.
    com::CoTaskMemFree(name);
    freeMediaType(reported);

    // The file is there, empty, from the pause on.
    ASSERT_EQ(writer_->Pause(), S_OK);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "Aufnahme ü 录像.avi"));
    // A new name is refused until the writer is stopped.
    EXPECT_EQ(sink_->SetFileName(u"other.avi", nullptr), VFW_E_NOT_STOPPED);
    EXPECT_EQ(writer_->Stop(), S_OK);
}

TEST_F(FileWriterTest, WritesAtTheOffsetsGivenAndTruncatesAnOldFile) {
    const auto path = dir_ / "out.bin";
    // The old file is longer than what gets written, so "hello world" alone at the end proves
    // opening truncated it.
    std::ofstream(path) << "an older and longer file";
    ASSERT_EQ(sink_->SetFileName(com::toWide(path.string(), "UTF-8").c_str(), nullptr), S_OK);

    EXPECT_EQ(bytes().write(0, reinterpret_cast<const uint8_t*>("x"), 1), VFW_E_WRONG_STATE);  // not open
    ASSERT_EQ(writer_->Pause(), S_OK);
    EXPECT_EQ(bytes().size(), 0);
    // Writing at offset 6 first leaves a gap that the write at 0 fills. The size, 11, is the
    // furthest end reached, 6 plus 5.
    ASSERT_EQ(bytes().write(6, reinterpret_cast<const uint8_t*>("world"), 5), S_OK);
    ASSERT_EQ(bytes().write(0, reinterpret_cast<const uint8_t*>("hello "), 6), S_OK);
    EXPECT_EQ(bytes().size(), 11);
    ASSERT_EQ(writer_->Run(0), S_OK);
    ASSERT_EQ(writer_->Stop(), S_OK);
    EXPECT_EQ(contents(path), "hello world");
}

TEST_F(FileWriterTest, FailuresReachTheCaller) {
    struct Case {
        const char* what;
        std::string path;
        HRESULT atPause;
    };
    // Each failure shows up at Pause with its own HRESULT and leaves the writer stopped; the empty
    // path case never sets a name.
    const Case cases[] = {
        {"a directory that does not exist", (dir_ / "missing" / "out.avi").string(), HRESULT_PATH_NOT_FOUND},
        {"a directory", dir_.string(), com::E_ACCESSDENIED},
        {"no name", "", com::E_FAIL},
    };
    for (const Case& c : cases) {
        auto writer = com::makeComObject<FileWriter>();
        if (!c.path.empty()) {
            ASSERT_EQ(writer->SetFileName(com::toWide(c.path, "UTF-8").c_str(), nullptr), S_OK);
        }
        EXPECT_EQ(writer->Pause(), c.atPause) << c.what;
        // Preset to State_Running so the check shows GetState really reported Stopped.
        FILTER_STATE state = State_Running;
        writer->GetState(0, &state);
        EXPECT_EQ(state, State_Stopped) << c.what;
    }

    // A full disk fails the write, and the stop, once.
    ASSERT_EQ(sink_->SetFileName(u"/dev/full", nullptr), S_OK);
    ASSERT_EQ(writer_->Pause(), S_OK);
    const uint8_t data[4096] = {};
    EXPECT_EQ(bytes().write(0, data, sizeof data), STG_E_MEDIUMFULL);
    // The write error is kept by the writer and returned by the first Stop only; the second Stop
    // returns S_OK.
    EXPECT_EQ(writer_->error(), STG_E_MEDIUMFULL);
    EXPECT_EQ(writer_->Stop(), STG_E_MEDIUMFULL);
    EXPECT_EQ(writer_->Stop(), S_OK);
}

}  // namespace
