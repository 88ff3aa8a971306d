// libFuzzer target: the IMAP response reader (framing, parsing, the readers of particular
// responses) and the BODYSTRUCTURE walk, with small limits. The input is a server's byte stream;
// its first byte chooses how it is cut into reads, and every cut must frame it the same way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "mail/bodystructure.hpp"
#include "mail/imap_parser.hpp"

using namespace norvel::mail;
using namespace norvel::mail::imap;

namespace {

struct Framed {
  std::vector<std::string> frames;
  bool error = false;
};

// Frames the stream, feeding the framer `step` bytes at a time (0: all at once).
Framed frame_all(std::string_view stream, std::size_t step, const Limits& limits) {
  Framed out;
  Framer framer(limits);
  std::size_t start = 0, have = step == 0 ? stream.size() : 0;
  while (start < stream.size()) {
    if (step != 0) have = std::min(stream.size(), have + step);
    const Frame f = framer.scan(stream.substr(start, have - start));
    if (f.state == Frame::State::error) {
      out.error = true;
      return out;
    }
    if (f.state == Frame::State::need_more) {
      if (have == stream.size()) return out;
      continue;
    }
    if (f.length == 0 || f.length > have - start) std::abort();
    out.frames.emplace_back(stream.substr(start, f.length));
    start += f.length;
    framer.reset();
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Limits limits;
  limits.max_line = 512;
  limits.max_response = 4096;
  limits.max_depth = 12;
  limits.max_values = 512;
  const std::size_t step = data[0] % 7;
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

  const Framed whole = frame_all(stream, 0, limits);
  const Framed cut = frame_all(stream, step, limits);
  if (whole.frames != cut.frames || whole.error != cut.error) std::abort();

  for (const std::string& frame : whole.frames) {
    auto parsed = parse_response(frame, limits);
    if (!parsed) continue;
    Response* r = &parsed.value();
    (void)try_read_list(*r);
    (void)try_read_search(*r);
    (void)read_capabilities(*r);
    (void)try_read_namespace(*r);
    if (auto f = try_read_fetch(std::move(*r)); f && f->bodystructure) {
      const BodySummary s = walk_bodystructure(*f->bodystructure);
      if (s.plain && s.plain->html) std::abort();
      if (s.html && !s.html->html) std::abort();
    }
  }
  return 0;
}
