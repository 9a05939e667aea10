// The file calls of the POSIX backend, on real files.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform.h"
#include "temp_dir.h"

namespace {

using plat::FileAccess;
using plat::FileDisposition;
using platform_test::ReadBytes;
using platform_test::TempDir;
using platform_test::WriteBytes;

// Runs the POSIX backend's file calls against real files in a temporary directory that the
// PosixFiles fixture makes for each test. Tests create files with MakeFile, call the plat
// functions with UTF-16 paths from dir_.Wide, then check results and the disk with ReadBytes,
// std::filesystem and raw POSIX calls. One parameterised suite drives FileOpen through a table of
// access, disposition and target kinds. The other tests cover reads, writes, seeks, misused
// handles, delete, replace, directory flush, listing, and names that must round-trip byte for byte
// through UTF-16. kInvalidPosition is the all-ones value FileSeek and FileGetSize are expected to
// return on failure.
constexpr uint32_t kInvalidPosition = 0xFFFFFFFF;

class PosixFiles : public ::testing::Test {
 protected:
  // Stops the test before any file call if the temporary directory could not be made.
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }

  // A file with the given bytes; readOnly drops every write permission bit.
  void MakeFile(const std::string& name, const std::string& bytes, bool readOnly = false) {
    WriteBytes(dir_.File(name), bytes);
    // chmod runs after the write, so a read-only file still gets its bytes; 0444 clears the write
    // bit for owner, group and others alike.
    ASSERT_EQ(chmod(dir_.File(name).c_str(), readOnly ? 0444 : 0644), 0);
  }

  TempDir dir_;
};

// One row of the open table: what to place at "f" beforehand, how to open it, and whether a handle
// is expected back.
struct OpenCase {
  const char* label;
  FileAccess access;
  FileDisposition disposition;
  enum class Target : uint8_t { Missing, Writable, ReadOnly, Directory } target;
  bool opens;
};
// Names the case in test listings, in place of a byte dump.
void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.label; }

class PosixFileOpen : public PosixFiles, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(PosixFileOpen, FollowsAccessDispositionAndTheReadOnlyAttribute) {
  const OpenCase& c = GetParam();
  const std::string content = "0123456789";
  // Missing leaves "f" absent; every other target puts something at "f" before the open.
  switch (c.target) {
    case OpenCase::Target::Missing:
      break;
    case OpenCase::Target::Writable:
      MakeFile("f", content);
      break;
    case OpenCase::Target::ReadOnly:
      MakeFile("f", content, true);
      break;
    case OpenCase::Target::Directory:
      ASSERT_EQ(mkdir(dir_.File("f").c_str(), 0755), 0);
      break;
  }
  const plat::FileHandle file = plat::FileOpen(dir_.Wide("f").c_str(), c.access, c.disposition);
  EXPECT_EQ(file != plat::kInvalidFile, c.opens);
  if (file == plat::kInvalidFile) {
    // A refused open changes nothing.
    if (c.target == OpenCase::Target::Missing) {
      // The refused Missing rows all use OpenExisting, so the open must not have created the file.
      EXPECT_FALSE(std::filesystem::exists(dir_.File("f")));
    }
    if (c.target == OpenCase::Target::Writable || c.target == OpenCase::Target::ReadOnly) {
      EXPECT_EQ(ReadBytes(dir_.File("f")), content);
    }
    return;
  }
  // A successful open must also avoid 0, which callers read as "no handle".
  EXPECT_NE(file, 0);
  EXPECT_TRUE(plat::FileClose(file));
  // Opening never truncates; creating leaves an empty file.
  EXPECT_EQ(ReadBytes(dir_.File("f")),
            c.disposition == FileDisposition::CreateNew ? std::string() : content);
}

