// The committed golden listing (tests/modeldb/golden/answers.txt) must be what the shipped
// database answers now. On a difference the keys and inputs that changed are printed; after
// an intended change of the database source, regenerate with the golden-update target.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "golden_listing.h"
#include "own_settings.h"

namespace {

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(GoldenAnswers, MatchTheCommittedListing) {
  const std::string committed = ReadFile(MPX_GOLDEN_ANSWERS);
  ASSERT_FALSE(committed.empty()) << "missing " << MPX_GOLDEN_ANSWERS;
  const std::string now = dbtest::GoldenListing();
  if (now == committed) return;
  std::string differences = dbtest::DescribeListingDifferences(committed, now);
  if (differences.size() > 20000) differences = differences.substr(0, 20000) + "...\n";
  ADD_FAILURE() << "the shipped database answers differently from " << MPX_GOLDEN_ANSWERS
                << " (if intended: cmake --build <dir> --target golden-update)\n"
                << (differences.empty() ? std::string("(only comments or line order differ)\n")
                                        : differences);
}

// A difference names the key and input and shows both answers decoded, line by line: the
// lines both share, then only the committed listing's (-) and only the new one's (+).
TEST(GoldenAnswers, DifferencesShowBothAnswersDecoded) {
  const std::string committed =
      "drv 4099 base: 0 size 8 fnv 0 [08 52 00 00 04 74 00 00]\n"
      "drv 4099 s28=5: 0 size 8 fnv 1 [56 54 00 00 E8 8A 00 00]\n"
      "drv 4099 all 56 inputs: fnv 1111\n";
  struct Case {
    const char* name;
    std::string now;
    std::string described;
  };
  const Case cases[] = {
      {"the same listing", committed, ""},
      {"one value of an answer changed",
       "drv 4099 base: 0 size 8 fnv 0 [08 52 00 00 04 74 00 00]\n"
       "drv 4099 s28=5: 0 size 8 fnv 2 [56 54 00 00 E9 8A 00 00]\n"
       "drv 4099 all 56 inputs: fnv 2222\n",
       "drv 4099 all 56 inputs:\n  - fnv 1111\n  + fnv 2222\n"
       "drv 4099 s28=5:\n    status 0 (ok)\n    values, 8 bytes\n"
       "  - [21590, 35560]\n  + [21590, 35561]\n"},
      {"an answer became a status",
       "drv 4099 base: 0 size 8 fnv 0 [08 52 00 00 04 74 00 00]\n"
       "drv 4099 s28=5: 1\n"
       "drv 4099 all 56 inputs: fnv 1111\n",
       "drv 4099 s28=5:\n  - status 0 (ok)\n  - values, 8 bytes\n  - [21590, 35560]\n"
       "  + status 1 (no answer)\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dbtest::DescribeListingDifferences(committed, c.now), c.described) << c.name;
  }
}

// The listing takes the first entry of a key; a second one, written later with other
// settings, would be ignored without a word.
TEST(OwnSettings, EachKeyHasOneEntryAndListsAskInternalKeys) {
  std::map<uint16_t, int> entries;
  for (const q770::OwnSettings& entry : q770::OwnSettingsTable()) {
    for (uint16_t key : entry.keys) ++entries[key];
  }
  for (const auto& [key, count] : entries) EXPECT_EQ(count, 1) << "key " << key;
  for (const q770::OwnSettings& entry : q770::OwnSettingsTable()) {
    for (uint16_t asked : entry.asks) {
      EXPECT_EQ(asked >> 12, 5) << "key " << asked << " is not internal";
      EXPECT_EQ(entries.count(asked), 1u) << "key " << asked << " has no entry";
    }
  }
}

}  // namespace
