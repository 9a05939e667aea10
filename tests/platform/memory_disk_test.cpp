// The test backend's memory disk: the platform's file functions on files in memory, and what
// a power cut keeps of data and names that were not flushed.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform.h"
#include "testing/fault_control.h"

namespace {

namespace fault = plat::testing;
using fault::DataKept;
using fault::PowerCutOutcome;
using plat::FileAccess;
using plat::FileDisposition;
using Bytes = std::vector<uint8_t>;
using Files = std::map<std::string, std::string>;

const std::u16string kDir = u"/disk";

std::u16string PathOf(const char* name) {
  const std::string text(name);
  return kDir + u"/" + std::u16string(text.begin(), text.end());
}

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Every file of the directory with its content as text.
Files Contents() {
  Files files;
  for (const std::string& name : fault::ListFiles(kDir)) {
    Bytes bytes;
    EXPECT_TRUE(fault::GetFile(PathOf(name.c_str()), &bytes));
    files[name] = std::string(bytes.begin(), bytes.end());
  }
  return files;
}

void WriteAt(plat::FileHandle file, int32_t offset, const std::string& text) {
  uint32_t done = 0;
  ASSERT_NE(plat::FileSeek(file, offset), 0xFFFFFFFFu);
  ASSERT_TRUE(plat::FileWrite(file, text.data(), static_cast<uint32_t>(text.size()), &done));
  ASSERT_EQ(done, text.size());
}

class MemoryDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    fault::Reset();
    fault::UseMemoryDisk();
    fault::MakeDirectory(kDir);
  }
  void TearDown() override { fault::Reset(); }
};

TEST_F(MemoryDisk, ServesFilesAsTheFileSystemDoes) {
  fault::PutFile(PathOf("kept"), BytesOf("kept"));
  const plat::FileHandle file =
      plat::FileOpen(PathOf("a").c_str(), FileAccess::ReadWrite, FileDisposition::CreateNew);
  ASSERT_NE(file, plat::kInvalidFile);
  EXPECT_EQ(plat::FileOpen(PathOf("a").c_str(), FileAccess::Write, FileDisposition::CreateNew),
            plat::kInvalidFile);
  WriteAt(file, 2, "xy");  // past the end: the gap reads as zeros
  EXPECT_EQ(plat::FileGetSize(file), 4u);
  char read[4] = {};
  uint32_t done = 0;
  ASSERT_EQ(plat::FileSeek(file, 0), 0u);
  ASSERT_TRUE(plat::FileRead(file, read, 8, &done));
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(std::string(read, 4), std::string("\0\0xy", 4));
  // Deleted while open: gone from the directory, still readable through the handle.
  ASSERT_TRUE(plat::FileDelete(PathOf("a").c_str()));
  ASSERT_EQ(plat::FileSeek(file, 2), 2u);
  ASSERT_TRUE(plat::FileRead(file, read, 2, &done));
  EXPECT_EQ(std::string(read, 2), "xy");
  EXPECT_TRUE(plat::FileClose(file));
  EXPECT_FALSE(plat::FileClose(file));
  EXPECT_EQ(Contents(), (Files{{"kept", "kept"}}));
  // A directory never opens; a missing directory holds nothing.
  EXPECT_EQ(plat::FileOpen(kDir.c_str(), FileAccess::Read, FileDisposition::OpenExisting),
            plat::kInvalidFile);
  EXPECT_EQ(plat::FileOpen(u"/none/a", FileAccess::Write, FileDisposition::CreateNew),
            plat::kInvalidFile);
  EXPECT_FALSE(plat::DirectoryFlush(u"/none"));
}

TEST_F(MemoryDisk, ReplaceMovesOneFileOverAnother) {
  fault::PutFile(PathOf("from"), BytesOf("new"));
  fault::PutFile(PathOf("to"), BytesOf("old"));
  ASSERT_TRUE(plat::FileReplace(PathOf("from").c_str(), PathOf("to").c_str()));
  EXPECT_EQ(Contents(), (Files{{"to", "new"}}));
  EXPECT_FALSE(plat::FileReplace(PathOf("from").c_str(), PathOf("to").c_str()));
  EXPECT_FALSE(plat::FileReplace(PathOf("to").c_str(), kDir.c_str()));
}

// A directory with "old" on the disk; then a temporary file written in two flushed writes
// and one more, and moved over "old": the directory's two operations and the file's last
// write are not flushed.
class PowerCut : public MemoryDisk,
                 public ::testing::WithParamInterface<std::pair<PowerCutOutcome, Files>> {
 protected:
  void SetUp() override {
    MemoryDisk::SetUp();
    fault::PutFile(PathOf("old"), BytesOf("OLD"));
    const plat::FileHandle file =
        plat::FileOpen(PathOf("new.tmp").c_str(), FileAccess::Write, FileDisposition::CreateNew);
    ASSERT_NE(file, plat::kInvalidFile);
    WriteAt(file, 0, "0123");
    WriteAt(file, 4, "4567");
    ASSERT_TRUE(plat::FileFlush(file));
    WriteAt(file, 8, "AB");
    ASSERT_TRUE(plat::FileClose(file));
    ASSERT_TRUE(plat::FileReplace(PathOf("new.tmp").c_str(), PathOf("old").c_str()));
    ASSERT_EQ(fault::UnflushedDirectoryOps(), 2u);
  }
};

