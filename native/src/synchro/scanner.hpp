// The folder scanner: walks the tracked folders and lists the files that still have to be sent,
// resuming where the previous batch stopped. Reads only listings and metadata, never a file's
// content; knows nothing of the register file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "synchro/register.hpp"

namespace synchro {

inline constexpr unsigned kDeepestLevel = 24;       // the tracked folder is level 0
inline constexpr std::size_t kBatchSize = 30;
inline constexpr std::uint64_t kLargestFile = 8ULL * 1024 * 1024 * 1024;  // 8 GiB, listed

// An entry of `ecartes` is the path of a file above kLargestFile, or the path of a file or folder
// whose name cannot go to the cloud followed by kReasonSeparator and its reason: one below, the
// cloud's own sentence for that name (refused_name_reason), or, for a tracked folder, one of
// those after kFolderReasonStart.
inline constexpr std::string_view kReasonSeparator = " — ";
inline constexpr std::string_view kNotUtf8Reason =
    "son nom n’est pas de l’UTF-8 valide : NorvelCloud ne peut pas le recevoir";
// Written by earlier versions for any of \ : * ? " < > |, and still read.
inline constexpr std::string_view kRefusedNameReason =
    "son nom contient un caractère que NorvelCloud refuse (\\ : * ? \" < > |)";
// A tracked folder whose own name the cloud refuses: "Dossier « nom » : " and the reason.
inline constexpr std::string_view kFolderReasonStart = "Dossier « ";
// A tracked folder that would reach the cloud folder of another one tracked before it.
inline constexpr std::string_view kSameNameReasonStart = "Un autre dossier synchronisé s’appelle « ";
// How many batches in one walk may hand a file that was never marked: one not sent for a passing
// reason (it changed while it was read, the pass stopped) goes again at once, but a file that
// keeps changing, or that the page keeps passing over, must not hold the walk where it is. It
// comes back at the next walk.
inline constexpr unsigned kMostHandings = 3;

// Milliseconds since 1970 from the system clock; 0 before 1970.
std::uint64_t now_ms();

// Names that are never synchronised: hidden or lock files, system litter, partial downloads.
bool is_skipped_name(std::string_view name);

// A name the cloud refuses: it holds one of \ : * ? " < > |.
bool has_refused_character(std::string_view name);

// Why a tracked folder is left out of the walk, or nothing: its own name is one the cloud
// refuses, or it would reach the same cloud folder as one tracked before it in `dossiers`.
std::optional<std::string> tracked_folder_reason(const std::vector<Dossier>& dossiers, std::size_t index);

// A regular file's size and time as the walk lists them, or nothing when it is not one (gone, a
// link, a folder).
std::optional<Empreinte> fingerprint_of(const std::string& path);
// A file's status-change time (ctime) in nanoseconds, read without following a link.
std::optional<std::uint64_t> status_of(const std::string& path);

// The path an entry of `ecartes` is about (the entry without its reason).
std::string_view set_aside_path(std::string_view entry);

// The set-aside list being built, with an index so that each entry is looked up in constant time.
class SetAside {
 public:
  explicit SetAside(std::vector<std::string> entries = {});
  void add(std::string entry);  // once: an entry already there is not added again
  bool remove(const std::string& entry);
  bool empty() const { return entries_.empty(); }
  bool contains(const std::string& entry) const { return index_.contains(entry); }
  const std::vector<std::string>& entries() const { return entries_; }
  // Whether entries were added or removed since the list was made or last taken.
  bool changed() const { return changed_; }
  void mark_taken() { changed_ = false; }

 private:
  std::vector<std::string> entries_;
  std::unordered_set<std::string> index_;
  bool changed_ = false;
};

// Files the cloud refused for themselves, with what they were when refused: each stays out of
// the batches, its entry in the set-aside list, until its size or time changes.
struct Refused {
  Empreinte empreinte;
  std::string entry;  // its entry in the set-aside list
  // Its status-change time (ctime, in nanoseconds) then: a file refused because it could not be
  // read comes back once its mode or owner changed, which leaves its size and time as they were.
  std::uint64_t statut = ~std::uint64_t{0};
};
using RefusedFiles = std::unordered_map<std::string, Refused>;

// A walk over the tracked folders, in the register's order, that stops when a batch is full and
// goes on from there at the next call. Each folder's listing is read whole when the walk enters
// it and kept until the walk leaves it, so no directory stays open between calls (a removable
// drive can still be ejected) and a first pass over N files reads each folder once.
class Walk {
 public:
  Walk();
  ~Walk();
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  // The register generation the walk was begun under; 0 before the first walk and after a walk
  // that ended with nothing to send.
  std::uint64_t generation() const { return generation_; }
  // Starts again from the first folder; the set-aside list is taken from `state`.
  void restart(std::uint64_t generation, const Etat& state);
  void forget() { generation_ = 0; }

  // The next batch: first the files of the previous batch that are still not sent (read again,
  // so a file that changed since is listed with its new size and time, and one that went away
  // is left out), then the walk goes on until kBatchSize files or the end of the last folder.
  // `finished` tells whether the walk has now been through every folder.
  std::vector<AEnvoyer> next_batch(const Etat& state, bool& finished);

  // A file was recorded as sent with this fingerprint: when it is one of the last batch's, the
  // next batch knows it without looking it up again.
  void marked(std::string_view chemin, const Empreinte& empreinte);
  // Whether the last batch handed this path; its status-change time then, when it did.
  std::optional<std::uint64_t> handed_status(std::string_view chemin) const;

  // Beside each file of the last batch, its canonical path (empty when the tracked folder could
  // not be resolved), built without a system call per file.
  const std::vector<std::string>& canonical_paths() const { return canonical_; }

  SetAside& ecartes() { return ecartes_; }
  // Kept across walks; emptied only when the user asks for everything again.
  RefusedFiles& refused() { return refused_; }

  struct Folder;  // the folder being walked, with its path and its stack of listings

 private:
  std::uint64_t generation_ = 0;
  std::size_t folder_index_ = 0;
  std::unique_ptr<Folder> folder_;  // the folder being walked, or none
  std::vector<AEnvoyer> handed_;    // the last batch answered
  std::vector<std::uint64_t> handed_status_;  // beside each, its ctime as the walk read it
  std::vector<std::uint8_t> handed_count_;    // beside each, how many batches of this walk handed it
  // Beside each, whether its last mark carried the fingerprint it was listed with: any other
  // change of the sent files starts the walk again, so the register then holds that very one.
  std::vector<bool> handed_marked_;
  std::size_t next_marked_ = 0;  // where the next mark is looked for first (marks come in order)
  std::vector<std::string> canonical_;
  std::vector<std::string> spare_;  // canonical paths of files done, their buffers kept for the next
  SetAside ecartes_;
  RefusedFiles refused_;
};

// How many files of the tracked folders still have to be sent, by a whole walk of its own that
// leaves any walk under way where it is: those without a matching fingerprint, less the files
// `refused` holds as they are now.
std::uint64_t count_pending(const Etat& state, RefusedFiles refused);

// One walk of one folder, as the register's commands did it before batches resumed: appends to
// `items` the files below `dir` that have no matching fingerprint in `envoyes`, until `items`
// holds kBatchSize entries. Never fails: whatever cannot be read is skipped.
void scan_folder(const std::string& root, const std::string& dir, const std::string& nom,
                 const Envoyes& envoyes, unsigned depth, std::vector<AEnvoyer>& items,
                 std::vector<std::string>& ecartes);

}  // namespace synchro
