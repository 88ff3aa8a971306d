// The journal of marks kept beside the register: one line per file recorded as sent since the
// register was last written whole, so a mark costs one short append whatever the register's size.
// Text only: it knows nothing of files, locks or the register's own format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "synchro/register.hpp"

namespace synchro {

inline constexpr std::string_view kJournalFileName = "synchro-dossiers.journal";

// Which register text a journal continues: its length and a 64-bit FNV-1a hash of its bytes.
// A journal whose header names another text is stale (its marks are already in the register).
struct TextStamp {
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  bool operator==(const TextStamp&) const = default;
};

TextStamp stamp_of(std::string_view text);

// One mark as it was applied: the fingerprint, the time of the pass and whether the mark
// cleared the last error (it does not while a damage notice waits to be seen).
struct Mark {
  std::string chemin;
  Empreinte empreinte;
  std::uint64_t passage = 0;
  bool efface = true;
  bool operator==(const Mark&) const = default;
};

// First line of a journal, then one line per mark; each ends with "\n".
std::string journal_header(const TextStamp& base);
std::string journal_line(const Mark& mark);
void append_journal_line(std::string& out, const Mark& mark);

struct JournalContent {
  bool continues_base = false;  // the header names the register text given
  std::vector<Mark> marks;      // in the order they were written
  std::size_t whole_bytes = 0;  // length of the header and of the whole lines after it
  std::size_t skipped = 0;      // whole lines that did not read as a mark
};

// Reads a journal against the register text it should continue. A last line without its "\n"
// was cut by a crash before its mark was answered and is left out; any other line that does not
// read as a mark is skipped, the others still count (each mark stands on its own).
JournalContent read_journal(std::string_view text, const TextStamp& base);

void apply_mark(Etat& state, const Mark& mark);
// The same, the path moving into the register's map when it is new there.
void apply_mark(Etat& state, Mark&& mark);

}  // namespace synchro
