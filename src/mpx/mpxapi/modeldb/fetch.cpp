// The typed value fetch: a stored leaf's pool elements widened to their answer type and
// written little-endian, or a computed leaf's answer, under the size protocol.
#include "fetch.h"

#include <cstring>

#include "byte_order.h"
#include "computed.h"

namespace mdb {

namespace {

// offset + count <= poolCount, without overflow.
bool RunInPool(const void* pool, uint32_t poolCount, uint32_t offset, uint32_t count) {
  // Subtracting instead of adding keeps the test from wrapping: with poolCount 10, offset 8 and
  // count 3, the test is 3 <= 2, so it fails.
  return pool != nullptr && offset <= poolCount && count <= poolCount - offset;
}

// Copies a stored leaf whose size the caller has already tested against the buffer.
int32_t CopyStoredLeaf(const DbImage& image, NodeType type, uint32_t offset, uint32_t n,
                       uint8_t* out) {
  switch (type) {
    case NodeType::Bytes:
    case NodeType::SignedBytes:
    case NodeType::UnsignedBytes:
    case NodeType::WideText: {
      if (!RunInPool(image.bytePool, image.counts[kByteCount], offset, n)) return MPX_ERR_DATABASE;
      const uint8_t* src = image.bytePool + offset;
      // Bytes is the only type copied without widening, so its output has exactly n bytes,
      // matching the size FetchTypedValue computed.
      if (type == NodeType::Bytes) {  // command bytes, as stored
        if (n != 0) std::memcpy(out, src, n);
        return MPX_OK;
      }
      // SignedBytes sign-extends each byte to four bytes (0xFF gives FF FF FF FF), UnsignedBytes
      // zero-extends it (0xFF gives FF 00 00 00), and WideText writes it as one 16-bit unit.
      for (uint32_t i = 0; i < n; ++i) {
        if (type == NodeType::SignedBytes) {
          mpx::StoreLe32(out + 4 * i,
                         static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(src[i]))));
        } else if (type == NodeType::UnsignedBytes) {
          mpx::StoreLe32(out + 4 * i, src[i]);
        } else {
          mpx::StoreLe16(out + 2 * i, src[i]);
        }
      }
      return MPX_OK;
    }
    case NodeType::Int32Array: {
      if (!RunInPool(image.int32Pool, image.counts[kInt32Count], offset, n))
        return MPX_ERR_DATABASE;
      for (uint32_t i = 0; i < n; ++i) {
        mpx::StoreLe32(out + 4 * i, static_cast<uint32_t>(image.int32Pool[offset + i]));
      }
      return MPX_OK;
    }
    case NodeType::Int16Array:
    case NodeType::UInt16Array: {
      if (!RunInPool(image.int16Pool, image.counts[kInt16Count], offset, n))
        return MPX_ERR_DATABASE;
      for (uint32_t i = 0; i < n; ++i) {
        const uint16_t element = image.int16Pool[offset + i];
        // Int16Array sign-extends and UInt16Array zero-extends, so 0x8000 is written as 0xFFFF8000
        // or as 0x00008000.
        const uint32_t widened =
            type == NodeType::Int16Array
                ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(element)))
                : element;
        mpx::StoreLe32(out + 4 * i, widened);
      }
      return MPX_OK;
    }
    default:
      return MPX_ERR_DATABASE;
  }
}

}  // namespace

int32_t FetchTypedValue(const QueryEnv& env, const QueryContext* context, uint32_t bufferSize,
                        void* buffer, uint32_t* requiredSize, DbNode leaf) {
  const uint32_t typeCode = NodeTypeCode(leaf);
  const uint32_t offset = NodeIndex(leaf);
  const uint32_t n = NodeCount(leaf);
  const NodeType type = static_cast<NodeType>(typeCode);

  // The size first: a size query answers even for a run outside its pool.
  uint32_t size = 0;
  // Stored sizes follow the output width per element: 1 for Bytes, 2 for WideText and 4 for the
  // widened types. A Computed leaf's size is asked of ComputeValue below, and any other type code
  // fails before output is touched.
  switch (typeCode) {
    case static_cast<uint32_t>(NodeType::Bytes):
      size = n;
      break;
    case static_cast<uint32_t>(NodeType::Int32Array):
    case static_cast<uint32_t>(NodeType::SignedBytes):
    case static_cast<uint32_t>(NodeType::Int16Array):
    case static_cast<uint32_t>(NodeType::UnsignedBytes):
    case static_cast<uint32_t>(NodeType::UInt16Array):
      size = 4 * n;
      break;
    case static_cast<uint32_t>(NodeType::WideText):
      size = 2 * n;
      break;
    case static_cast<uint32_t>(NodeType::Computed):
      break;
    default:
      return MPX_ERR_DATABASE;
  }
  if (requiredSize == nullptr || env.image == nullptr) return MPX_ERR_DATABASE;

  if (type == NodeType::Computed) {
    // A zero size and a null buffer ask ComputeValue only for its size, so BUFFER_TOO_SMALL is an
    // expected reply here. NO_ANSWER is treated as an empty value of size 0.
    const int32_t sized = ComputeValue(env, n, context, 0, nullptr, &size);
    if (sized == MPX_NO_ANSWER) {
      size = 0;
    } else if (sized != MPX_OK && sized != MPX_BUFFER_TOO_SMALL) {
      return sized;
    }
  }

  // A null buffer gets BUFFER_TOO_SMALL even when size is 0. requiredSize is written only on this
  // path and on success, never on errors.
  if (buffer == nullptr || bufferSize < size) {
    *requiredSize = size;
    return MPX_BUFFER_TOO_SMALL;
  }

  if (type == NodeType::Computed) {
    // The second call fills the buffer, and whatever it writes to size is what requiredSize
    // reports.
    const int32_t computed = ComputeValue(env, n, context, bufferSize, buffer, &size);
    if (computed != MPX_OK) return computed;
  } else {
    // Pool bounds are checked only here, so a leaf that passed the size query can still fail at
    // the copy.
    const int32_t copied =
        CopyStoredLeaf(*env.image, type, offset, n, static_cast<uint8_t*>(buffer));
    if (copied != MPX_OK) return copied;
  }
  *requiredSize = size;
  return MPX_OK;
}

}  // namespace mdb
