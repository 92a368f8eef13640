#pragma once

#include <cstddef>
#include <cstdint>

namespace velorin::test {

// What the fuzz targets run, also from the normal tests over a corpus. Each
// returns normally for any input; an exception past the documented boundary
// escapes, which the fuzzer reports as a crash.

// One incoming frame through decoding and the whole dispatch, with fakes
// behind the handlers. The dispatch must swallow every failure.
void fuzzWebSocketFrame(const std::uint8_t *data, std::size_t size);

// `SessionEnvelope::decode`, which may only raise `CryptoException` or
// `FormatException`.
void fuzzSessionEnvelope(const std::uint8_t *data, std::size_t size);

} // namespace velorin::test
