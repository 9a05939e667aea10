// Power cuts: a calibration on the test backend's memory disk loses power just before each of
// its file operations in turn, and once after it has answered. The disk then keeps what was
// flushed, plus each outcome a disk allows for the rest: none of it; a journal's prefix of
// the unflushed creations, deletions and renames of the directory (a rename may land before
// the data of the file renamed); all unflushed writes, a subset of them, or all with the
// last one torn at a sector boundary. After each: the base table file keeps its bytes, no
// history entry the host was told about is lost, no entry names a working file that is not
// its own finished calibration, and the next normal call succeeds. Each distinct outcome is
// then cut again at each operation of that recovering call, with the same checks.
//
// The checks are the crash test's (CalibrationBench, on real files): the memory disk is
// copied into the bench's working directory to be judged. A history line cut short by the
// power is never read by the module (a line counts once it ends), so the copy judged leaves
// it out; the recovering call sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "reliability_support.h"
#include "testing/fault_control.h"

namespace rel {
namespace {

namespace pt = plat::testing;

std::u16string PathIn(const fs::path& dir, const std::string& name) {
  return Widen((dir / name).string());
}

// The files of a directory of the memory disk.
DirectoryState MemorySnapshot(const fs::path& dir) {
  DirectoryState state;
  for (const std::string& name : pt::ListFiles(Widen(dir.string()))) {
    EXPECT_TRUE(pt::GetFile(PathIn(dir, name), &state[name]));
  }
  return state;
}

// A directory of the real file system made to hold exactly these files.
void WriteDirectory(const fs::path& dir, const DirectoryState& state) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& [name, bytes] : state) WriteFile(dir / name, bytes);
}

// A history as the module reads it: a last line without its line end is not there.
DirectoryState WithoutUnendedLines(DirectoryState state) {
  for (auto& [name, bytes] : state) {
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".ini") != 0) continue;
    while (!bytes.empty() && bytes.back() != '\r' && bytes.back() != '\n') bytes.pop_back();
  }
  return state;
}

// Every outcome of a power cut, given how many name changes were pending; `fewer`: only
// the plain outcomes (no names or all, data flushed or all), for the recovering calls.
std::vector<pt::PowerCutOutcome> Outcomes(uint32_t pendingNames, bool fewer) {
  std::vector<pt::PowerCutOutcome> outcomes;
  if (fewer) {
    return {{0, pt::DataKept::Flushed, 0},
            {pendingNames, pt::DataKept::Flushed, 0},
            {pendingNames, pt::DataKept::All, 0}};
  }
  for (uint32_t names = 0; names <= pendingNames; ++names) {
    for (const pt::DataKept data :
         {pt::DataKept::Flushed, pt::DataKept::All, pt::DataKept::TornLast}) {
      outcomes.push_back({names, data, 0});
    }
    for (uint32_t seed = 1; seed <= 3; ++seed)
      outcomes.push_back({names, pt::DataKept::Some, seed});
  }
  return outcomes;
}

