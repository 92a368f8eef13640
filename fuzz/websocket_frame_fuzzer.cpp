// libFuzzer entry: every input is one incoming websocket frame, and also the
// text of a sealed content key. Run from the source root, e.g.
//   build/fuzz/fuzz/websocket_frame_fuzzer -dict=fuzz/websocket_frame.dict -max_len=4096 -runs=100000 <corpus dir>

#include "support/fuzz/frame_fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    velorin::test::fuzzWebSocketFrame(data, size);
    velorin::test::fuzzSessionEnvelope(data, size);
    return 0;
}
