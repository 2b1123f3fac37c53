#pragma once
// A fast 128-bit checksum for the journal's records: it tells a record written whole from one
// cut short or left over from an earlier ring, at memory speed. Not a digest in the
// cryptographic sense; the table's own digests (signature, record hashes) stay MD5.

#include "Md5.h"

#include <cstddef>

namespace fatura::engine {

Digest checksum128(const void* data, std::size_t length);

} // namespace fatura::engine
