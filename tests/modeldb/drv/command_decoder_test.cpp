// The printer-command decoder the sweep checks answers with (mpxq's own): what it accepts as
// commands the printer reads whole, and what it reports for bytes that are not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printer_commands.h"

namespace {

// A table-driven test of answers::SplitCommands: each DecoderCase gives input bytes, the mnemonics
// expected for the commands in order, and the first problem expected among them. The empty string
// means no command reports a problem. Text builds the command-language cases by appending ASCII
// lines to kBlockLeadIn. SplitsAndReportsWhatIsNotWhole runs every case and compares both lists.
// BlockLinesComeWithoutTheirLineFeeds checks one whole block in more detail: its lines come
// without their line feeds, and its parameters are the two bytes 00 1F.
struct DecoderCase {
  const char* name;
  std::vector<uint8_t> bytes;
  std::vector<std::string> mnemonics;
  std::string firstProblem;  // empty: every command is whole
};

// head is taken by value, so each case appends to its own copy and kBlockLeadIn stays unchanged
// for the next case.
std::vector<uint8_t> Text(std::vector<uint8_t> head, const std::string& text) {
  head.insert(head.end(), text.begin(), text.end());
  return head;
}

// ESC [ K followed by the bytes the last test expects back as the block's parameters (00 1F),
// after the 02 00 pair.
const std::vector<uint8_t> kBlockLeadIn = {0x1B, '[', 'K', 0x02, 0x00, 0x00, 0x1F};

// A case that is cut short still yields a mnemonic for what was read. In LoneEscape, ESC @ is
// whole and the trailing ESC comes back as "ESC" with "cut short". In LengthCutShort, ESC ( with
// only one length byte is reported as "ESC (".
const DecoderCase kCases[] = {
    {"ResetAndParameterCommands",
     {0x1B, '@', 0x1B, '(', 'd', 0x04, 0x00, 0x02, 0x58, 0x02, 0x58},
     {"ESC @", "ESC ( d"},
     ""},
    {"CommandLanguageBlock",
     Text(kBlockLeadIn, "QXLSTART\nSetSilent=ON\nQXLEND\n"),
     {"ESC [ K"},
     ""},
    {"BlockWithoutStartLine",
     Text(kBlockLeadIn, "SetSilent=ON\nQXLEND\n"),
     {"ESC [ K"},
     "command-language block without its start line"},
    {"BlockWithoutEndLine",
     Text(kBlockLeadIn, "QXLSTART\nSetSilent=ON\n"),
     {"ESC [ K"},
     "command-language block without its end line"},
    {"BlockLineWithoutLineFeed",
     Text(kBlockLeadIn, "QXLSTART\nQXLEND"),
     {"ESC [ K"},
     "command-language line without its line feed"},
    {"ParametersCutShort", {0x1B, '(', 'c', 0x03, 0x00, 0x01}, {"ESC ( c"}, "cut short"},
    {"LengthCutShort", {0x1B, '(', 'c', 0x03}, {"ESC ("}, "cut short"},
    {"LoneEscape", {0x1B, '@', 0x1B}, {"ESC @", "ESC"}, "cut short"},
    {"UnknownCommand", {0x1B, 'Z'}, {"ESC 0x5A"}, "unknown command"},
    {"BytesOutsideCommands", {'a', 'b', 0x1B, '@'}, {"data", "ESC @"}, "bytes outside any command"},
};

class CommandDecoder : public ::testing::TestWithParam<DecoderCase> {};

TEST_P(CommandDecoder, SplitsAndReportsWhatIsNotWhole) {
  const DecoderCase& c = GetParam();
  const std::vector<answers::PrinterCommand> commands = answers::SplitCommands(c.bytes);
  std::vector<std::string> mnemonics;
  std::string firstProblem;
  for (const answers::PrinterCommand& command : commands) {
    mnemonics.push_back(command.mnemonic);
    // Only the first non-empty problem is kept, so a case names the earliest broken command even
    // if later commands also report problems.
    if (firstProblem.empty()) firstProblem = command.problem;
  }
  EXPECT_EQ(mnemonics, c.mnemonics);
  EXPECT_EQ(firstProblem, c.firstProblem);
}

// The generator turns each case's name into its test name, so names must be unique and usable as
// identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, CommandDecoder, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DecoderCase>& param) {
                           return std::string(param.param.name);
                         });

TEST(CommandDecoder, BlockLinesComeWithoutTheirLineFeeds) {
  const std::vector<answers::PrinterCommand> commands =
      answers::SplitCommands(Text(kBlockLeadIn, "QXLSTART\nControlMode=Common\nQXLEND\n"));
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].lines,
            (std::vector<std::string>{"QXLSTART", "ControlMode=Common", "QXLEND"}));
  EXPECT_EQ(commands[0].parameters, (std::vector<uint8_t>{0x00, 0x1F}));
}

}  // namespace
