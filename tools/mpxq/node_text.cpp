/*
 * Turns nodes of a loaded database image into one-line text for display. DescribeNode picks the
 * text by node type. Leaves show their parameter, count and value, read through FetchTypedValue
 * with an empty context in the same size-then-fetch order the library uses. Switch nodes show what
 * they switch on and how many cases they hold. Case nodes show their match value and the index of
 * their target node. String and range cases read their match values from the image's string and
 * int32 pools, and a failed read or bounds check yields "(unreadable)".
 */
#include "node_text.h"

#include <cstdio>
#include <vector>

#include "byte_order.h"
#include "fetch.h"
#include "node_type_names.h"
#include "query_env.h"
#include "text.h"

namespace mpxq {

namespace {

using mdb::NodeType;

// Bytes leaves show at most this many bytes in hex, followed by " ..." when more remain.
constexpr size_t kBytesShown = 12;

std::string Hex4(uint32_t key) { return tools::HexNumber(key, 4); }

}  // namespace

const char* NodeTypeName(uint32_t type) {
  // Type 0 gets a fixed label before the name lookup, whose fallback covers the other unknown
  // codes.
  return type == 0 ? "node 0" : mdb::NodeTypeName(type, "unknown node");
}

bool IsLeafNode(mdb::DbNode node) {
  const uint32_t type = mdb::NodeTypeCode(node);
  // Leaves are the range of type codes from Bytes through WideText, plus Computed. Every other
  // type is a structural node with children or cases.
  return (type >= static_cast<uint32_t>(NodeType::Bytes) &&
          type <= static_cast<uint32_t>(NodeType::WideText)) ||
         type == static_cast<uint32_t>(NodeType::Computed);
}

std::string LeafValueText(const mdb::DbImage& image, mdb::DbNode leaf) {
  const uint32_t type = mdb::NodeTypeCode(leaf);
  if (type == static_cast<uint32_t>(NodeType::Computed)) {
    // Computed leaves are not fetched. Their count field is shown as the sub-code.
    return "computed value " + std::to_string(mdb::NodeCount(leaf));
  }
  const mdb::QueryEnv env{&image, nullptr};
  // The context is empty: it carries no settings, strings or printer, so only the stored value can
  // be read.
  const QueryContext context{};
  uint32_t size = 0;
  int32_t status = mdb::FetchTypedValue(env, &context, 0, nullptr, &size, leaf);
  // Sized from the first call. When that call gives any status other than MPX_BUFFER_TOO_SMALL,
  // that status alone decides the result.
  std::vector<uint8_t> bytes(size);
  if (status == MPX_BUFFER_TOO_SMALL) {
    status = mdb::FetchTypedValue(env, &context, size, bytes.empty() ? nullptr : bytes.data(),
                                  &size, leaf);
  }
  if (status != MPX_OK) return "(unreadable)";
  if (type == static_cast<uint32_t>(NodeType::Bytes)) {
    const size_t shown = bytes.size() < kBytesShown ? bytes.size() : kBytesShown;
    std::string text = tools::HexBytes(std::span(bytes).first(shown));
    if (shown < bytes.size()) text += " ...";
    return text + " (" + std::to_string(bytes.size()) + " bytes)";
  }
  if (type == static_cast<uint32_t>(NodeType::WideText)) {
    std::string text;
    // Wide text is read as two-byte little-endian units up to the first zero unit, keeping the low
    // byte of each unit. A trailing odd byte is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      if (bytes[i] == 0 && bytes[i + 1] == 0) break;
      text.push_back(static_cast<char>(bytes[i]));
    }
    return "\"" + text + "\"";
  }
  std::string text = "[";
  // Any other leaf is shown as signed 32-bit little-endian values, ignoring bytes past the last
  // full group of four. For example, the bytes 01 00 00 00 FF FF FF FF give [1, -1].
  for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
    if (i > 0) text += ", ";
    text += std::to_string(static_cast<int32_t>(mpx::LoadLe32(&bytes[i])));
  }
  return text + "]";
}

