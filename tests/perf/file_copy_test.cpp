// The platform's whole-file copy gives the same bytes whichever way it moves them: in the
// kernel, by sendfile, or through its buffer; from the files' current positions, stopping
// at the end of the source.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform.h"
#include "posix/posix_shared.h"

namespace {

namespace fs = std::filesystem;
using plat::posix::CopyMethod;
using Bytes = std::vector<uint8_t>;

// Fixture that gives each test its own scratch directory and closes, when the test ends, every
// handle opened through Open, so an early assertion failure still releases its descriptors.
class FileCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random suffix keeps concurrently running test processes from sharing one directory under
    // the common temp root.
    dir_ =
        fs::path(testing::TempDir()) / ("mpx_file_copy_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Handles are closed before the directory is removed, and removal errors go into a discarded
    // error_code, so teardown itself never fails a test.
    for (plat::FileHandle h : open_) plat::posix::FileClose(h);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // The content is deterministic, since the same size and seed always give the same bytes. Unlike
  // a constant fill, a shifted, dropped or duplicated byte changes the comparison.
  static Bytes Pattern(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
  }
  std::u16string Path(const std::string& name) const {
    const std::string text = (dir_ / name).string();
    // Each char becomes one UTF-16 unit, which reproduces the path exactly only when it is ASCII.
    return {text.begin(), text.end()};
  }
  void Put(const std::string& name, const Bytes& bytes) const {
    // The temporary stream is flushed and closed at the end of this full expression, so the file
    // is complete before anything opens it.
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  Bytes Get(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    // Reads the whole file in binary mode through the stream buffer, with no newline translation
    // and no whitespace skipping.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Opens an existing file and records the handle for TearDown. It uses EXPECT rather than ASSERT
  // because gtest's fatal assertions need a void function, and it still returns an invalid handle,
  // so the copy that follows fails visibly.
  plat::FileHandle Open(const std::string& name, plat::FileAccess access) {
    const plat::FileHandle h =
        plat::posix::FileOpen(Path(name).c_str(), access, plat::FileDisposition::OpenExisting);
    EXPECT_NE(h, plat::kInvalidFile) << name;
    open_.push_back(h);
    return h;
  }

  fs::path dir_;
  std::vector<plat::FileHandle> open_;
};

// One parameter row holds a unique test-name suffix, the copy route and the byte count. The count
// also seeds the pattern.
struct CopyCase {
  const char* name;
  CopyMethod method;
  size_t size;
};

class WholeFileCopy : public FileCopyTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(WholeFileCopy, GivesTheSourceBytes) {
  const CopyCase& c = GetParam();
  // Seeding with the size gives every case different content.
  const Bytes source = Pattern(c.size, static_cast<uint32_t>(c.size));
  Put("source", source);
  // The empty target has to exist beforehand because Open uses OpenExisting.
  Put("target", {});
  // The nonzero start value proves FileCopy writes the count. In the empty cases it must come back
  // as 0.
  uint32_t done = 12345;
  // The requested count equals the source size, so the whole file is asked for.
  ASSERT_TRUE(plat::posix::FileCopy(Open("source", plat::FileAccess::Read),
                                    Open("target", plat::FileAccess::ReadWrite),
                                    static_cast<uint32_t>(c.size), &done, c.method));
  EXPECT_EQ(done, c.size);
  EXPECT_EQ(Get("target"), source);
}

// 256 KiB. The sizes below sit off round values: 3 MiB + 5 = 3145733 and kBuffer + 7 = 262151
// bytes. A route that moved only whole blocks would miss the tail.
constexpr size_t kBuffer = 256 * 1024;
// The name generator turns each row's name into the test suffix, so names must be unique and
// contain only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    MethodsAndSizes, WholeFileCopy,
    ::testing::Values(CopyCase{"KernelEmpty", CopyMethod::Kernel, 0},
                      CopyCase{"KernelOneByte", CopyMethod::Kernel, 1},
                      CopyCase{"KernelThreeMiB", CopyMethod::Kernel, 3 * 1024 * 1024 + 5},
                      CopyCase{"SendFileOddSize", CopyMethod::SendFile, 4095},
                      CopyCase{"SendFileThreeMiB", CopyMethod::SendFile, 3 * 1024 * 1024 + 5},
                      CopyCase{"BufferedEmpty", CopyMethod::Buffered, 0},
                      CopyCase{"BufferedOneBufferAndABit", CopyMethod::Buffered, kBuffer + 7},
                      CopyCase{"BufferedThreeMiB", CopyMethod::Buffered, 3 * 1024 * 1024 + 5}),
    [](const auto& p) { return std::string(p.param.name); });

// Runs the same positional and error checks once for each copy route.
class EveryMethod : public FileCopyTest, public ::testing::WithParamInterface<CopyMethod> {};

TEST_P(EveryMethod, StartsAtTheCurrentPositionsAndKeepsTheRest) {
  const Bytes source = Pattern(5000, 1);
  const Bytes before = Pattern(3000, 2);
  Put("source", source);
  Put("target", before);
  const plat::FileHandle in = Open("source", plat::FileAccess::Read);
  const plat::FileHandle out = Open("target", plat::FileAccess::ReadWrite);
  // FileSeek returns the new position, which confirms both files moved before the copy starts.
  ASSERT_EQ(plat::posix::FileSeek(in, 100), 100u);
  ASSERT_EQ(plat::posix::FileSeek(out, 50), 50u);
  uint32_t done = 0;
  // Copies 1000 bytes from source offset 100 to target offset 50.
  ASSERT_TRUE(plat::posix::FileCopy(in, out, 1000, &done, GetParam()));
  EXPECT_EQ(done, 1000u);

  // The expected target is the old 3000 bytes with 50..1049 replaced by source bytes 100..1099.
  // Bytes 1050..2999 must survive, so the copy must not truncate the target.
  Bytes expected = before;
  std::copy(source.begin() + 100, source.begin() + 1100, expected.begin() + 50);
  EXPECT_EQ(Get("target"), expected);
  // Both files advanced past what was copied.
  uint8_t next = 0;
  uint32_t read = 0;
  // One more read must yield source[1100], showing the source position moved by exactly 1000.
  ASSERT_TRUE(plat::posix::FileRead(in, &next, 1, &read));
  EXPECT_EQ(next, source[1100]);
}

TEST_P(EveryMethod, StopsAtTheEndOfTheSource) {
  const Bytes source = Pattern(700, 3);
  Put("source", source);
  Put("target", {});
  uint32_t done = 0;
  // Asking for 10000 bytes from a 700-byte source must succeed and report only 700, not fail.
  ASSERT_TRUE(plat::posix::FileCopy(Open("source", plat::FileAccess::Read),
                                    Open("target", plat::FileAccess::ReadWrite), 10000, &done,
                                    GetParam()));
  EXPECT_EQ(done, 700u);
  EXPECT_EQ(Get("target"), source);
}

TEST_P(EveryMethod, ATargetOpenForReadingOnlyFails) {
  Put("source", Pattern(300, 4));
  Put("target", {});
  // The nonzero start shows that a failing copy resets the count to 0.
  uint32_t done = 99;
  // The target handle has read access only, so every route must refuse to write into it and leave
  // it empty.
  EXPECT_FALSE(plat::posix::FileCopy(Open("source", plat::FileAccess::Read),
                                     Open("target", plat::FileAccess::Read), 300, &done,
                                     GetParam()));
  EXPECT_EQ(done, 0u);
  EXPECT_TRUE(Get("target").empty());
}

INSTANTIATE_TEST_SUITE_P(Methods, EveryMethod,
                         ::testing::Values(CopyMethod::Kernel, CopyMethod::SendFile,
                                           CopyMethod::Buffered),
                         [](const auto& p) {
                           // The default branch names Buffered, so any value other than the first
                           // two also gets that name.
                           switch (p.param) {
                             case CopyMethod::Kernel:
                               return std::string("Kernel");
                             case CopyMethod::SendFile:
                               return std::string("SendFile");
                             default:
                               return std::string("Buffered");
                           }
                         });

TEST_F(FileCopyTest, InvalidHandlesFail) {
  uint32_t done = 7;
  // This call omits the method argument, so FileCopy's default route is the one tested. The count
  // is reset to 0 on failure.
  EXPECT_FALSE(plat::posix::FileCopy(plat::kInvalidFile, plat::kInvalidFile, 10, &done));
  EXPECT_EQ(done, 0u);
  EXPECT_FALSE(plat::posix::FileCopy(0, 0, 10, &done)) << "handle 0 is never a file";
}

}  // namespace