// The name generator turns each row's label into the instance name, so a failing case shows as,
// say, CreateOverReadOnly. CreateNew is expected to refuse any existing target, including a
// read-only file or a directory.
INSTANTIATE_TEST_SUITE_P(
    Cases, PosixFileOpen,
    ::testing::Values(OpenCase{"ReadExisting", FileAccess::Read, FileDisposition::OpenExisting,
                               OpenCase::Target::Writable, true},
                      OpenCase{"ReadMissing", FileAccess::Read, FileDisposition::OpenExisting,
                               OpenCase::Target::Missing, false},
                      OpenCase{"WriteExisting", FileAccess::Write, FileDisposition::OpenExisting,
                               OpenCase::Target::Writable, true},
                      OpenCase{"ReadWriteExisting", FileAccess::ReadWrite,
                               FileDisposition::OpenExisting, OpenCase::Target::Writable, true},
                      OpenCase{"ReadWriteMissing", FileAccess::ReadWrite,
                               FileDisposition::OpenExisting, OpenCase::Target::Missing, false},
                      OpenCase{"ReadReadOnly", FileAccess::Read, FileDisposition::OpenExisting,
                               OpenCase::Target::ReadOnly, true},
                      OpenCase{"WriteReadOnly", FileAccess::Write, FileDisposition::OpenExisting,
                               OpenCase::Target::ReadOnly, false},
                      OpenCase{"ReadWriteReadOnly", FileAccess::ReadWrite,
                               FileDisposition::OpenExisting, OpenCase::Target::ReadOnly, false},
                      OpenCase{"CreateMissing", FileAccess::Write, FileDisposition::CreateNew,
                               OpenCase::Target::Missing, true},
                      OpenCase{"CreateExisting", FileAccess::Write, FileDisposition::CreateNew,
                               OpenCase::Target::Writable, false},
                      OpenCase{"CreateOverReadOnly", FileAccess::Write, FileDisposition::CreateNew,
                               OpenCase::Target::ReadOnly, false},
                      OpenCase{"ReadDirectory", FileAccess::Read, FileDisposition::OpenExisting,
                               OpenCase::Target::Directory, false},
                      OpenCase{"CreateOverDirectory", FileAccess::Write, FileDisposition::CreateNew,
                               OpenCase::Target::Directory, false}),
    [](const ::testing::TestParamInfo<OpenCase>& param) { return std::string(param.param.label); });

TEST_F(PosixFiles, ReadWriteSeekAndSizeReportWhatMoved) {
  const plat::FileHandle file =
      plat::FileOpen(dir_.Wide("data").c_str(), FileAccess::ReadWrite, FileDisposition::CreateNew);
  ASSERT_NE(file, plat::kInvalidFile);
  // Seeded with 99 so the test proves FileWrite sets the count rather than leaving it.
  uint32_t done = 99;
  ASSERT_TRUE(plat::FileWrite(file, "abcdefghij", 10, &done));
  EXPECT_EQ(done, 10u);
  EXPECT_EQ(plat::FileGetSize(file), 10u);

  EXPECT_EQ(plat::FileSeek(file, 4), 4u);
  char buffer[32] = {};
  ASSERT_TRUE(plat::FileRead(file, buffer, 3, &done));
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(std::string(buffer, 3), "efg");

  // A read across the end succeeds with what there was, and at the end with nothing.
  ASSERT_TRUE(plat::FileRead(file, buffer, 20, &done));
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(std::string(buffer, 3), "hij");
  ASSERT_TRUE(plat::FileRead(file, buffer, 20, &done));
  EXPECT_EQ(done, 0u);

  // Past the end is a valid position; writing there grows the file.
  EXPECT_EQ(plat::FileSeek(file, 16), 16u);
  ASSERT_TRUE(plat::FileWrite(file, "Z", 1, &done));
  EXPECT_EQ(plat::FileGetSize(file), 17u);
  // A negative offset fails with kInvalidPosition. The seek to 0 that follows shows the handle
  // still works after the failure.
  EXPECT_EQ(plat::FileSeek(file, -1), kInvalidPosition);
  EXPECT_EQ(plat::FileSeek(file, 0), 0u);
  EXPECT_TRUE(plat::FileFlush(file));
  EXPECT_TRUE(plat::FileClose(file));
  // The write at 16 leaves bytes 10 to 15 as a gap: ten letters, six zero bytes and "Z" make 17
  // bytes.
  EXPECT_EQ(ReadBytes(dir_.File("data")), std::string("abcdefghij\0\0\0\0\0\0Z", 17));
}