std::string StringCaseText(const mdb::DbImage& image, mdb::DbNode stringCase) {
  mdb::DbNode descriptor{};
  // The case's value indexes a descriptor node. Its index field is the offset into the string
  // pool, and its count is the length.
  if (!mdb::ReadNode(image, stringCase.value, &descriptor)) return "(unreadable)";
  const uint32_t offset = mdb::NodeIndex(descriptor);
  const uint32_t length = mdb::NodeCount(descriptor);
  const uint32_t poolCount = image.counts[mdb::kStringCount];
  // The test is written as length > poolCount - offset, after checking offset <= poolCount, so
  // offset + length is never computed and cannot wrap.
  if (image.stringPool == nullptr || offset > poolCount || length > poolCount - offset)
    return "(unreadable)";
  // Appended piece by piece: GCC 12 warns falsely about a literal + string chain here.
  std::string text(1, '"');
  text += tools::PrintableText(std::span(image.stringPool + offset, length));
  text.push_back('"');
  return text;
}

std::string RangeCaseText(const mdb::DbImage& image, mdb::DbNode rangeCase) {
  const uint32_t pair = rangeCase.value;
  // The case's value is the index of a low..high pair in the int32 pool, so both pair and pair + 1
  // must lie inside the pool.
  if (image.int32Pool == nullptr || pair + 1 >= image.counts[mdb::kInt32Count])
    return "(unreadable)";
  return std::to_string(image.int32Pool[pair]) + ".." + std::to_string(image.int32Pool[pair + 1]);
}

std::string DescribeNode(const mdb::DbImage& image, mdb::DbNode node) {
  const uint32_t type = mdb::NodeTypeCode(node);
  const uint32_t p = mdb::NodeParam(node);
  const uint32_t n = mdb::NodeCount(node);
  const std::string name = NodeTypeName(type);
  const std::string children = std::to_string(n) + (n == 1 ? " child" : " children");
  // Both plural forms are built up front, and each branch below picks the one that fits its node.
  const std::string cases = std::to_string(n) + (n == 1 ? " case" : " cases");
  if (IsLeafNode(node)) {
    if (type == static_cast<uint32_t>(NodeType::Computed)) {
      return name + " @" + Hex4(p) + " sub-code " + std::to_string(n);
    }
    return name + " @" + Hex4(p) + " x" + std::to_string(n) + " " + LeafValueText(image, node);
  }
  switch (static_cast<NodeType>(type)) {
    case NodeType::Sequence:
      return name + ", " + children;
    case NodeType::SettingFilter:
      return name + " on setting " + std::to_string(p) + ", " + children;
    case NodeType::SettingGuard:
      return name + " " + std::to_string(p) + ", " + children;
    case NodeType::SettingSwitch:
      return name + " on setting " + std::to_string(p) + ", " + cases;
    case NodeType::MaskedSettingSwitch: {
      mdb::DbNode header{};
      // The mask is not in the switch node itself. It is in a header node at the switch's index
      // field.
      const std::string mask = mdb::ReadNode(image, mdb::NodeIndex(node), &header)
                                   ? tools::HexNumber(header.value, 4)
                                   : "(unreadable)";
      return name + " on setting " + std::to_string(p) + " mask " + mask + ", " + cases;
    }
    case NodeType::PrinterDataSwitch:
      return name + " on printer-data value number " + std::to_string(p) + ", " + cases;
    case NodeType::LocaleSwitch:
      return name + " on the locale's country code, " + cases;
    case NodeType::StringSwitch:
      return name + " on context string " + std::to_string(p) + ", " + cases;
    case NodeType::ValueCase:
      return name + " " + std::to_string(node.value) + " -> #" +
             std::to_string(mdb::NodeIndex(node));
    case NodeType::RangeCase:
      return name + " " + RangeCaseText(image, node) + " -> #" +
             std::to_string(mdb::NodeIndex(node));
    case NodeType::StringCase:
      return name + " " + StringCaseText(image, node) + " -> #" +
             std::to_string(mdb::NodeIndex(node));
    case NodeType::DefaultCase:
      return name + " -> #" + std::to_string(mdb::NodeIndex(node));
    // Types with no detail to add show only their name.
    default:
      return name;
  }
}

}  // namespace mpxq
