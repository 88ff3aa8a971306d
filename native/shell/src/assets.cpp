// Lookup and decompression of the embedded front-end, and the page protocol's serving order.
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <array>
#include <memory>

#include "percent.hpp"

namespace shell {

// Open-addressing table with linear probing, where slots hold indices into records_ and a negative
// slot ends the search. With 8 slots and a hash of 13, probing starts at slot 5, then 6, 7, 0 and
// so on. At most n slots are probed, so a table with no empty slot still stops. A slot index past
// records_ is skipped rather than read.
const AssetRecord* AssetTable::record(std::string_view key) const {
  if (slots_.empty()) return nullptr;
  const std::size_t n = slots_.size();
  std::size_t i = static_cast<std::size_t>(asset_key_hash(key) % n);
  for (std::size_t probes = 0; probes < n; ++probes, i = (i + 1) % n) {
    const std::int32_t idx = slots_[i];
    if (idx < 0) return nullptr;
    const auto u = static_cast<std::size_t>(idx);
    if (u < records_.size() && records_[u].key == key) return &records_[u];
  }
  return nullptr;
}

// Records are stored brotli-compressed and decompressed on every lookup. nullopt stands both for
// an unknown key and for a record that fails to decompress.
std::optional<std::vector<std::uint8_t>> AssetTable::find_asset(std::string_view key) const {
  const AssetRecord* r = record(key);
  if (!r) return std::nullopt;
  return brotli_decompress(r->data);
}

std::vector<std::string_view> AssetTable::keys() const {
  std::vector<std::string_view> out;
  out.reserve(records_.size());
  for (const auto& r : records_) out.push_back(r.key);
  return out;
}

// An unknown page key gives an empty span.
std::span<const std::string_view> AssetTable::page_hashes(std::string_view page_key) const {
  for (const auto& p : pages_)
    if (p.key == page_key) return p.hashes;
  return {};
}

// Input is fed in slices of up to 4096 bytes, and output is drained 4096 bytes at a time while the
// decoder asks for more room. Only a success that has used every input byte returns data. Empty
// input makes the decoder ask for more input with pos already at the end, which gives nullopt.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed) {
  struct Free {
    void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
  };
  std::unique_ptr<BrotliDecoderState, Free> state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;

  constexpr std::size_t kWindow = 4096;
  std::vector<std::uint8_t> out;
  out.reserve(compressed.size());
  std::array<std::uint8_t, kWindow> chunk{};
  std::size_t pos = 0;
  for (;;) {
    const std::size_t in_len = std::min(kWindow, compressed.size() - pos);
    std::size_t avail_in = in_len;
    const std::uint8_t* next_in = compressed.data() + pos;
    BrotliDecoderResult res;
    do {
      std::size_t avail_out = chunk.size();
      std::uint8_t* next_out = chunk.data();
      res = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
      out.insert(out.end(), chunk.data(), next_out);
    } while (res == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    // in_len - avail_in is what the decoder consumed from this slice. Any bytes it left are fed
    // again in the next slice.
    pos += in_len - avail_in;
    if (res == BROTLI_DECODER_RESULT_SUCCESS) {
      if (pos != compressed.size()) return std::nullopt;  // bytes after the stream: corrupt record
      return out;
    }
    if (res == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    // NEEDS_MORE_INPUT
    if (pos >= compressed.size()) return std::nullopt;  // truncated stream
  }
}

namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

// Extensions are matched by case-sensitive suffix, and a key with no listed extension is served as
// application/octet-stream.
std::string_view content_type_for(std::string_view key) {
  struct Kind {
    std::string_view ext, type;
  };
  static constexpr std::array<Kind, 16> kinds{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".map", "application/json"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".wasm", "application/wasm"},
  }};
  for (const auto& k : kinds)
    if (ends_with(key, k.ext)) return k.type;
  return "application/octet-stream";
}

// One trailing slash is dropped, escapes are decoded with malformed ones kept, an empty path
// becomes index.html and a leading slash is stripped. "/docs/" is tried as "/docs", "/docs.html",
// "/docs/index.html" and finally "/index.html". Any unknown path therefore gets the root page.
// Only when even that is absent is status 500 returned, with an empty body.
ServedAsset serve_asset(const AssetTable& table, std::string_view request_path) {
  std::string_view p = request_path;
  if (!p.empty() && p.back() == '/') p.remove_suffix(1);
  std::string path = detail::percent_decode(p, detail::Malformed::Keep).value_or(std::string());  // Keep never fails
  if (path.empty()) path = "index.html";
  else if (path.front() == '/') path.erase(0, 1);

  const std::array<std::string, 4> candidates{"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                              std::string("/index.html")};
  for (const auto& key : candidates) {
    if (auto bytes = table.find_asset(key)) {
      ServedAsset a;
      a.key = key;
      a.content_type = std::string(content_type_for(key));
      a.body = std::move(*bytes);
      a.is_html = ends_with(key, ".html");
      return a;
    }
  }
  ServedAsset missing;
  missing.status = 500;
  return missing;
}

}  // namespace shell
