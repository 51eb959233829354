/*
 * Tests the file behind the registry. Values written through one Registry are read back by a fresh
 * one attached to the same file. A file that does not parse fails attachFile, with the file and
 * line in the message, and is left as it was. The default path comes from an environment variable,
 * and a process killed while saving leaves a file that still parses. Each test works in its own
 * temporary directory.
 */
#include "registry/registry_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "registry/registry.h"

namespace {

// Key under which every test writes its values.
constexpr const char* kKey = "\\Registry\\MACHINE\\System\\Corvane\\PCCAM\\vxcam\\CurrentSettings";

class RegistryFile : public ::testing::Test {
protected:
    void SetUp() override {
        // Named after the process id and the test so concurrent runs and tests never share a file;
        // remove_all clears leftovers of an earlier run.
        dir_ = std::filesystem::temp_directory_path() /
               ("vxcam-registry-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        // The state subdirectory does not exist yet, so the first save has to create it.
        file_ = (dir_ / "state" / "registry.reg").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Returns the file's text, ignoring the missing flag and the error.
    std::string slurp() {
        std::string text, error;
        bool missing;
        registry::readWholeFile(file_, &text, &missing, &error);
        return text;
    }

    std::filesystem::path dir_;
    std::string file_;
};

TEST_F(RegistryFile, ChangesSurviveARestart) {
    {
        registry::Registry first;
        std::string error;
        ASSERT_TRUE(first.attachFile(file_, &error)) << error;  // missing file: created later
        EXPECT_FALSE(std::filesystem::exists(file_));
        first.write(kKey, "Brightness", registry::Value::dword(40));
        first.write(kKey, "FrameFileName", registry::Value::string("\\DosDevices\\frame.bmp"));
        first.write(kKey, "Gone", registry::Value::dword(1));
        // Written then removed, so the saved state must not hold it.
        first.remove(kKey, "Gone");
    }
    registry::Registry second;
    std::string error;
    ASSERT_TRUE(second.attachFile(file_, &error)) << error;
    EXPECT_EQ(second.read(kKey, "Brightness")->asDword(), 40u);
    EXPECT_EQ(second.read(kKey, "FrameFileName")->asString(), "\\DosDevices\\frame.bmp");
    EXPECT_FALSE(second.read(kKey, "Gone").has_value());
}

TEST_F(RegistryFile, UnparsableFileIsReportedAndNeverOverwritten) {
    std::string error;
    std::string broken = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\A]\n"
                         "\"X\"=dword:zz\n";
    ASSERT_TRUE(registry::writeFileAtomically(file_, broken, &error)) << error;
    registry::Registry reg;
    EXPECT_FALSE(reg.attachFile(file_, &error));
    EXPECT_NE(error.find("line 4"), std::string::npos) << error;
    EXPECT_NE(error.find(file_), std::string::npos) << error;
    // attachFile failed, so this write stays in memory and the file keeps its broken bytes.
    reg.write(kKey, "Mirror", registry::Value::dword(1));  // memory only: nothing attached
    EXPECT_EQ(slurp(), broken);
}

TEST_F(RegistryFile, DefaultLocationFollowsTheEnvironment) {
    // The variable is saved and put back so later tests see the environment unchanged; unset, the
    // default falls back to a path ending in registry.reg.
    const char* saved = std::getenv(registry::kRegistryFileVariable);
    std::string keep = saved ? saved : "";
    ::setenv(registry::kRegistryFileVariable, "/tmp/explicit.reg", 1);
    EXPECT_EQ(registry::defaultRegistryFile(), "/tmp/explicit.reg");
    ::unsetenv(registry::kRegistryFileVariable);
    EXPECT_NE(registry::defaultRegistryFile().find("vxcam/registry.reg"), std::string::npos);
    if (saved) {
        ::setenv(registry::kRegistryFileVariable, keep.c_str(), 1);
    }
}

// A process killed at an arbitrary moment while it keeps saving leaves a file that parses
// and holds one of the states it saved.
TEST_F(RegistryFile, KillDuringSavesLeavesAReadableFile) {
    // 4 KiB of filler makes each save large enough for a kill to land in the middle of one.
    const std::vector<uint8_t> filler(4096, 0x5A);
    {
        registry::Registry seed;
        std::string error;
        ASSERT_TRUE(seed.attachFile(file_, &error)) << error;
        seed.write(kKey, "Filler", registry::Value::binary(filler));
        seed.write(kKey, "Generation", registry::Value::dword(0));
    }
    for (int round = 0; round < 5; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child saves increasing generations until killed; exit code 3 marks a failed attach,
        // which the WIFSIGNALED check below then reports.
        if (child == 0) {
            registry::Registry reg;
            std::string error;
            if (!reg.attachFile(file_, &error)) {
                ::_exit(3);
            }
            for (uint32_t g = 1;; ++g) {
                reg.write(kKey, "Generation", registry::Value::dword(g));
            }
        }
        // Waits 15, 22, 29, 36 and 43 ms over the five rounds, so the kill lands at different
        // points of a save.
        std::this_thread::sleep_for(std::chrono::milliseconds(15 + 7 * round));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child ended on its own: " << status;

        registry::Registry after;
        std::string error;
        // The file must parse, keep the filler intact and hold some generation, whichever save
        // finished last.
        ASSERT_TRUE(after.attachFile(file_, &error)) << error;
        EXPECT_EQ(after.read(kKey, "Filler")->data, filler);
        EXPECT_TRUE(after.read(kKey, "Generation").has_value());
    }
}

}  // namespace
