// Any bytes in: the register reader answers a state or an error, never crashes, and a state it
// reads writes back to a text that reads as the same state. The same bytes read as a journal
// (after a header naming the register text "{}", and alone) give marks that write back as read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "synchro/journal.hpp"
#include "synchro/register.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  synchro::ReadLimits limits;
  limits.max_depth = 8;
  if (auto state = synchro::parse_state(text, limits); state.ok()) {
    const std::string written = synchro::write_state(*state);
    auto again = synchro::parse_state(written, limits);
    if (!again.ok() || !(*again == *state)) std::abort();
  }

  const synchro::TextStamp base = synchro::stamp_of("{}");
  (void)synchro::read_journal(text, base);
  const std::string journal = synchro::journal_header(base) + std::string(text);
  const synchro::JournalContent content = synchro::read_journal(journal, base);
  if (!content.continues_base || content.whole_bytes > journal.size()) std::abort();
  std::string rewritten = synchro::journal_header(base);
  for (const synchro::Mark& m : content.marks) rewritten += synchro::journal_line(m);
  const synchro::JournalContent reread = synchro::read_journal(rewritten, base);
  if (reread.marks != content.marks || reread.skipped != 0) std::abort();
  return 0;
}
