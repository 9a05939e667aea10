// The settings each key's answer is selected by, for every key of every category the host
// can ask and for the internal keys the Drv lists complete and mark their records from.
// Written down from the model's documented contents (the settings each key's entry names);
// where an entry names none but the answer still varies with settings (computed answers,
// the marks of a list), from what the answer varies with. A host may pass a settings array
// that ends at the highest of these settings, and the key must answer from it as it does
// from a longer one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "q770_model.h"

namespace q770 {

struct OwnSettings {
  std::vector<uint16_t> keys;
  std::vector<uint32_t> settings;  // numbered as the keys' category numbers them
  // Internal keys a Drv list asks with the host's settings (its marks) or with a copy of them
  // (its completions): their settings select the list's answer too.
  std::vector<uint16_t> asks;
};

inline const std::vector<OwnSettings>& OwnSettingsTable() {
  static const std::vector<OwnSettings> table{
      // Root: key 8 names a printer-data value by setting 0; key 18 selects by a string.
      {{2,  3,  4,  5,  6,  7,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
        23, 24, 25, 26, 27, 28, 29, 30, 31, 33, 34, 35, 36, 37, 38, 39, 40, 42, 43, 44},
       {},
       {}},
      {{8}, {0}, {}},

      // Drv: paper geometry. The user-defined size is computed from its width and length and
      // setting 52.
      {{4097, 4098, 4176}, {kPaperSize, kMarginMode, kBorderless}, {}},
      {{4099}, {kPaperSize}, {}},
      {{4100}, {kPaperSize, kUserWidth, kUserLength, kMarginMode}, {}},
      {{4147}, {kPaperSize, kUserLength, kMarginMode}, {}},
      {{4146}, {kPaperWidth, kPaperLength, kMarginMode}, {}},
      // Drv: print modes.
      {{4103}, {kEngine, kGrey}, {}},
      {{4154}, {kEngine}, {}},
      {{4104, 4126}, {kEngine, kGrey, kMedia, kBorderless, kQuality, kVariant}, {}},
      {{4117, 4152}, {kEngine, kGrey, kMedia, kBorderless, kQuality}, {}},
      {{4116}, {kEngine, kGrey, kMedia, kBorderless, kQuality}, {20493}},
      // Its records are completed by quality (setting 8).
      {{4118}, {kEngine, kGrey, kMedia, kBorderless, kQuality}, {20485, 20486, 20487}},
      {{4119}, {}, {20485}},
      // Drv: media, colour and the other identifiers.
      {{4106, 4136, 4166, 4171}, {kMedia}, {}},
      {{4105}, {kGrey, kColourOption19, kColourOption18}, {}},
      {{4158}, {kGrey, kCorrection}, {}},
      {{4159, 4161}, {kGrey, kColourOption19}, {}},
      {{4129, 4130}, {kListMode, kMedia, kPaperSize}, {}},
      {{4134}, {kMarginMode, kMedia, kInkSet}, {}},
      {{4138, 4141}, {kMarginMode}, {}},
      {{4142}, {kMarginMode, kInkSet}, {}},
      {{4143}, {kDuplex}, {}},
      // Drv: item lists. Those completed by a setting need it in the host's array.
      {{4108, 4109}, {kEngine}, {20483, 20491, 20492}},
      {{4110}, {kEngine, kGrey}, {20484}},
      {{4111}, {}, {20484}},
      {{4112, 4113, 4180}, {kPaperSize}, {20494}},
      {{4114, 4115}, {}, {20482}},
      {{4173}, {kMedia}, {20496}},
      {{4174}, {}, {20496}},
      // Drv: command sequences, each from the fragments of key 20488 its nodes hold.
      {{4120}, {kOptionFlags, kOptionValue}, {}},
      {{4121},
       {kEngine, kGrey, kMedia, kBorderless, kQuality, kVariant, kPaperSize, kUserWidth,
        kUserLength, kMarginMode},
       {}},
      {{4122, 4123, 4124, 4125}, {}, {}},
      // Drv: fixed answers.
      {{4101, 4102, 4107, 4127, 4128, 4131, 4132, 4133, 4139, 4140, 4145, 4149, 4151,
        4153, 4155, 4157, 4162, 4163, 4168, 4169, 4172, 4175, 4177, 4178, 4179},
       {},
       {}},

      // Internal keys the lists ask (20488 is not one: the command sequences above carry the
      // settings of the fragments they take from it).
      {{20482, 20496}, {}, {}},
      {{20483, 20484}, {kEngine, kGrey}, {}},
      {{20485, 20486, 20487, 20493}, {kEngine, kGrey, kMedia, kBorderless, kQuality}, {}},
      {{20491, 20492}, {kEngine}, {}},
      {{20494}, {kPaperSize}, {}},

      // LM: masked settings 2, 11 and 12 count as the whole setting.
      {{8194}, {5, 6}, {}},
      {{8205}, {7}, {}},
      {{8206}, {7, 8}, {}},
      {{8210, 8211, 8243, 8245}, {2}, {}},
      {{8244}, {11}, {}},
      {{8246}, {10}, {}},
      {{8249}, {12}, {}},
      {{8193, 8196, 8199, 8201, 8202, 8203, 8204, 8207, 8208, 8209, 8212,
        8214, 8215, 8216, 8217, 8218, 8219, 8220, 8221, 8222, 8223, 8225,
        8226, 8235, 8237, 8238, 8239, 8241, 8248, 8251, 8253},
       {},
       {}},

      // Mnt: setting 0 is the command or table number.
      {{12299, 12300, 12302}, {0}, {}},
      {{12289, 12290, 12291, 12292, 12294, 12295, 12296, 12301, 12304}, {}, {}},

      // PA: setting 0 is the mode, setting 1 a media.
      {{16386, 16387, 16391}, {0}, {}},
      {{16390}, {0, 1}, {}},
      {{16385, 16392}, {}, {}},

      // SM.
      {{24577}, {3, 5, 9}, {}},
      {{24578, 24579}, {0}, {}},
      {{24580}, {1}, {}},
      {{24581}, {11}, {}},
      {{24582}, {2, 3}, {}},
      {{24584}, {13}, {}},
      {{24585}, {6, 7}, {}},
      {{24592}, {9}, {}},
      {{24594}, {12}, {}},
      {{24595}, {14}, {}},
      {{24596}, {5}, {}},
      {{24599}, {15}, {}},
      {{24583, 24588, 24589, 24590, 24591, 24593, 24598}, {}, {}},
  };
  return table;
}

inline const OwnSettings* FindOwnSettings(uint16_t key) {
  for (const OwnSettings& entry : OwnSettingsTable()) {
    if (std::find(entry.keys.begin(), entry.keys.end(), key) != entry.keys.end()) return &entry;
  }
  return nullptr;
}

// The length of the shortest settings array that holds every setting the key's answer is
// selected by (0 when it is selected by none); nothing for a key, or a key it asks, that the
// table does not know.
inline std::optional<uint32_t> OwnSettingCount(uint16_t key) {
  const OwnSettings* own = FindOwnSettings(key);
  if (own == nullptr) return std::nullopt;
  uint32_t count = 0;
  for (uint32_t setting : own->settings) count = std::max(count, setting + 1);
  for (uint16_t asked : own->asks) {
    const OwnSettings* other = FindOwnSettings(asked);
    if (other == nullptr) return std::nullopt;
    for (uint32_t setting : other->settings) count = std::max(count, setting + 1);
  }
  return count;
}

}  // namespace q770
