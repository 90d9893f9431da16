// Sources whose reads fail in the middle (a bad sector, a share that drops): the
// conversion graph of each source format runs into the failure and ends with an error
// event, never as if the film had ended there, and the AVI keeps what was written,
// finished and indexed. The fault comes from the fault file system where this machine
// lets the test mount one, else from a reader that fails the same reads in the process.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "tests/engine/conversion_host.h"
#include "tests/fixtures/fixtures.h"
#include "tests/support/avi_chunks.h"
#include "tests/support/fault_fs.h"
#include "tests/support/stalling_source.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace conversion_test;

// Fails the reads of `name` (in `folder`) from `bad` on, the one way or the other, for
// as long as it lives; Path is where the conversion reads the file.
class ReadFault {
  public:
    ReadFault(const support::TestFolder& folder, const std::string& name, std::int64_t bad) {
        std::string why;
        if (faultfs::FaultFs::Available(&why)) {
            fs_.emplace(folder.File("backing"), folder.File("share"));
            if (fs_->Mounted()) {
                fs_->FailReadsFrom(name, bad);
                path_ = fs_->PathOf(name);
                return;
            }
            fs_.reset();
            why = "the mount failed";
        }
        std::printf("no fault file system here (%s): the reads fail in the process\n", why.c_str());
        path_ = folder.File("backing/" + name);
        seam_.emplace(bad);
    }
    ReadFault(const ReadFault&) = delete;
    ReadFault& operator=(const ReadFault&) = delete;

    const std::string& Path() const { return path_; }

  private:
    std::optional<faultfs::FaultFs> fs_;
    std::optional<stalling::FailingSource> seam_;
    std::string path_;
};

struct FaultCase {
    const char* format;
    const char* fixture;
    // ffmpeg arguments that rewrite the fixture first (empty: taken as it is).
    const char* remux;
};

// QuickTime keeps its index where ffmpeg puts it, at the end: moved to the front, as a
// camera writes it, the open reads nothing near the bad stretch.
const FaultCase kCases[] = {
    {"MPEG-PS", "mpeg1.mpg", ""},
    {"MPEG-TS", "clip.m2t", ""},
    {"AVI", "clip.avi", ""},
    {"QuickTime", "clip.mov", "-c copy -movflags +faststart"},
};

class ReadFaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(ReadFaultTest, AReadErrorInTheMiddleFailsTheRunAndKeepsAFinishedFile) {
    const FaultCase& c = GetParam();
    support::TestFolder folder;
    fs::create_directories(folder.Path() / "backing");
    const std::string name = fs::path(c.fixture).filename().string();
    const std::string backed = folder.File("backing/" + name);
    if (*c.remux) {
        const std::string cmd = "ffmpeg -hide_banner -loglevel error -nostdin -y -i '" +
                                fixtures::Path(c.fixture) + "' " + c.remux + " '" + backed + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    } else {
        fs::copy_file(fixtures::Path(c.fixture), backed);
    }
    const auto size = static_cast<std::int64_t>(fs::file_size(backed));
    ReadFault fault(folder, name, size / 2);
    const std::string out = folder.File("out.avi");

    Apartment apt;
    RecordingHost host(1, 2);
    ConversionGraph g;
    ASSERT_EQ(BuildConversionGraph(Request(fault.Path(), out, true), host, g), BuildFailure::None);
    const RunResult r = RunGraph(g);
    ASSERT_EQ(r.run, S_OK);
    EXPECT_EQ(r.event, EC_ERRORABORT) << "a read error is no end of the film";

    const avichunks::File file = avichunks::Read(out);
    ASSERT_TRUE(file.ok()) << file.error;
    EXPECT_GT(file.idx1Entries, 0u);
    const int video = file.First(true);
    ASSERT_GE(video, 0);
    EXPECT_GT(file.ends[video], 0.0) << "what came before the bad stretch is kept";
    EXPECT_LT(file.ends[video], g.totalDuration / 1e7);
}

INSTANTIATE_TEST_SUITE_P(Formats, ReadFaultTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                             std::string n;
                             for (const char* p = info.param.format; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) n += *p;
                             return n;
                         });

}  // namespace
