// Asking the model database as a host does: a context built from plain values, the size
// query followed by the fetch, and the answer decoded as the host reads it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host_query.h"

namespace dbtest {

// The host's side of a query (HostState, Ask, ...) is the tools' (host_query.h).
using answers::Answer;
using answers::Ask;
using answers::Build;
using answers::BuiltContext;
using answers::HostState;
using answers::kUntouched;
using answers::QueryFn;

// The default print mode (colour, plain paper, margins, quality 4, first variant, A4) with
// the given settings changed; no context strings.
HostState DefaultDrvState(const std::map<uint32_t, int32_t>& overrides = {});

// The answer read as little-endian 32-bit values (every leaf type but Bytes and WideText).
std::vector<int32_t> Int32s(const Answer& answer);
// The answer read as UTF-16 text, the terminating NUL dropped (WideText).
std::string Text(const Answer& answer);
// Little-endian 32-bit values as bytes.
std::vector<uint8_t> LeBytes(const std::vector<int32_t>& values);
std::vector<uint8_t> HexBytes(const std::string& hex);  // "1B 28 62" -> bytes
std::string Hex(const std::vector<uint8_t>& bytes);     // bytes -> "1B 28 62"

}  // namespace dbtest
