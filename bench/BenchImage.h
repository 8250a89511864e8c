// The words the micro-benchmarks work on: real R3000 code when it has been built.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Little-endian bytes of 1 MiB of code: the start of the benchmark image when
// bench/make_images.sh has run, else words drawn from a fixed generator with the
// mix of a compiled program (loads, stores, ALU, branches, jal).
const std::vector<uint8_t>& BenchImageBytes();
// Where the image bytes came from, for the benchmark's label.
const std::string& BenchImageSource();

constexpr uint32_t kBenchBase = 0x80010000u;
