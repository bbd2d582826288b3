// CRC-32C (Castagnoli, as in iSCSI). Start from 0 and pass each result back in
// to continue: Extend(Extend(0, a, na), b, nb) == Extend(0, ab, na + nb).
// The implementation is chosen once from the processor's features.
#pragma once

#include <cstdint>
#include <string>

namespace tarvex {
namespace crc32c {

uint32_t Extend(uint32_t crc, const char* data, uint64_t len);

// "Supported on x86" when the processor has SSE4.2, else "Not supported on x86".
std::string IsFastCrc32Supported();

bool HasPCLMULQDQ();

// The individual implementations, for tests and benchmarks. The SSE4.2 forms
// may be called only where the processor has the features they name.
uint32_t ExtendTable(uint32_t crc, const char* data, uint64_t len);
uint32_t ExtendSSE42(uint32_t crc, const char* data, uint64_t len);
uint32_t ExtendSSE42Pclmul3Way(uint32_t crc, const char* data, uint64_t len);
bool HasSSE42();

}  // namespace crc32c
}  // namespace tarvex