TEST_P(PowerCut, KeepsWhatWasFlushedAndWhatTheOutcomeLetsThrough) {
  fault::PowerCut(GetParam().first);
  EXPECT_EQ(Contents(), GetParam().second);
  // What survived is on the disk now: a second cut keeps it all.
  const Files after = Contents();
  fault::PowerCut({});
  EXPECT_EQ(Contents(), after);
}

const std::pair<PowerCutOutcome, Files> kOutcomes[] = {
    {{0, DataKept::Flushed, 0}, {{"old", "OLD"}}},
    {{1, DataKept::Flushed, 0}, {{"old", "OLD"}, {"new.tmp", "01234567"}}},
    // The rename reached the disk before the last write did.
    {{2, DataKept::Flushed, 0}, {{"old", "01234567"}}},
    {{2, DataKept::All, 0}, {{"old", "01234567AB"}}},
    // A write inside one sector is whole or absent.
    {{2, DataKept::TornLast, 0}, {{"old", "01234567"}}},
    {{0, DataKept::All, 0}, {{"old", "OLD"}}},
};

std::string OutcomeName(const ::testing::TestParamInfo<std::pair<PowerCutOutcome, Files>>& info) {
  static const char* const kData[] = {"Flushed", "All", "Some", "TornLast"};
  return "Names" + std::to_string(info.param.first.directoryOpsKept) + "_" +
         kData[static_cast<int>(info.param.first.data)];
}

INSTANTIATE_TEST_SUITE_P(Outcomes, PowerCut, ::testing::ValuesIn(kOutcomes), OutcomeName);

TEST_F(MemoryDisk, FlushesMakeDataAndNamesDurable) {
  const plat::FileHandle file =
      plat::FileOpen(PathOf("f").c_str(), FileAccess::Write, FileDisposition::CreateNew);
  WriteAt(file, 0, "data");
  ASSERT_TRUE(plat::FileFlush(file));
  ASSERT_TRUE(plat::DirectoryFlush(kDir.c_str()));
  ASSERT_TRUE(plat::FileDelete(PathOf("f").c_str()));  // not flushed: the file comes back
  fault::PowerCut({});
  EXPECT_EQ(Contents(), (Files{{"f", "data"}}));
  // The handle went with the power.
  EXPECT_FALSE(plat::FileFlush(file));
}

TEST_F(MemoryDisk, ATornWriteKeepsTheSectorsBeforeItsFirstBoundary) {
  fault::PutFile(PathOf("f"), Bytes(500, 'a'));
  const plat::FileHandle file =
      plat::FileOpen(PathOf("f").c_str(), FileAccess::Write, FileDisposition::OpenExisting);
  WriteAt(file, 500, std::string(600, 'b'));
  fault::PowerCut({0, DataKept::TornLast, 0});
  EXPECT_EQ(Contents().at("f"), std::string(500, 'a') + std::string(12, 'b'));
}

TEST_F(MemoryDisk, SomeWritesSurviveByTheSeed) {
  std::map<std::string, int> seen;
  for (uint32_t seed = 0; seed < 32; ++seed) {
    fault::Reset();
    fault::UseMemoryDisk();
    fault::PutFile(PathOf("f"), BytesOf("...."));
    const plat::FileHandle file =
        plat::FileOpen(PathOf("f").c_str(), FileAccess::Write, FileDisposition::OpenExisting);
    WriteAt(file, 0, "x");
    WriteAt(file, 2, "y");
    fault::PowerCut({0, DataKept::Some, seed});
    ++seen[Contents().at("f")];
  }
  // Each write survives or not on its own, and nothing else changes.
  EXPECT_EQ(seen.size(), 4u);
  for (const char* content : {"....", "x...", "..y.", "x.y."})
    EXPECT_GT(seen[content], 0) << content;
}

TEST_F(MemoryDisk, AfterThePowerFailsNothingReachesTheFiles) {
  fault::PutFile(PathOf("f"), BytesOf("f"));
  fault::PowerFailsAtFileOp(2);
  const plat::FileHandle file =
      plat::FileOpen(PathOf("f").c_str(), FileAccess::ReadWrite, FileDisposition::OpenExisting);
  ASSERT_NE(file, plat::kInvalidFile);
  EXPECT_FALSE(fault::PowerFailed());
  uint32_t done = 0;
  EXPECT_FALSE(plat::FileWrite(file, "x", 1, &done));
  EXPECT_TRUE(fault::PowerFailed());
  EXPECT_FALSE(plat::FileDelete(PathOf("f").c_str()));
  EXPECT_EQ(plat::FileOpen(PathOf("g").c_str(), FileAccess::Write, FileDisposition::CreateNew),
            plat::kInvalidFile);
  EXPECT_EQ(Contents(), (Files{{"f", "f"}}));
  fault::PowerCut({});
  EXPECT_FALSE(fault::PowerFailed());
  EXPECT_NE(plat::FileOpen(PathOf("g").c_str(), FileAccess::Write, FileDisposition::CreateNew),
            plat::kInvalidFile);
}

}  // namespace