TEST_F(PosixFiles, CallsFailOnHandlesThatCannotDoThem) {
  MakeFile("f", "content");
  const plat::FileHandle reader =
      plat::FileOpen(dir_.Wide("f").c_str(), FileAccess::Read, FileDisposition::OpenExisting);
  ASSERT_NE(reader, plat::kInvalidFile);
  // Seeded with 99 so the failed write must visibly reset the count to 0.
  uint32_t done = 99;
  EXPECT_FALSE(plat::FileWrite(reader, "x", 1, &done));
  EXPECT_EQ(done, 0u);
  EXPECT_TRUE(plat::FileClose(reader));

  const plat::FileHandle writer =
      plat::FileOpen(dir_.Wide("f").c_str(), FileAccess::Write, FileDisposition::OpenExisting);
  ASSERT_NE(writer, plat::kInvalidFile);
  char buffer[4];
  EXPECT_FALSE(plat::FileRead(writer, buffer, 4, &done));
  EXPECT_TRUE(plat::FileClose(writer));

  // A closed or never-opened handle; 0 is never a handle, so stdin stays open.
  EXPECT_FALSE(plat::FileClose(writer));
  // Records descriptor 0's state first, so the check compares before and after instead of assuming
  // stdin is open.
  const bool stdinOpen = fcntl(0, F_GETFD) != -1;
  EXPECT_FALSE(plat::FileClose(0));
  EXPECT_EQ(fcntl(0, F_GETFD) != -1, stdinOpen);
  EXPECT_FALSE(plat::FileClose(plat::kInvalidFile));
  EXPECT_FALSE(plat::FileRead(plat::kInvalidFile, buffer, 4, &done));
  EXPECT_EQ(plat::FileSeek(plat::kInvalidFile, 0), kInvalidPosition);
  EXPECT_EQ(plat::FileGetSize(plat::kInvalidFile), kInvalidPosition);
  EXPECT_FALSE(plat::FileFlush(plat::kInvalidFile));
}

TEST_F(PosixFiles, AHandleIsNeverZero) {
  // Callers treat handle 0 as "none"; with stdin closed the system would hand out 0.
  MakeFile("f", "x");
  // dup keeps a copy of stdin so it can be restored; if descriptor 0 was already closed, -1 means
  // there is nothing to restore.
  const int savedStdin = fcntl(0, F_GETFD) != -1 ? dup(0) : -1;
  if (savedStdin >= 0) close(0);
  ASSERT_EQ(fcntl(0, F_GETFD), -1) << "descriptor 0 must be free for this test";
  const plat::FileHandle file =
      plat::FileOpen(dir_.Wide("f").c_str(), FileAccess::Read, FileDisposition::OpenExisting);
  // Sampled before the restore, because dup2 below takes descriptor 0 again.
  const bool stdinStillFree = fcntl(0, F_GETFD) == -1;
  // Restores stdin before any assertion on the result, because a failing ASSERT returns early and
  // would leave descriptor 0 closed for later tests.
  if (savedStdin >= 0) {
    ASSERT_EQ(dup2(savedStdin, 0), 0);
    close(savedStdin);
  }
  ASSERT_NE(file, plat::kInvalidFile);
  EXPECT_NE(file, 0);
  EXPECT_TRUE(stdinStillFree);
  EXPECT_TRUE(plat::FileClose(file));
}

TEST_F(PosixFiles, DeleteRefusesReadOnlyFiles) {
  MakeFile("plain", "1");
  MakeFile("locked", "2", true);
  ASSERT_EQ(mkdir(dir_.File("folder").c_str(), 0755), 0);

  EXPECT_TRUE(plat::FileDelete(dir_.Wide("plain").c_str()));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("plain")));
  // A second delete of the same name fails once the file is gone.
  EXPECT_FALSE(plat::FileDelete(dir_.Wide("plain").c_str()));

  // POSIX unlink checks the directory's permissions, not the file's, so refusing this file depends
  // on the backend checking the file's own write bits.
  EXPECT_FALSE(plat::FileDelete(dir_.Wide("locked").c_str()));
  EXPECT_EQ(ReadBytes(dir_.File("locked")), "2");
  EXPECT_FALSE(plat::FileDelete(dir_.Wide("folder").c_str()));
  EXPECT_TRUE(std::filesystem::is_directory(dir_.File("folder")));
}

