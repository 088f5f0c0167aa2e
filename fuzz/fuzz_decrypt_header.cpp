// Decrypting files written with the settings header,
// as a decryption run does; see DecryptHarness.h for the input form.
#include "fuzz/DecryptHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzdecrypt::fuzzOneInput(data, size, fuzzdecrypt::Layout::WithHeader);
    return 0;
}
