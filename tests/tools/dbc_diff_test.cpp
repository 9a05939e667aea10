// dbc diff as a maintainer runs it: a copy of the shipped source with one record edited,
// compared with the original; the answers the edit moves, decoded, and the exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tooltest::Contains;
using tooltest::ToolResult;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The headings of the differences shown: "drv 4097 s28=13:".
std::vector<std::string> Headings(const std::string& out) {
  std::vector<std::string> headings;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != ' ' && line.back() == ':') headings.push_back(line);
  }
  return headings;
}

class DbcDiffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    original_ = fs::path(MDB_DRV_SOURCE).parent_path();
    fs::copy(original_, edited_);
  }
  // Replaces one text of the edited drv.mdb; the test fails unless it is there once.
  void Edit(const std::string& from, const std::string& to) const {
    std::string text = ReadText(edited_ / "drv.mdb");
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    ASSERT_EQ(text.find(from, at + 1), std::string::npos) << from;
    WriteText(edited_ / "drv.mdb", text.replace(at, from.size(), to));
  }
  ToolResult Diff(std::vector<std::string> args) const {
    args.insert(args.begin(), "diff");
    return tooltest::Run(DBC_PATH, args);
  }

  tooltest::ScratchDir scratch_;
  fs::path original_;
  fs::path edited_ = fs::path(scratch_.path()) / "db";
};

// B5's printable length is a value of key 4097 only: with margins it is the one answer
// that moves, at B5 and nowhere else.
TEST_F(DbcDiffTest, APrintableAreaEditMovesOnlyThatAnswer) {
  Edit("printable 17520 x 24900 at 300, 340", "printable 17520 x 24800 at 300, 340");
  const ToolResult result = Diff({original_.string(), edited_.string()});
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  EXPECT_EQ(Headings(result.out), std::vector<std::string>{"drv 4097 s28=13:"}) << result.out;
  EXPECT_TRUE(Contains(result.out,
                       "    status 0 (ok)\n    values, 8 bytes\n"
                       "  - [17520, 24900]\n  + [17520, 24800]\n"))
      << result.out;
}

// B5's length moves its size, its printable length and every page-format command printed
// on it; each is shown at B5 only, the command decoded field by field.
TEST_F(DbcDiffTest, APaperSizeEditShowsTheCommandsItMovesFieldByField) {
  Edit("size 18200 x 25700", "size 18200 x 25800");
  const ToolResult result = Diff({original_.string(), edited_.string()});
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  const std::vector<std::string> headings = Headings(result.out);
  ASSERT_FALSE(headings.empty());
  for (const std::string& heading : headings) EXPECT_TRUE(Contains(heading, "s28=13")) << heading;
  EXPECT_TRUE(Contains(result.out,
                       "drv 4099 s28=13:\n    status 0 (ok)\n    values, 8 bytes\n"
                       "  - [18200, 25700]\n  + [18200, 25800]\n"))
      << result.out;
  // 25700 and 25800 less the 340 and 1000 hundredths of a millimetre of the margins, at
  // 600 dpi: the paper length field of the page-format command.
  EXPECT_TRUE(Contains(result.out, "  -       paper length                   6071 dots"));
  EXPECT_TRUE(Contains(result.out, "  +       paper length                   6095 dots"));
}

TEST_F(DbcDiffTest, JsonHoldsTheSameDifferencesDecoded) {
  Edit("printable 17520 x 24900 at 300, 340", "printable 17520 x 24800 at 300, 340");
  const ToolResult result = Diff({"--json", original_.string(), edited_.string()});
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  const json out = json::parse(result.out, nullptr, false);
  ASSERT_FALSE(out.is_discarded()) << result.out;
  ASSERT_EQ(out["differences"].size(), 1u);
  const json& d = out["differences"][0];
  EXPECT_EQ(d["category"], "drv");
  EXPECT_EQ(d["key"], 4097);
  EXPECT_EQ(d["input"], "s28=13");
  EXPECT_EQ(d["old"]["decoded"].back(), "[17520, 24900]");
  EXPECT_EQ(d["new"]["decoded"].back(), "[17520, 24800]");
  EXPECT_GE(out["differing"].get<int>(), 1);
  EXPECT_GT(out["inputs"].get<int>(), out["differing"].get<int>());
}

TEST_F(DbcDiffTest, ExitStatusTellsSameDifferentAndErrors) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitStatus;
    const char* printed;  // on stdout or stderr
  };
  WriteText(fs::path(scratch_.path()) / "broken.mdb", "key 4097 = \n");
  const std::string broken = scratch_.path() + "/broken.mdb";
  const Case cases[] = {
      {"a copy of the source", {original_.string(), edited_.string()}, 0, " 0 of "},
      {"the shipped image and its source", {"--shipped", original_.string()}, 0, " 0 of "},
      {"a source with an error", {original_.string(), broken}, 2, "broken.mdb:2:1: error"},
      {"one source only", {original_.string()}, 2, "Usage"},
      {"an unknown option", {"--fast", original_.string(), edited_.string()}, 2, "--fast"},
      {"a folder without sources", {original_.string(), scratch_.Sub("empty")}, 2, "no *.mdb"},
  };
  for (const Case& c : cases) {
    const ToolResult result = Diff(c.args);
    EXPECT_EQ(result.exitStatus, c.exitStatus) << c.name << "\n" << result.out << result.err;
    EXPECT_TRUE(Contains(result.out + result.err, c.printed)) << c.name << "\n"
                                                              << result.out << result.err;
  }
}

}  // namespace
