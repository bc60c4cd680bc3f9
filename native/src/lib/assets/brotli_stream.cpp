/*
 * Decodes a brotli stream in fixed 4096-byte output steps. Each step's output is appended to the
 * result until the decoder reports success or failure. All input is handed over at once.
 */
#include "assets/brotli_stream.h"

#include <array>
#include <memory>

#include <brotli/decode.h>

namespace terranox_desktop_lib::assets {
namespace {

constexpr std::size_t kStep = 4096;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::vector<std::uint8_t>> decompress_brotli(std::span<const std::uint8_t> stored) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> served;
  served.reserve(stored.size());
  std::array<std::uint8_t, kStep> step{};
  const std::uint8_t* next_in = stored.data();
  std::size_t available_in = stored.size();
  while (true) {
    std::uint8_t* next_out = step.data();
    std::size_t available_out = step.size();
    BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Whatever the decoder wrote is appended before the result is checked, so output produced by
    // the final call is kept.
    served.insert(served.end(), step.data(), next_out);
    switch (result) {
      // The step buffer filled up, so the loop runs again to drain more output from the same
      // input.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Success with input left over means bytes follow the stream's end, and that counts as
        // damage.
        if (available_in != 0) return std::nullopt;
        return served;
      default:  // damaged, or ended before the stream did
        return std::nullopt;
    }
  }
}

}  // namespace terranox_desktop_lib::assets
