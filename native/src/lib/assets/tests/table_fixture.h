/*
 * Keys and stored bytes are held next to the EmbeddedFile entries built from them; add compresses
 * plain content first, add_stored keeps bytes exactly as given, and both return the table so calls
 * chain.
 */
#pragma once
// Builds small embedded file tables by hand for tests.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <brotli/encode.h>

#include "assets/embedded_file_table.h"

namespace terranox_desktop_lib::assets::testing {

inline std::vector<std::uint8_t> brotli_compress(std::string_view content) {
  // Sized to Brotli's worst-case bound; size goes in as the capacity and comes back as the bytes
  // written, then out is shrunk to it.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(content.size()) + 16);
  std::size_t size = out.size();
  bool ok = BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                                  reinterpret_cast<const std::uint8_t*>(content.data()), &size, out.data());
  if (!ok) throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

class HandMadeTable {
 public:
  HandMadeTable& add(std::string key, std::string_view content) { return add_stored(std::move(key), brotli_compress(content)); }

  HandMadeTable& add_stored(std::string key, std::vector<std::uint8_t> stored) {
    keys_.push_back(std::move(key));
    stored_.push_back(std::move(stored));
    files_.push_back(EmbeddedFile{keys_.back(), stored_.back()});
    return *this;
  }

  HandMadeTable& add_hash(CspHash hash) {
    hashes_.push_back(hash);
    return *this;
  }

  EmbeddedFileTable table() const { return EmbeddedFileTable{files_, hashes_, {}}; }

 private:
  // Deques: push_back never moves existing elements, so the keys and contents earlier files_
  // entries were made from stay at their addresses.
  std::deque<std::string> keys_;
  std::deque<std::vector<std::uint8_t>> stored_;
  std::vector<EmbeddedFile> files_;
  std::vector<CspHash> hashes_;
};

inline std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace terranox_desktop_lib::assets::testing