TEST_F(PosixFiles, RecreatingAReadOnlyFileFails) {
  // The calibration module's recreate: probe for writing, delete, create new. Each step
  // refuses a read-only file, so it survives unchanged.
  MakeFile("table", "base", true);
  const std::u16string path = dir_.Wide("table");
  EXPECT_EQ(plat::FileOpen(path.c_str(), FileAccess::Write, FileDisposition::OpenExisting),
            plat::kInvalidFile);
  EXPECT_FALSE(plat::FileDelete(path.c_str()));
  EXPECT_EQ(plat::FileOpen(path.c_str(), FileAccess::Write, FileDisposition::CreateNew),
            plat::kInvalidFile);
  EXPECT_EQ(ReadBytes(dir_.File("table")), "base");
}

// A replace takes the source's bytes to the target name and removes the source name.
TEST_F(PosixFiles, ReplacePutsOneFileInPlaceOfAnother) {
  MakeFile("new", "fresh");
  MakeFile("old", "stale");
  EXPECT_TRUE(plat::FileReplace(dir_.Wide("new").c_str(), dir_.Wide("old").c_str()));
  EXPECT_EQ(ReadBytes(dir_.File("old")), "fresh");
  EXPECT_FALSE(std::filesystem::exists(dir_.File("new")));

  // Into a new name, too.
  EXPECT_TRUE(plat::FileReplace(dir_.Wide("old").c_str(), dir_.Wide("other").c_str()));
  EXPECT_EQ(ReadBytes(dir_.File("other")), "fresh");

  // A missing source fails and leaves the target as it was.
  EXPECT_FALSE(plat::FileReplace(dir_.Wide("missing").c_str(), dir_.Wide("other").c_str()));
  EXPECT_EQ(ReadBytes(dir_.File("other")), "fresh");

  MakeFile("locked", "keep", true);
  // A read-only target is refused, and both files keep their content.
  EXPECT_FALSE(plat::FileReplace(dir_.Wide("other").c_str(), dir_.Wide("locked").c_str()));
  EXPECT_EQ(ReadBytes(dir_.File("locked")), "keep");
  EXPECT_EQ(ReadBytes(dir_.File("other")), "fresh");
}

TEST_F(PosixFiles, DirectoryFlushNeedsADirectory) {
  // WideSelf names the temporary directory itself, which exists, so the flush succeeds.
  EXPECT_TRUE(plat::DirectoryFlush(dir_.WideSelf().c_str()));
  EXPECT_FALSE(plat::DirectoryFlush(dir_.Wide("missing").c_str()));
  MakeFile("f", "x");
  EXPECT_FALSE(plat::DirectoryFlush(dir_.Wide("f").c_str()));
}

// The files of a directory, each once; sub-directories and links to them left out.
std::multiset<std::string> Listed(const std::u16string& directory, bool* ok,
                                  size_t stopAfter = SIZE_MAX) {
  // The callback is a captureless lambda, so its state comes through the context pointer.
  // Returning false ends the walk: with stopAfter 1, the first insert gives size 1, 1 < 1 is
  // false, and the listing stops.
  struct Visit {
    std::multiset<std::string> names;
    size_t stopAfter;
  } visit{{}, stopAfter};
  *ok = plat::DirectoryList(
      directory.c_str(),
      [](const char* name, void* context) {
        auto& v = *static_cast<Visit*>(context);
        v.names.insert(name);
        return v.names.size() < v.stopAfter;
      },
      &visit);
  // A multiset, so a name reported twice makes the comparison fail instead of being merged.
  return visit.names;
}

