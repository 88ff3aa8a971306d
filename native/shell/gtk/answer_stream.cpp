#include "answer_stream.hpp"

#include <algorithm>

namespace shell::gtk {

namespace {

struct AnswerStream {
  GMemoryInputStream parent;
};

struct AnswerStreamClass {
  GMemoryInputStreamClass parent_class;
};

G_DEFINE_TYPE(AnswerStream, answer_stream, G_TYPE_MEMORY_INPUT_STREAM)

// Every read goes through here: the synchronous one, and the asynchronous one WebKit asks for,
// which the memory stream runs as a non-blocking read of this same function.
gssize read_piece(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  return G_INPUT_STREAM_CLASS(answer_stream_parent_class)
      ->read_fn(stream, buffer, std::min(count, kAnswerReadMax), cancellable, error);
}

void answer_stream_class_init(AnswerStreamClass* klass) { G_INPUT_STREAM_CLASS(klass)->read_fn = read_piece; }

void answer_stream_init(AnswerStream*) {}

}  // namespace

GInputStream* answer_stream_new(GBytes* bytes) {
  GInputStream* stream = G_INPUT_STREAM(g_object_new(answer_stream_get_type(), nullptr));
  g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), bytes);
  return stream;
}

}  // namespace shell::gtk
