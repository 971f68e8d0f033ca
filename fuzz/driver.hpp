#pragma once

// A bounded random driver for the fuzz targets: each target defines
//   int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
//   std::vector<std::string> fuzz_seeds();
// and this main feeds it the seeds, then mutations of them (byte flips, inserts, deletions,
// splices, repeats), for QUILLON_FUZZ_SECONDS seconds (default 10) from QUILLON_FUZZ_SEED.
// A fault shows as a sanitizer report or an abort; the input that caused it is written to
// fuzz-crash-<target>.bin first. Built with -fsanitize=fuzzer (QUILLON_LIBFUZZER), libFuzzer's
// own main runs the same function instead.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
std::vector<std::string> fuzz_seeds();

#ifndef QUILLON_LIBFUZZER
namespace fuzz_driver {

inline std::string mutate(std::mt19937_64& random, const std::vector<std::string>& seeds, std::string input) {
  const auto pick = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random() % n); };
  const int steps = 1 + static_cast<int>(random() % 8);
  for (int step = 0; step < steps; ++step) {
    switch (random() % 7) {
      case 0:
        if (!input.empty()) input[pick(input.size())] ^= static_cast<char>(1u << (random() % 8));
        break;
      case 1:
        input.insert(pick(input.size() + 1), 1, static_cast<char>(random()));
        break;
      case 2:
        if (!input.empty()) input.erase(pick(input.size()), 1 + pick(std::min<std::size_t>(input.size(), 16)));
        break;
      case 3: {
        const std::string& other = seeds[pick(seeds.size())];
        const std::size_t from = pick(other.size() + 1);
        input.insert(pick(input.size() + 1), other.substr(from, pick(other.size() - from + 1)));
        break;
      }
      case 4:
        if (!input.empty() && input.size() < 1 << 20) {
          const std::size_t from = pick(input.size());
          const std::string piece = input.substr(from, 1 + pick(std::min<std::size_t>(input.size() - from, 64)));
          const int times = 1 + static_cast<int>(random() % 64);
          std::string repeated;
          for (int i = 0; i < times; ++i) repeated += piece;
          input.insert(from, repeated);
        }
        break;
      case 5: {
        static const char* const kTokens[] = {"\r\n", "\r\n\r\n", "0\r\n\r\n", ":", "%", "%zz", "\xd8", "\xff",
                                              "\"",   "{",      "}",         "[", "-", "ffffffff", "\0", "--"};
        const std::string token = kTokens[pick(std::size(kTokens))];
        input.insert(pick(input.size() + 1), token.empty() ? std::string(1, '\0') : token);
        break;
      }
      default:
        if (!input.empty()) input.resize(pick(input.size() + 1));
        break;
    }
  }
  return input;
}

}  // namespace fuzz_driver

int main(int argc, char** argv) {
  const char* seconds_text = std::getenv("QUILLON_FUZZ_SECONDS");
  const char* seed_text = std::getenv("QUILLON_FUZZ_SEED");
  const double seconds = seconds_text ? std::atof(seconds_text) : 10.0;
  std::mt19937_64 random(seed_text ? std::strtoull(seed_text, nullptr, 10) : 20261217);
  const std::string name = argc > 0 ? std::string(argv[0]).substr(std::string(argv[0]).find_last_of('/') + 1) : "fuzz";
  const auto run = [&](const std::string& input) {
    std::ofstream(("fuzz-crash-" + name + ".bin").c_str(), std::ios::binary) << input;
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  };
  std::vector<std::string> seeds = fuzz_seeds();
  if (seeds.empty()) seeds.emplace_back();
  for (const auto& seed : seeds) run(seed);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::size_t runs = seeds.size();
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string& base = seeds[random() % seeds.size()];
    run(fuzz_driver::mutate(random, seeds, base));
    ++runs;
  }
  std::remove(("fuzz-crash-" + name + ".bin").c_str());
  std::printf("%s: %zu inputs in %.0f s, no fault\n", name.c_str(), runs, seconds);
  return 0;
}
#endif
