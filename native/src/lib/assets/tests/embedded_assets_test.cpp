/*
 * Checks the generated embedded table against the front-end build on disk, and checks the lookups
 * of EmbeddedAssets on hand-made tables. The fixture builds the provider from
 * embedded_file_table() and reads every built file by key. Each test can therefore compare served
 * bytes with the bytes on disk. Hand-made tables from the fixture header cover damaged streams,
 * listing order and how global and page hashes join.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <set>

#include "assets/asset_provider.h"
#include "dist_files.h"
#include "table_fixture.h"

namespace terranox_desktop_lib::assets {
namespace {

using testing::as_text;
using testing::dist_files;
using testing::find_key;

// Builds a policy source expression by taking the SHA-256 of the bytes, base64-encoding it and
// wrapping it as "'sha256-...'". The buffer holds 4 characters per 3 input bytes, rounded up, plus
// the NUL that EVP_EncodeBlock writes. For 32 digest bytes that is 44 + 1.
std::string sha256_source(const std::vector<std::uint8_t>& bytes) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(bytes.data(), bytes.size(), digest.data());
  std::array<unsigned char, 4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1> base64{};
  int length = EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(digest.size()));
  return "'sha256-" + std::string(reinterpret_cast<const char*>(base64.data()), static_cast<std::size_t>(length)) + "'";
}

class EmbeddedAssetsTest : public ::testing::Test {
 protected:
  EmbeddedAssets assets{embedded_file_table()};
  std::map<std::string, std::vector<std::uint8_t>> dist = dist_files();
};

// Every listed file must decompress to its built bytes, and the listed keys must equal the built
// keys. This way neither side can hold extras.
TEST_F(EmbeddedAssetsTest, HoldsExactlyTheBuiltFilesServedByteForByte) {
  std::set<std::string> listed;
  for (const EmbeddedFile& file : assets.list()) {
    listed.insert(std::string(file.key));
    auto served = assets.get(file.key);
    ASSERT_TRUE(served.has_value()) << file.key;
    auto expected = dist.find(std::string(file.key));
    ASSERT_NE(expected, dist.end()) << file.key << " is not in the build";
    EXPECT_TRUE(*served == expected->second) << file.key;
  }
  std::set<std::string> built;
  for (const auto& [key, bytes] : dist) built.insert(key);
  EXPECT_EQ(listed, built);
}

TEST_F(EmbeddedAssetsTest, PageScriptAndLogoArePresentAndPageNamesItsFiles) {
  ASSERT_TRUE(dist.contains("/index.html"));
  ASSERT_TRUE(dist.contains("/qk-logo.png"));
  std::string script = find_key(dist, "/assets/index-", ".js");
  ASSERT_FALSE(script.empty());
  std::string page = as_text(*assets.get("/index.html"));
  // The page must reference the script by its key. A stylesheet is checked only when the build has
  // one.
  EXPECT_NE(page.find("src=\"" + script + "\""), std::string::npos);
  std::string stylesheet = find_key(dist, "/assets/index-", ".css");
  if (!stylesheet.empty()) {
    EXPECT_NE(page.find("href=\"" + stylesheet + "\""), std::string::npos);
  }

  // The logo: a 548 x 222 PNG, 8-bit RGBA.
  auto logo = *assets.get("/qk-logo.png");
  // Guards the reads below, which reach byte 25.
  ASSERT_GE(logo.size(), 33u);
  // Reads a big-endian 32-bit value. The width sits at offset 16 and the height at offset 20.
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t{logo[at]} << 24) | (std::uint32_t{logo[at + 1]} << 16) | (std::uint32_t{logo[at + 2]} << 8) |
           logo[at + 3];
  };
  EXPECT_EQ(be32(16), 548u);
  EXPECT_EQ(be32(20), 222u);
  EXPECT_EQ(logo[24], 8);  // bit depth
  EXPECT_EQ(logo[25], 6);  // RGBA
}

TEST_F(EmbeddedAssetsTest, ScriptHashIsThePolicyFormOfTheServedScript) {
  std::string script = find_key(dist, "/assets/index-", ".js");
  ASSERT_FALSE(script.empty());
  auto table = embedded_file_table();
  // The build has exactly one global hash and no per-page lists.
  ASSERT_EQ(table.global_hashes.size(), 1u);
  EXPECT_TRUE(table.page_hashes.empty());
  const CspHash& hash = table.global_hashes.front();
  EXPECT_EQ(hash.kind, HashKind::script);
  // 53 characters: 44 of base64, plus "sha256-" and the two quotes.
  EXPECT_EQ(hash.value.size(), 53u);
  EXPECT_EQ(hash.value, sha256_source(*assets.get(script)));

  // With no page lists, the page gets only the global hash.
  auto for_page = assets.script_hashes("/index.html");
  ASSERT_EQ(for_page.size(), 1u);
  EXPECT_EQ(for_page.front().value, hash.value);
}

TEST_F(EmbeddedAssetsTest, KeysAreFormedAndCompared) {
  auto with_slash = assets.get("/index.html");
  auto without_slash = assets.get("index.html");
  ASSERT_TRUE(with_slash && without_slash);
  EXPECT_EQ(*with_slash, *without_slash);
  // Keys match exactly. A case change fails, and a doubled slash is kept as given. An empty path
  // becomes "/", which names no file.
  EXPECT_FALSE(assets.get("/INDEX.HTML"));
  EXPECT_FALSE(assets.get("//index.html"));
  EXPECT_FALSE(assets.get("/missing.js"));
  EXPECT_FALSE(assets.get(""));
}

TEST_F(EmbeddedAssetsTest, EveryGetReturnsAFreshBuffer) {
  auto first = *assets.get("/index.html");
  auto second = *assets.get("/index.html");
  // Distinct data pointers show that each call decompresses into its own buffer. Overwriting one
  // buffer leaves later results unchanged.
  EXPECT_NE(first.data(), second.data());
  std::vector<std::uint8_t> original = first;
  std::fill(first.begin(), first.end(), std::uint8_t{'x'});
  EXPECT_EQ(*assets.get("/index.html"), original);
}

TEST(HandMadeAssetsTest, DamagedStreamIsAbsentAndListKeepsTableOrder) {
  testing::HandMadeTable files;
  auto damaged = testing::brotli_compress(std::string(5000, 'z'));
  // Dropping the last three bytes truncates the stream, so it fails to decompress.
  damaged.resize(damaged.size() - 3);
  files.add("/b.txt", "bee").add_stored("/broken.js", damaged).add("/a.txt", "ay");
  EmbeddedAssets assets(files.table());

  EXPECT_FALSE(assets.get("/broken.js"));
  EXPECT_EQ(as_text(*assets.get("b.txt")), "bee");
  auto listed = assets.list();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].key, "/b.txt");
  EXPECT_EQ(listed[1].key, "/broken.js");
  // list exposes the stored bytes, so the damaged entry is still listed at its stored size.
  EXPECT_EQ(listed[1].stored.size(), damaged.size());
  EXPECT_EQ(listed[2].key, "/a.txt");
}

TEST(HandMadeAssetsTest, ScriptHashesJoinGlobalAndPageLists) {
  static constexpr CspHash kGlobal[] = {{HashKind::script, "'sha256-global'"}};
  static constexpr CspHash kPage[] = {{HashKind::style, "'sha256-page'"}};
  static constexpr PageHashes kPages[] = {{"/index.html", kPage}};
  EmbeddedAssets assets(EmbeddedFileTable{{}, kGlobal, kPages});

  auto page = assets.script_hashes("/index.html");
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].value, "'sha256-global'");
  EXPECT_EQ(page[1].value, "'sha256-page'");
  EXPECT_EQ(page[1].kind, HashKind::style);
  // A page with no entry gets only the global list.
  EXPECT_EQ(assets.script_hashes("/other.html").size(), 1u);
}

}  // namespace
}  // namespace terranox_desktop_lib::assets
