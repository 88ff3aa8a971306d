// The stream an answer is handed to WebKit in. WebKit reads a scheme's answer 8 KiB at a time and
// sends each read to the web process as one message; a message of more than 4 KiB goes through a
// shared memory block made, mapped and unmapped for it, which cost both processes about a
// millisecond a read on a loaded machine: a 13 MB answer held the page's thread over a second.
// Reads of this stream stop short of that limit, so every piece travels in the socket itself.
#pragma once

#include <gio/gio.h>

namespace shell::gtk {

// The most one read gives: WebKit's inline message limit (4,096 bytes) less room for the
// message's own header, which takes under a hundred bytes today.
inline constexpr gsize kAnswerReadMax = 3840;

// A memory input stream over `bytes` (a new reference is taken) whose reads give at most
// kAnswerReadMax bytes. Full transfer.
GInputStream* answer_stream_new(GBytes* bytes);

}  // namespace shell::gtk
