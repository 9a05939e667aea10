// The working file made by one whole-file copy holds the bytes the plain flow writes
// (the base file read whole into memory, a new empty file, the content written at offset 0),
// fails where the plain flow fails, touches no target when the source is unusable, and
// leaves no memory or file open behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "file_layer.h"
#include "table_sample.h"
#include "testing/fault_control.h"

namespace {

namespace fs = std::filesystem;
namespace pt = plat::testing;
using cal::sample::Bytes;

// Fixture with a scratch directory in both narrow and wide form. It resets the fault backend first
// and, in TearDown, requires that every heap block allocated since then has been freed.
class WholeCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resetting before anything else makes LiveBlocks in TearDown count only this test's
    // allocations.
    pt::Reset();
    dir_ =
        fs::path(testing::TempDir()) / ("mpx_whole_copy_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    const std::string text = dir_.string();
    // Byte-to-unit widening, which is exact only for an ASCII directory path.
    wide_.assign(text.begin(), text.end());
  }
  void TearDown() override {
    // This check runs after every test, so a failing copy must not leak either.
    EXPECT_EQ(pt::LiveBlocks(), 0u);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  void Put(const std::string& name, const Bytes& bytes) const {
    ASSERT_TRUE(cal::sample::WriteFileBytes((dir_ / name).string(), bytes));
  }
  Bytes Get(const std::string& name) const {
    Bytes bytes;
    EXPECT_TRUE(cal::sample::ReadFileBytes((dir_ / name).string(), &bytes)) << name;
    return bytes;
  }
  bool Exists(const std::string& name) const { return fs::exists(dir_ / name); }

  // Runs FileCopyWhole with fresh contexts. On success it also checks that both contexts record
  // the source file's size as their data length.
  int16_t CopyWhole(const std::string& from, const std::string& to) {
    cal::FileContext source{};
    cal::FileContext target{};
    const int16_t status =
        cal::FileCopyWhole(source, wide_.c_str(), from.c_str(), target, wide_.c_str(), to.c_str());
    // When the copy fails, nothing is asserted about the contexts.
    if (status == CAL_OK) {
      EXPECT_EQ(source.dataLength, fs::file_size(dir_ / from));
      EXPECT_EQ(target.dataLength, source.dataLength);
    }
    return status;
  }

  // What the flow did before: read whole, create empty, write whole at offset 0.
  int16_t CopyPlain(const std::string& from, const std::string& to) {
    // The holder is cleared first and released once at the end on every path, whether the read,
    // the create or the write failed.
    cal::FileContext source{};
    cal::HolderClear(source.holder);
    int16_t status = cal::FileReadAll(source, wide_.c_str(), from.c_str());
    if (status == CAL_OK) {
      cal::FileContext target{};
      status = cal::FileCreateEmpty(target, wide_.c_str(), to.c_str());
      if (status == CAL_OK) {
        // The target points at the source's data. Only the source holder is released below, so the
        // data is freed once.
        target.holder.data = source.holder.data;
        target.dataLength = source.dataLength;
        target.writeOffset = 0;
        status = cal::FileWriteData(target, wide_.c_str(), to.c_str());
      }
    }
    cal::HolderRelease(source.holder);
    return status;
  }

  fs::path dir_;
  std::u16string wide_;
};

struct TableCase {
  const char* name;
  // A factory, so each case builds its spec when the test runs rather than at instantiation.
  cal::sample::TableSpec (*spec)();
};

class SameBytesAsThePlainFlow : public WholeCopyTest,
                                public ::testing::WithParamInterface<TableCase> {};

TEST_P(SameBytesAsThePlainFlow, ForEveryKindOfTableFile) {
  const Bytes table = cal::sample::BuildTableFile(GetParam().spec());
  Put("base.tbl", table);
  // The target starts 100 bytes longer than the table and filled with 0xEE. Equality with the
  // table therefore proves the old tail was removed, not just overwritten.
  Put("fast.tbl", Bytes(table.size() + 100, 0xEE));  // an older, longer file is replaced whole
  // Reset here so the open, create and close counts cover only the whole copy, not the two Put
  // calls.
  pt::Reset();
  ASSERT_EQ(CopyWhole("base.tbl", "fast.tbl"), CAL_OK);
  EXPECT_EQ(pt::FileOpCount(pt::FileOp::Open) + pt::FileOpCount(pt::FileOp::Create),
            pt::FileOpCount(pt::FileOp::Close))
      << "every file opened is closed";
  // The plain flow writes to a different name, so the two results are compared with each other and
  // with the original table.
  ASSERT_EQ(CopyPlain("base.tbl", "plain.tbl"), CAL_OK);
  EXPECT_EQ(Get("fast.tbl"), Get("plain.tbl"));
  EXPECT_EQ(Get("fast.tbl"), table);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, SameBytesAsThePlainFlow,
    ::testing::Values(
        TableCase{"Sample", [] { return cal::sample::SampleTable(); }},
        TableCase{"SharedDirectoryBigEndian",
                  [] { return cal::sample::SampleTable(cal::sample::DataOrder::Big, true); }},
        TableCase{"ScaledToOneMiB", [] { return cal::sample::ScaledSampleTable(1u << 20); }},
        TableCase{"ScaledPastTheCopyBuffer",
                  [] { return cal::sample::ScaledSampleTable(300000); }}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(WholeCopyTest, AnUnusableSourceLeavesTheTargetAlone) {
  Put("target.tbl", Bytes(10, 0x11));
  // A missing source gives the namespaced CALERR_NOFILE and an empty source gives CALERR_FILE. In
  // neither case is the existing target changed or a new file created.
  EXPECT_EQ(CopyWhole("missing.tbl", "target.tbl"), cal::CALERR_NOFILE);
  Put("empty.tbl", {});
  EXPECT_EQ(CopyWhole("empty.tbl", "target.tbl"), CALERR_FILE);
  EXPECT_EQ(CopyWhole("empty.tbl", "new.tbl"), CALERR_FILE);
  EXPECT_EQ(Get("target.tbl"), Bytes(10, 0x11));
  EXPECT_FALSE(Exists("new.tbl"));
}

TEST_F(WholeCopyTest, ATargetThatCannotBeMadeFails) {
  Put("base.tbl", cal::sample::BuildTableFile(cal::sample::SampleTable()));
  // The target cannot be created because its directory does not exist.
  EXPECT_EQ(CopyWhole("base.tbl", "no-such-dir/target.tbl"), CALERR_FILE);
  Put("locked.tbl", Bytes(5, 0x22));
  // With read permission only for owner and group, an unprivileged process cannot open the file
  // for writing.
  fs::permissions(dir_ / "locked.tbl", fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(CopyWhole("base.tbl", "locked.tbl"), CALERR_FILE);
  EXPECT_EQ(Get("locked.tbl"), Bytes(5, 0x22)) << "a read-only file is never replaced";
}

// Whichever single file operation fails, the copy either reports the failure (CALERR_FILE,
// or CALERR_NOFILE when the source does not open) or succeeds with the right bytes (a failed
// close still closes); it never leaks.
TEST_F(WholeCopyTest, AFailingOperationIsNeverAWrongCopy) {
  const Bytes table = cal::sample::BuildTableFile(cal::sample::SampleTable());
  Put("base.tbl", table);
  pt::Reset();
  // A clean run first counts how many file operations one copy performs, and the loop then fails
  // each of them in turn.
  ASSERT_EQ(CopyWhole("base.tbl", "target.tbl"), CAL_OK);
  const uint32_t operations = pt::FileOpCount(pt::FileOp::Any);
  uint32_t failures = 0;
  for (uint32_t nth = 1; nth <= operations; ++nth) {
    // The target is reset to 3 bytes before each run, so content left by the previous iteration
    // cannot pass as a correct copy.
    Put("target.tbl", Bytes(3, 0x33));
    pt::Reset();
    pt::FailFileOp(pt::FileOp::Any, nth);
    const int16_t status = CopyWhole("base.tbl", "target.tbl");
    EXPECT_EQ(pt::LiveBlocks(), 0u) << nth;
    if (status == CAL_OK) {
      EXPECT_EQ(Get("target.tbl"), table) << "operation " << nth;
      continue;
    }
    ++failures;
    // Only the first operation may yield CALERR_NOFILE.
    EXPECT_TRUE(status == CALERR_FILE || (nth == 1 && status == cal::CALERR_NOFILE))
        << "operation " << nth << ": " << status;
  }
  // More than half the operations must be reported as failures when they fail. With 10 operations,
  // for example, at least 6 runs must fail.
  EXPECT_GT(failures, operations / 2);

  // Each allocation (the paths) failing in turn.
  pt::Reset();
  ASSERT_EQ(CopyWhole("base.tbl", "target.tbl"), CAL_OK);
  const uint32_t allocations = pt::AllocationCount();
  ASSERT_GT(allocations, 0u);
  for (uint32_t nth = 1; nth <= allocations; ++nth) {
    pt::Reset();
    pt::FailAllocation(nth);
    const int16_t status = CopyWhole("base.tbl", "target.tbl");
    // Failing either of the first two allocations gives CALERR_MEMORY, and failing any later one
    // gives CALERR_FILE. With 3 allocations, nth 1 and 2 expect memory errors and nth 3 a file
    // error.
    EXPECT_EQ(status, nth <= 2 ? CALERR_MEMORY : CALERR_FILE) << "allocation " << nth;
    EXPECT_EQ(pt::LiveBlocks(), 0u) << nth;
  }

  pt::Reset();
  // A read that moves one byte fewer than asked must be reported as an error, not produce a short
  // target.
  pt::FailFileOp(pt::FileOp::ShortRead, 1);
  EXPECT_EQ(CopyWhole("base.tbl", "target.tbl"), CALERR_FILE) << "a copy that falls short";
  // Clears any fault still armed, so it cannot reach later code.
  pt::Reset();
}

}  // namespace