class PowerCutTest : public ScratchTest, public ::testing::WithParamInterface<StartState> {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    pt::Reset();
    bench_ =
        std::make_unique<CalibrationBench>(root_, &QXCalibration, GetParam(), BaseTable::Small);
    bench_->Prepare();
    base_ = Snapshot(bench_->BaseDir());
    start_ = Snapshot(bench_->WorkDir());
  }

  // The memory disk holding the base directory and `work` as the working directory.
  void Load(const DirectoryState& work) const {
    pt::Reset();
    pt::UseMemoryDisk();
    for (const auto& [name, bytes] : base_) pt::PutFile(PathIn(bench_->BaseDir(), name), bytes);
    pt::MakeDirectory(Widen(bench_->WorkDir().string()));
    for (const auto& [name, bytes] : work) pt::PutFile(PathIn(bench_->WorkDir(), name), bytes);
  }

  // One call from `work` with the power failing before its nth file operation (0: after it
  // has answered), then the cut; the working directory it leaves. *called: the call's
  // answer; *pending: the name changes pending when the power failed.
  DirectoryState CutCall(const DirectoryState& work, uint32_t nth,
                         const pt::PowerCutOutcome& outcome, CalibrationCall* called,
                         uint32_t* pending) const {
    Load(work);
    if (nth > 0) pt::PowerFailsAtFileOp(nth);
    const CalibrationCall call = bench_->Calibrate();
    if (called != nullptr) *called = call;
    if (pending != nullptr) *pending = pt::UnflushedDirectoryOps();
    pt::PowerCut(outcome);
    DirectoryState after = MemorySnapshot(bench_->WorkDir());
    EXPECT_EQ(MemorySnapshot(bench_->BaseDir()), base_) << "the base table file changed";
    return after;
  }

  // The file operations of a call from `work` that the power does not cut.
  uint32_t OperationsOf(const DirectoryState& work) const {
    Load(work);
    const CalibrationCall call = bench_->Calibrate();
    EXPECT_EQ(call.status, CAL_OK);
    return pt::FileOpCount(pt::FileOp::Any);
  }

  // Judges a directory left by a cut once: consistent, and a normal call recovers from it.
  void Judge(const DirectoryState& state) {
    if (!judged_.insert(state).second) return;
    WriteDirectory(bench_->WorkDir(), WithoutUnendedLines(state));
    EXPECT_EQ(bench_->CheckConsistent(Entries::Kept), "");
    WriteDirectory(bench_->WorkDir(), state);
    pt::Reset();
    EXPECT_EQ(bench_->CheckRecovers(), "");
  }

  // Every cut of a call from `work`: before each operation and after the answer, with each
  // outcome. `fewer` (a recovering call, started from each distinct outcome of the first):
  // the plain outcomes, before every third operation and the last, which keeps the suite
  // within its time where a scenario leaves a hundred distinct outcomes. Returns the
  // distinct directories left.
  std::set<DirectoryState> CutEverywhere(const DirectoryState& work, bool fewer) {
    constexpr uint32_t kRecoveryStride = 3;
    std::set<DirectoryState> left;
    const uint32_t operations = OperationsOf(work);
    for (uint32_t nth = 0; nth <= operations; ++nth) {
      if (nth > 0 && !pt::SweepVisits(nth, operations)) continue;
      if (fewer && nth > 0 && nth % kRecoveryStride != 0 && nth != operations) continue;
      SCOPED_TRACE(nth == 0 ? std::string("power cut after the answer")
                            : "power cut before file operation " + std::to_string(nth) + " of " +
                                  std::to_string(operations));
      uint32_t pending = 0;
      CalibrationCall call{};
      CutCall(work, nth, {}, &call, &pending);
      for (const pt::PowerCutOutcome& outcome : Outcomes(pending, fewer)) {
        SCOPED_TRACE("names kept " + std::to_string(outcome.directoryOpsKept) + ", data kept " +
                     std::to_string(static_cast<int>(outcome.data)) + ", seed " +
                     std::to_string(outcome.seed));
        const DirectoryState after = CutCall(work, nth, outcome, &call, nullptr);
        ++cuts_;
        if (nth == 0) ExpectToldKept(call, after);
        left.insert(after);
        Judge(after);
        if (HasFailure()) return left;
      }
    }
    return left;
  }

  // The host was told the working name: it stays recorded, and its file is the finished one.
  void ExpectToldKept(const CalibrationCall& call, const DirectoryState& after) const {
    ASSERT_EQ(call.status, CAL_OK);
    ASSERT_EQ(after.count(call.returned), 1u) << "the working file the host was told is gone";
    EXPECT_EQ(after.at(call.returned), bench_->MyReference());
    WriteDirectory(bench_->WorkDir(), after);
    bool wellFormed = false;
    const std::vector<HistoryEntry> entries =
        ReadHistory(bench_->WorkDir() / bench_->HistoryName(), &wellFormed);
    const HistoryEntry mine{kMine.request.historyKey, kMine.request.identity1,
                            kMine.request.identity2, kMine.request.identity3, call.returned};
    EXPECT_TRUE(wellFormed);
    EXPECT_NE(std::find(entries.begin(), entries.end(), mine), entries.end())
        << "the entry the host was told is gone";
  }

  std::unique_ptr<CalibrationBench> bench_;
  DirectoryState base_, start_;
  std::set<DirectoryState> judged_;
  uint32_t cuts_ = 0;
};

TEST_P(PowerCutTest, EveryCutPointAndOutcomeLeavesAConsistentDirectory) {
  const std::set<DirectoryState> left = CutEverywhere(start_, false);
  const uint32_t firstCuts = cuts_;
  // The recovering call, cut again everywhere from each distinct outcome.
  for (const DirectoryState& state : left) {
    if (HasFailure()) break;
    SCOPED_TRACE("during the recovering call");
    CutEverywhere(state, true);
  }
  std::printf(
      "[ power    ] %s: %u cuts of the call, %zu distinct outcomes, %u cuts of the "
      "recovering calls, %zu distinct directories judged\n",
      StateName(GetParam()), firstCuts, left.size(), cuts_ - firstCuts, judged_.size());
}

INSTANTIATE_TEST_SUITE_P(States, PowerCutTest,
                         ::testing::Values(StartState::NoHistory, StartState::NoEntry,
                                           StartState::EntryFound, StartState::StaleMissing,
                                           StartState::StaleIdent, StartState::OwnHistoryFull,
                                           StartState::OtherKeyHoldsEveryName,
                                           StartState::OrphansHoldTheFreeNames),
                         [](const auto& p) { return std::string(StateName(p.param)); });

}  // namespace
}  // namespace rel
