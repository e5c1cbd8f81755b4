// Keeps the fuzz configuration building until the first parser brings a real target.
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    volatile size_t sum = 0;
    for (size_t i = 0; i < size; ++i) sum = sum + data[i];
    return 0;
}
