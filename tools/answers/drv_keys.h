// The Drv settings and keys whose meaning the tools use.
#pragma once

#include <cstdint>

#include "model_names.h"

namespace answers::drv {

// Settings (positions in the Drv settings array), as the database source names them.
namespace setting = mdb::model::setting;
inline constexpr uint32_t kEngineSetting = setting::print_engine;
inline constexpr uint32_t kMediaSetting = setting::media;
inline constexpr uint32_t kVariantSetting = setting::variant;
inline constexpr uint32_t kInkSetSetting = setting::ink_set;
inline constexpr uint32_t kQualitySetting = setting::quality;
inline constexpr uint32_t kColourSetting = setting::greyscale;  // 0 colour, 1 greyscale
inline constexpr uint32_t kPaperSetting = setting::paper_size;
inline constexpr uint32_t kUserWidthSetting = setting::user_width;    // 0.01 mm
inline constexpr uint32_t kUserLengthSetting = setting::user_length;  // 0.01 mm
inline constexpr uint32_t kMarginSetting = setting::margin_mode;  // 5: no top and bottom margins
inline constexpr uint32_t kBorderlessSetting = setting::borderless_mode;  // 1: no margins at all

inline constexpr int32_t kUserDefinedPaper = mdb::model::value::user_size;
inline constexpr int32_t kVariantStandard = 1;
inline constexpr int32_t kColour = 0;
inline constexpr int32_t kGreyscale = 1;

// Keys.
inline constexpr uint16_t kPrintableAreaKey = mdb::model::key::printable_area;  // width, length
inline constexpr uint16_t kPrintableOffsetsKey =
    mdb::model::key::printable_offsets;  // top and left offsets
inline constexpr uint16_t kPaperSizeKey =
    mdb::model::key::paper_dimensions;               // paper width and length
inline constexpr uint16_t kLargestPaperKey = 4101;   // width and length of the largest paper
inline constexpr uint16_t kSmallestPaperKey = 4102;  // width and length of the smallest paper
inline constexpr uint16_t kEnginesKey = 4109;        // every choice of setting 4
inline constexpr uint16_t kMediaKey =
    mdb::model::key::media_choices;             // media for the current settings
inline constexpr uint16_t kAllMediaKey = 4111;  // every choice of setting 5
inline constexpr uint16_t kAllPaperSizesKey =
    mdb::model::key::paper_sizes;              // every choice of setting 28
inline constexpr uint16_t kInkSetsKey = 4115;  // every choice of setting 7
inline constexpr uint16_t kPrintModeKey =
    mdb::model::key::mode_numbers;  // answers only for supported modes
inline constexpr uint16_t kQualitiesKey =
    mdb::model::key::quality_choices;                    // setting-8 values for the media
inline constexpr uint16_t kAllQualitiesKey = 4119;       // every choice of setting 8
inline constexpr uint16_t kFirstSequenceKey = 4120;      // command sequences 4120-4125
inline constexpr uint16_t kPrintModeSequenceKey = 4121;  // print mode, page format and media
inline constexpr uint16_t kLastSequenceKey = 4125;
inline constexpr uint16_t kSelectorKey = 4126;
inline constexpr uint16_t kResolutionKey = mdb::model::key::resolution;
inline constexpr uint16_t kBorderlessSizesKey =
    mdb::model::key::borderless_sizes;  // paper sizes printable without margins

// Item-list keys: 20-byte records.
inline constexpr uint16_t kItemListKeys[] = {4108, 4109, 4110, 4111, 4112, 4113, 4114, 4115,
                                             4116, 4118, 4119, 4173, 4174, 4177, 4180};
inline constexpr uint32_t kItemRecordSize = 20;
inline constexpr uint32_t kSelectorRecordSize = 192;
inline constexpr uint32_t kSelectorRowSizes[4] = {48, 40, 36, 48};

// Root key 2 answers the version text.
inline constexpr uint16_t kVersionTextKey = 2;
// Root key 8 maps a value-name number (Root setting 0) to a printer-data value name.
inline constexpr uint16_t kValueNameKey = mdb::model::key::value_names;
inline constexpr auto kSilentModeEnableNumber =
    static_cast<int32_t>(mdb::model::value::silent_mode_enable);
inline constexpr auto kSilentModeTimeNumber =
    static_cast<int32_t>(mdb::model::value::silent_mode_time);

}  // namespace answers::drv
