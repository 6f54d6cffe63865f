// libfuzzer_main.cpp -- libFuzzer entry point; LUMO_FUZZ_TARGET names the target function
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return lumo_fuzz::LUMO_FUZZ_TARGET(data, size);
}
