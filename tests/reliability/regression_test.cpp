// Faults the fuzzers and sweeps found, kept as plain cases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "reliability_support.h"
#include "testing/fault_control.h"

namespace rel {
namespace {

namespace pt = plat::testing;

// Base table file names that are the history file of key 7 (names ignore case, as on the
// host's file system).
class HistoryNamedLikeTheBase : public ScratchTest,
                                public ::testing::WithParamInterface<const char*> {
 protected:
  CalibrationCall Run(const fs::path& baseDir, const fs::path& workDir) {
    const char* kName = GetParam();
    std::array<uint8_t, kNameBlockSize> block;
    block.fill(kNameFill);
    std::memset(block.data(), 0, 16);
    std::memcpy(block.data(), kName, std::strlen(kName));
    std::memcpy(block.data() + 32, kStem, 5);
    const std::u16string base = Widen(baseDir.string());
    const std::u16string work = Widen(workDir.string());
    pt::Reset();
    CalibrationCall call;
    call.status = QXCalibration(&kMine.request, block.data(), kMine.levels.data(), base.c_str(),
                                work.c_str());
    call.returned = reinterpret_cast<const char*>(block.data() + 16);
    EXPECT_EQ(pt::LiveBlocks(), 0u);
    return call;
  }
  const Bytes table_ = cal::sample::BuildTableFile(cal::sample::SampleTable());
};

// The history write would replace the base table file: the call refuses.
TEST_P(HistoryNamedLikeTheBase, InTheWorkingDirectoryIsRefusedAndKeptIntact) {
  const char* kName = GetParam();
  const fs::path dir = root_ / "both";
  fs::create_directories(dir);
  WriteFile(dir / kName, table_);
  const CalibrationCall call = Run(dir, dir);
  EXPECT_EQ(call.status, CALERR_FILE);
  EXPECT_EQ(call.returned, kName);
  EXPECT_EQ(ReadFile(dir / kName), table_);
  EXPECT_EQ(Snapshot(dir).size(), 1u) << "nothing else is written";
}

// In a directory of its own the same name is an ordinary base table file.
TEST_P(HistoryNamedLikeTheBase, ElsewhereIsCalibrated) {
  const char* kName = GetParam();
  fs::create_directories(root_ / "base");
  fs::create_directories(root_ / "work");
  WriteFile(root_ / "base" / kName, table_);
  const CalibrationCall call = Run(root_ / "base", root_ / "work");
  EXPECT_EQ(call.status, CAL_OK);
  EXPECT_NE(call.returned, kName);
  EXPECT_EQ(ReadFile(root_ / "base" / kName), table_);
  EXPECT_TRUE(fs::exists(root_ / "work" / call.returned));
}

INSTANTIATE_TEST_SUITE_P(Names, HistoryNamedLikeTheBase,
                         ::testing::Values("qxhis007.ini", "QXHIS007.INI"));

// The appended history line is flushed before the working file takes the name it records:
// when that flush fails, the call fails and no working file appears under the new name.
class HistoryFlush : public ScratchTest {};

TEST_F(HistoryFlush, FailedFlushOfTheAppendedLineFailsTheCall) {
  const CalibrationBench bench(root_, &QXCalibration, StartState::NoEntry, BaseTable::Small);
  bench.Prepare();
  const DirectoryState before = Snapshot(bench.WorkDir());
  pt::Reset();
  pt::FailFileOp(pt::FileOp::Flush, 2);  // the working file's, then the history's
  const CalibrationCall call = bench.Calibrate();
  EXPECT_EQ(call.status, CALERR_FILE);
  EXPECT_EQ(call.returned, kBaseName);
  EXPECT_EQ(pt::LiveBlocks(), 0u);
  for (const auto& [name, bytes] : Snapshot(bench.WorkDir())) {
    if (name == bench.HistoryName()) continue;
    EXPECT_TRUE(before.count(name) == 1 && before.at(name) == bytes) << name;
  }
  EXPECT_EQ(bench.CheckConsistent(Entries::Kept), "");
  pt::Reset();
  EXPECT_EQ(bench.CheckRecovers(), "");
}

// Base table file names whose working names a history line would not give back: a blank at
// either end is trimmed when the line is read (the fuzzer's "0.tbl\x01 " was rebuilt as
// "1.tbl\x01" on the next call), a comma or a line end breaks the line.
struct BaseNameCase {
  const char* label;
  const char* name;
  bool calibrated;
};

class BaseNameInHistory : public ScratchTest, public ::testing::WithParamInterface<BaseNameCase> {};

TEST_P(BaseNameInHistory, IsRefusedUnlessTheHistoryGivesItsWorkingNameBack) {
  const BaseNameCase& c = GetParam();
  for (const char* dir : {"base", "work"}) fs::create_directories(root_ / dir);
  // A refused name is never opened (nor could most of them name a file on Windows).
  if (c.calibrated)
    WriteFile(root_ / "base" / c.name, cal::sample::BuildTableFile(cal::sample::SampleTable()));
  std::array<uint8_t, kNameBlockSize> block{};
  std::memcpy(block.data(), c.name, std::strlen(c.name));
  std::memcpy(block.data() + 32, kStem, 5);
  const std::u16string base = Widen((root_ / "base").string());
  const std::u16string work = Widen((root_ / "work").string());
  std::string returned[2];
  for (std::string& name : returned) {
    pt::Reset();
    const int16_t status = QXCalibration(&kMine.request, block.data(), kMine.levels.data(),
                                         base.c_str(), work.c_str());
    EXPECT_EQ(status, c.calibrated ? CAL_OK : CALERR_UNSUPPORTED);
    name = reinterpret_cast<const char*>(block.data() + 16);
  }
  if (!c.calibrated) {
    EXPECT_EQ(returned[0], c.name);
    EXPECT_TRUE(Snapshot(root_ / "work").empty()) << "nothing is written";
    return;
  }
  EXPECT_NE(returned[0], c.name);
  EXPECT_EQ(returned[1], returned[0]) << "the second call reuses the first one's file";
  EXPECT_EQ(Snapshot(root_ / "work").size(), 2u) << "one working file and the history";
}

INSTANTIATE_TEST_SUITE_P(Names, BaseNameInHistory,
                         ::testing::Values(BaseNameCase{"TrailingBlank", "0.tbl\x01 ", false},
                                           BaseNameCase{"LeadingBlank", " ab0.tbl", false},
                                           BaseNameCase{"Comma", "a,b0.tbl", false},
                                           BaseNameCase{"LineEnd", "a\rb0.tbl", false},
                                           BaseNameCase{"InnerBlank", "a b0.tbl", true}),
                         [](const auto& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace rel
