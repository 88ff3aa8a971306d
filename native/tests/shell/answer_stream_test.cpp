// The stream answers are handed to WebKit in: the exact bytes, in order, in pieces that each fit
// one of WebKit's inline messages, read as WebKit reads it (asynchronously, 8 KiB asked at a time).
#include "answer_stream.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "shell/gobject.hpp"

namespace {

using shell::GRef;
using shell::gtk::answer_stream_new;
using shell::gtk::kAnswerReadMax;

// Values stay within 0 to 252, and the i / 251 term shifts the cycle, so a missing, repeated or
// shifted piece changes the compared bytes.
std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>((i * 31 + i / 251) % 253);
  return out;
}

// Drops the local GBytes reference after handing the bytes to the stream.
GRef<GInputStream> stream_over(const std::vector<std::uint8_t>& data) {
  GBytes* bytes = g_bytes_new(data.data(), data.size());
  auto stream = GRef<GInputStream>::adopt(answer_stream_new(bytes));
  g_bytes_unref(bytes);
  return stream;
}

// State shared with the callbacks: the 8 KiB buffer every read fills, the bytes and piece sizes
// received so far, and the loop to stop.
struct AsyncReads {
  std::vector<std::uint8_t> got;
  std::vector<gssize> pieces;
  std::uint8_t buffer[8192];
  GMainLoop* loop;
  bool failed = false;
};

void read_next(GInputStream* stream, AsyncReads& reads);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto& reads = *static_cast<AsyncReads*>(data);
  GError* error = nullptr;
  const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
  // Zero marks the end and a negative count marks an error; either one stops the loop. Otherwise
  // the piece is kept and the next read is started from this callback.
  if (n <= 0) {
    reads.failed = n < 0;
    if (error) g_error_free(error);
    g_main_loop_quit(reads.loop);
    return;
  }
  reads.pieces.push_back(n);
  reads.got.insert(reads.got.end(), reads.buffer, reads.buffer + n);
  read_next(G_INPUT_STREAM(source), reads);
}

void read_next(GInputStream* stream, AsyncReads& reads) {
  g_input_stream_read_async(stream, reads.buffer, sizeof reads.buffer, G_PRIORITY_HIGH_IDLE, nullptr, on_read, &reads);
}

TEST(AnswerStream, GivesTheBytesInOrderInPiecesThatFitAnInlineMessage) {
  // Sizes around the piece limit, around the 8 KiB request, and one answer above 13 MiB. Size 0
  // must give no pieces at all.
  const std::size_t sizes[] = {0, 1, kAnswerReadMax - 1, kAnswerReadMax, kAnswerReadMax + 1, 8191, 8192, 8193,
                               3 * kAnswerReadMax, (std::size_t{13} << 20) + 17};
  // A private thread-default context keeps the async callbacks on the loop run here.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  for (std::size_t size : sizes) {
    const std::vector<std::uint8_t> data = pattern(size);
    auto stream = stream_over(data);
    AsyncReads reads;
    reads.loop = g_main_loop_new(context, FALSE);
    read_next(stream.get(), reads);
    g_main_loop_run(reads.loop);
    g_main_loop_unref(reads.loop);
    EXPECT_FALSE(reads.failed) << size;
    EXPECT_TRUE(reads.got == data) << size;
    // Full pieces until the last: as few messages as the limit allows.
    EXPECT_EQ(reads.pieces.size(), (size + kAnswerReadMax - 1) / kAnswerReadMax) << size;
    // Every piece but the last must be exactly kAnswerReadMax. For example, kAnswerReadMax + 1
    // bytes give one full piece, then one byte.
    for (std::size_t i = 0; i + 1 < reads.pieces.size(); ++i)
      ASSERT_EQ(reads.pieces[i], static_cast<gssize>(kAnswerReadMax)) << size << " piece " << i;
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

TEST(AnswerStream, ReadsWholeWhenAskedToReadAll) {
  // 3 * 8192 + 5 = 24581 bytes. read_all keeps reading to the end into a larger buffer, and n
  // reports the true count.
  const std::vector<std::uint8_t> data = pattern(3 * 8192 + 5);
  auto stream = stream_over(data);
  std::vector<std::uint8_t> got(data.size() + 10);
  gsize n = 0;
  ASSERT_TRUE(g_input_stream_read_all(stream.get(), got.data(), got.size(), &n, nullptr, nullptr));
  got.resize(n);
  EXPECT_TRUE(got == data);
}

}  // namespace