TEST_F(PosixFiles, DirectoryListNamesEachFileOnce) {
  MakeFile("a.tbl", "x");
  MakeFile("qxhis007.ini", "y");
  MakeFile("\xe9t\xe9.tbl", "z");  // not UTF-8: the bytes come back as they are
  std::filesystem::create_directory(dir_.File("folder"));
  // The link to a directory is expected to be left out, while the link to a file, a-link, is
  // listed like a file.
  std::filesystem::create_directory_symlink(dir_.File("folder"), dir_.File("folder-link"));
  std::filesystem::create_symlink(dir_.File("a.tbl"), dir_.File("a-link"));
  bool ok = false;
  EXPECT_EQ(Listed(dir_.WideSelf(), &ok),
            (std::multiset<std::string>{"a.tbl", "qxhis007.ini", "\xe9t\xe9.tbl", "a-link"}));
  EXPECT_TRUE(ok);

  // The visitor ends the walk; that is no failure.
  EXPECT_EQ(Listed(dir_.WideSelf(), &ok, 1).size(), 1u);
  EXPECT_TRUE(ok);

  EXPECT_TRUE(Listed(dir_.Wide("missing"), &ok).empty());
  EXPECT_FALSE(ok);
  // A regular file is not a directory, so listing it fails and yields no names.
  EXPECT_TRUE(Listed(dir_.Wide("a.tbl"), &ok).empty());
  EXPECT_FALSE(ok);
}

TEST_F(PosixFiles, BadPathsOpenNothing) {
  // A path holding only its terminator.
  const char16_t empty[] = {0};
  EXPECT_EQ(plat::FileOpen(empty, FileAccess::Read, FileDisposition::OpenExisting),
            plat::kInvalidFile);
  EXPECT_EQ(plat::FileOpen(nullptr, FileAccess::Read, FileDisposition::OpenExisting),
            plat::kInvalidFile);
  // A high surrogate without its pair stands for no byte sequence.
  std::u16string lone = dir_.Wide("x");
  // Swaps the final "x" for a lone high surrogate, so no part of the path can be encoded as bytes.
  lone.back() = 0xD800;
  EXPECT_EQ(plat::FileOpen(lone.c_str(), FileAccess::Write, FileDisposition::CreateNew),
            plat::kInvalidFile);
  // None of the refused opens may leave anything behind in the directory.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(PosixFiles, ANameOfAnyBytesSurvivesTheTripThroughUtf16) {
  // Latin-1 "é", a stray continuation byte, an overlong form and valid UTF-8, mixed.
  const std::string names[] = {
      "caf\xE9.tbl",
      "\x80\xFF\xC0\xAF-x",
      "ok-\xC3\xA9-\xF0\x9F\x96\xA8.tbl",
      "\xED\xA0\x80\xE2\x82",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(::testing::PrintToString(name));
    // Wide must map every byte of the name so the backend can turn the path back into exactly
    // these bytes.
    const std::u16string path = dir_.Wide(name);
    const plat::FileHandle file =
        plat::FileOpen(path.c_str(), FileAccess::Write, FileDisposition::CreateNew);
    ASSERT_NE(file, plat::kInvalidFile);
    uint32_t done = 0;
    EXPECT_TRUE(plat::FileWrite(file, name.data(), static_cast<uint32_t>(name.size()), &done));
    EXPECT_TRUE(plat::FileClose(file));

    std::vector<std::string> entries;
    DIR* listing = opendir(dir_.path().c_str());
    ASSERT_NE(listing, nullptr);
    // Reads the directory with raw POSIX calls to see the on-disk name byte for byte, leaving out
    // "." and "..".
    while (const dirent* entry = readdir(listing)) {
      const std::string entryName = entry->d_name;
      if (entryName != "." && entryName != "..") entries.push_back(entryName);
    }
    closedir(listing);
    // Exactly one entry is expected, because each loop pass deletes its file at the end and the
    // next name starts from an empty directory.
    EXPECT_EQ(entries, std::vector<std::string>{name});
    EXPECT_EQ(ReadBytes(dir_.File(name)), name);
    EXPECT_TRUE(plat::FileDelete(path.c_str()));
  }
}

}  // namespace
