// libFuzzer entry: every input is one incoming websocket frame, and also the
// text of a sealed content key.

#include "support/fuzz/frame_fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    velorin::test::fuzzWebSocketFrame(data, size);
    velorin::test::fuzzSessionEnvelope(data, size);
    return 0;
}
