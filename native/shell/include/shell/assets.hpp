// The embedded front-end: records of Brotli-compressed files keyed by path ("/index.html",
// "/assets/..."), generated at build time. Nothing here knows what the page contains.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct AssetRecord {
  std::string_view key;
  std::span<const std::uint8_t> data;  // Brotli stream of the whole file
};

struct PageHashes {
  std::string_view key;                      // an HTML page
  std::span<const std::string_view> hashes;  // its inline scripts' and styles' CSP hashes
};

// A read-only view over generated arrays; lookups are constant time (open addressing over a
// table sized at build time).
class AssetTable {
 public:
  AssetTable() = default;
  AssetTable(std::span<const AssetRecord> records, std::span<const std::int32_t> slots,
             std::span<const std::string_view> script_hashes, std::span<const PageHashes> pages)
      : records_(records), slots_(slots), script_hashes_(script_hashes), pages_(pages) {}

  // The file's bytes, or none when the key is absent or its record does not decompress.
  std::optional<std::vector<std::uint8_t>> find_asset(std::string_view key) const;
  const AssetRecord* record(std::string_view key) const;
  std::vector<std::string_view> keys() const;
  std::span<const std::string_view> script_hashes() const { return script_hashes_; }
  std::span<const std::string_view> page_hashes(std::string_view page_key) const;

 private:
  std::span<const AssetRecord> records_;
  std::span<const std::int32_t> slots_;  // hash slot -> record index, -1 for empty
  std::span<const std::string_view> script_hashes_;
  std::span<const PageHashes> pages_;
};

// FNV-1a; the generator uses the same function to place the keys.
constexpr std::uint64_t asset_key_hash(std::string_view key) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : key) { h ^= c; h *= 1099511628211ull; }
  return h;
}

// Decompresses one Brotli stream; none on any decoding failure or trailing garbage.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed);

struct ServedAsset {
  int status = 200;                    // 200, or 500 when not even index.html exists
  std::string key;                     // the record served ("" for the 500)
  std::string content_type;
  std::vector<std::uint8_t> body;
  bool is_html = false;                // the caller adds the policy header to these only
};

// The local page protocol's lookup: one trailing "/" dropped, percent-decoded, then the
// candidates "/p", "/p.html", "/p/index.html", "/index.html".
ServedAsset serve_asset(const AssetTable& table, std::string_view request_path);
std::string_view content_type_for(std::string_view key);

}  // namespace shell
