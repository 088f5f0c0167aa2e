// Decrypting files written without the settings header (the search over ciphers),
// as a decryption run does; see DecryptHarness.h for the input form.
#include "fuzz/DecryptHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzdecrypt::fuzzOneInput(data, size, fuzzdecrypt::Layout::WithoutHeader);
    return 0;
}
