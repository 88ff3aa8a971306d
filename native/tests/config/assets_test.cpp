/*
 * Tests asset serving over a hand-built table and then checks the embedded table against the files
 * in the build output directory. Fixture compresses bodies with Brotli and places each key in an
 * open-addressed slot array using asset_key_hash with linear probing. The serving rows fix the
 * lookup order: an empty path or "/" gives the index, trailing slashes are dropped, ".html" and
 * "/index.html" are tried, and percent escapes are decoded. Unknown paths, undecodable escapes and
 * corrupt streams fall back to the index with status 200; a table without an index answers 500.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <brotli/encode.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "norvel/context.hpp"
#include "shell/assets.hpp"

namespace {

std::vector<std::uint8_t> compress(std::string_view text) {
  // Quality 5 and window 22; the buffer is sized from the encoder's bound, and size goes in as the
  // capacity and comes back as the length written.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

std::string text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// A small table laid out as the generator does: records, open-addressed slots.
struct Fixture {
  std::vector<std::string> keys;
  std::vector<std::vector<std::uint8_t>> data;
  std::vector<shell::AssetRecord> records;
  std::vector<std::int32_t> slots;

  Fixture(std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files) {
    for (auto& [k, d] : files) {
      keys.push_back(k);
      data.push_back(std::move(d));
    }
    // Records are filled in a second loop, after keys and data have all their elements.
    for (std::size_t i = 0; i < keys.size(); ++i) records.push_back({keys[i], data[i]});
    // Sixteen slots, with -1 marking an empty slot. Probing steps one slot and wraps, and it ends
    // only while there are fewer keys than slots.
    slots.assign(16, -1);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      std::size_t j = shell::asset_key_hash(keys[i]) % slots.size();
      while (slots[j] != -1) j = (j + 1) % slots.size();
      slots[j] = static_cast<std::int32_t>(i);
    }
  }
  shell::AssetTable table() const { return shell::AssetTable(records, slots, {}, {}); }
};

TEST(Assets, ServingOrderOverAFixtureTable) {
  auto corrupt = compress("broken");
  // Halving the stream cuts it off mid-way.
  corrupt.resize(corrupt.size() / 2);
  auto trailing = compress("trailing");
  // One extra byte after a complete stream.
  trailing.push_back(0x42);
  const Fixture f({{"/index.html", compress("<html>page</html>")},
                   {"/assets/app-1a2b3c4d.js", compress("console.log(1)")},
                   {"/about.html", compress("about")},
                   {"/docs/index.html", compress("docs")},
                   {"/a b.txt", compress("spaced")},
                   {"/assets/bad.js", corrupt},
                   {"/assets/trailing.js", trailing}});
  const auto table = f.table();
  struct Row {
    const char* path;
    const char* key;
    const char* body;
    const char* type;
  };
  const Row rows[] = {
      {"", "/index.html", "<html>page</html>", "text/html"},
      {"/", "/index.html", "<html>page</html>", "text/html"},
      {"/index.html", "/index.html", "<html>page</html>", "text/html"},
      {"/assets/app-1a2b3c4d.js", "/assets/app-1a2b3c4d.js", "console.log(1)", "text/javascript"},
      {"/assets/app-1a2b3c4d.js/", "/assets/app-1a2b3c4d.js", "console.log(1)", "text/javascript"},
      {"/about", "/about.html", "about", "text/html"},
      {"/docs", "/docs/index.html", "docs", "text/html"},
      {"/docs/", "/docs/index.html", "docs", "text/html"},
      {"/a%20b.txt", "/a b.txt", "spaced", "text/plain"},
      {"/mail/inbox", "/index.html", "<html>page</html>", "text/html"},
      {"/assets/bad.js", "/index.html", "<html>page</html>", "text/html"},
      {"/assets/trailing.js", "/index.html", "<html>page</html>", "text/html"},
      {"/%zz", "/index.html", "<html>page</html>", "text/html"},
  };
  for (const auto& r : rows) {
    const auto served = shell::serve_asset(table, r.path);
    EXPECT_EQ(served.status, 200) << r.path;
    EXPECT_EQ(served.key, r.key) << r.path;
    EXPECT_EQ(text(served.body), r.body) << r.path;
    // For text/plain rows the content type is not compared.
    if (std::string_view(r.type) != "text/plain") {
      EXPECT_EQ(served.content_type, r.type) << r.path;
    }
    // is_html follows the resolved key, so "/mail/inbox", which falls back to /index.html, expects
    // true.
    EXPECT_EQ(served.is_html, std::string_view(r.key).ends_with(".html")) << r.path;
  }
  // An asset whose body does not decompress is not found, just like an unknown key.
  EXPECT_FALSE(table.find_asset("/assets/bad.js").has_value());
  EXPECT_FALSE(table.find_asset("/nope").has_value());
}

TEST(Assets, TableWithoutIndexAnswers500WithNoBody) {
  const Fixture f({{"/assets/app.js", compress("x")}});
  const auto served = shell::serve_asset(f.table(), "/missing");
  EXPECT_EQ(served.status, 500);
  EXPECT_TRUE(served.body.empty());
  EXPECT_EQ(shell::serve_asset(f.table(), "/assets/app.js").status, 200);
  // A default-constructed table has no index either.
  EXPECT_EQ(shell::serve_asset(shell::AssetTable{}, "/").status, 500);
}

// Builds a CSP source expression. A 32-byte SHA-256 digest encodes to 44 base64 characters, which
// fits the 64-byte buffer, and n excludes the terminating NUL.
std::string csp_hash(const std::vector<std::uint8_t>& bytes) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(bytes.data(), bytes.size(), digest.data());
  std::array<unsigned char, 64> b64{};
  const int n = EVP_EncodeBlock(b64.data(), digest.data(), static_cast<int>(digest.size()));
  return "'sha256-" + std::string(reinterpret_cast<const char*>(b64.data()), static_cast<std::size_t>(n)) + "'";
}

TEST(Assets, EmbeddedTableMatchesTheBuildOutput) {
  const auto table = norvel::embedded_assets();
  const std::filesystem::path dist = NORVEL_DIST_DIR;
  std::size_t files = 0, scripts = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // The key is the relative path with forward slashes and a leading "/".
    const std::string key = "/" + std::filesystem::relative(entry.path(), dist).generic_string();
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto served = shell::serve_asset(table, key);
    EXPECT_EQ(served.key, key);
    EXPECT_TRUE(served.body == bytes) << key << " differs from the build output";
    if (key.ends_with(".js")) {
      ++scripts;
      const auto hashes = table.script_hashes();
      // Each script's hash must appear exactly once.
      EXPECT_EQ(std::count(hashes.begin(), hashes.end(), csp_hash(bytes)), 1) << key;
    }
  }
  // Every file in the build output has a key, and there are no extra keys.
  EXPECT_EQ(table.keys().size(), files);
  EXPECT_EQ(table.script_hashes().size(), scripts);
  EXPECT_TRUE(table.page_hashes("/index.html").empty());
}

}  // namespace
