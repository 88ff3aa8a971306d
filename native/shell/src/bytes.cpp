/*
 * ByteBuffer holds a data pointer and a size, plus an owner and a release function that frees that
 * owner. The owner may be a malloc block, a reusable Block, a heap vector or string, or nothing
 * for unowned memory. One process-wide slot under a mutex keeps a single released Block for the
 * next request between 1 and 16 MiB. hand_over passes the four parts to a new holder, which must
 * then call release on the owner itself.
 */
#include "shell/bytes.hpp"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

namespace shell {

namespace {

// One chunk-sized block kept after use. A fresh block of megabytes is a fresh mapping, and the
// first write of each of its pages faults: reading a file in 10 MiB chunks into new storage
// spent nearly as long in those faults as in the copy itself. The next chunk reuses the block.
constexpr std::size_t kKeptMin = std::size_t{1} << 20;
constexpr std::size_t kKeptMax = std::size_t{16} << 20;

// The header and the bytes share one malloc. alignas(16) makes the header a multiple of 16 bytes,
// so the bytes start 16 bytes past it.
struct alignas(16) Block {
  std::size_t capacity;
  // the bytes follow
  std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(this + 1); }
};

std::mutex kept_mutex;
Block* kept = nullptr;

// Only one block is kept: when the slot is already full, the returned block is freed. The free
// happens outside the lock.
void release_block(void* p) {
  auto* block = static_cast<Block*>(p);
  {
    std::lock_guard lock(kept_mutex);
    if (kept == nullptr) {
      kept = block;
      return;
    }
  }
  std::free(block);
}

// A kept block is reused when its capacity is between size and 2*size. With a 10 MiB block kept, a
// 6 MiB request reuses it, while a 4 MiB request mallocs fresh storage because 10 MiB exceeds 8
// MiB. capacity keeps the block's true size across reuses.
Block* take_block(std::size_t size) {
  {
    std::lock_guard lock(kept_mutex);
    // Reused only when it fits without holding much more than asked.
    if (kept != nullptr && kept->capacity >= size && kept->capacity <= 2 * size) return std::exchange(kept, nullptr);
  }
  void* p = std::malloc(sizeof(Block) + size);
  if (p == nullptr) throw std::bad_alloc();
  return new (p) Block{size};
}

void free_malloced(void* p) { std::free(p); }
void delete_vector(void* p) { delete static_cast<std::vector<std::uint8_t>*>(p); }
void delete_string(void* p) { delete static_cast<std::string*>(p); }
void keep(void*) {}
}  // namespace

// Size 0 gives an empty buffer with nothing to release. The contents are left unset, and a failed
// malloc throws std::bad_alloc.
ByteBuffer ByteBuffer::uninitialised(std::size_t size) {
  ByteBuffer b;
  if (size == 0) return b;
  if (size >= kKeptMin && size <= kKeptMax) {
    Block* block = take_block(size);
    b.data_ = block->bytes();
    b.size_ = size;
    b.owner_ = block;
    b.release_ = release_block;
    return b;
  }
  void* p = std::malloc(size);
  if (p == nullptr) throw std::bad_alloc();
  b.data_ = static_cast<std::uint8_t*>(p);
  b.size_ = size;
  b.owner_ = p;
  b.release_ = free_malloced;
  return b;
}

// The release function does nothing, so the caller's memory must outlive this buffer and every
// hand-over of it.
ByteBuffer ByteBuffer::unowned(const std::uint8_t* data, std::size_t size) {
  ByteBuffer b;
  if (size == 0) return b;
  b.data_ = const_cast<std::uint8_t*>(data);
  b.size_ = size;
  b.release_ = keep;
  return b;
}

ByteBuffer::ByteBuffer(std::vector<std::uint8_t> bytes) {
  if (bytes.empty()) return;
  auto* v = new std::vector<std::uint8_t>(std::move(bytes));
  data_ = v->data();
  size_ = v->size();
  owner_ = v;
  release_ = delete_vector;
}

ByteBuffer::ByteBuffer(std::string bytes) {
  if (bytes.empty()) return;
  auto* s = new std::string(std::move(bytes));
  data_ = reinterpret_cast<std::uint8_t*>(s->data());
  size_ = s->size();
  owner_ = s;
  release_ = delete_string;
}

// A copy always gets fresh storage of its own, even when the source is unowned.
ByteBuffer::ByteBuffer(const ByteBuffer& o) : ByteBuffer(uninitialised(o.size_)) {
  if (o.size_ > 0) std::memcpy(data_, o.data_, o.size_);
}

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& o) {
  // Building the copy before moving it in leaves *this unchanged if the allocation throws.
  if (this != &o) *this = ByteBuffer(o);
  return *this;
}

ByteBuffer::ByteBuffer(ByteBuffer&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)),
      size_(std::exchange(o.size_, 0)),
      owner_(std::exchange(o.owner_, nullptr)),
      release_(std::exchange(o.release_, nullptr)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& o) noexcept {
  if (this != &o) {
    reset();
    data_ = std::exchange(o.data_, nullptr);
    size_ = std::exchange(o.size_, 0);
    owner_ = std::exchange(o.owner_, nullptr);
    release_ = std::exchange(o.release_, nullptr);
  }
  return *this;
}

ByteBuffer::~ByteBuffer() { reset(); }

void ByteBuffer::reset() {
  if (release_ != nullptr) release_(owner_);
  data_ = nullptr;
  size_ = 0;
  owner_ = nullptr;
  release_ = nullptr;
}

// Only the visible size shrinks, and the storage is kept until release. A size at or above the
// current one does nothing.
void ByteBuffer::shrink_to(std::size_t size) {
  if (size < size_) size_ = size;
}

// Only an rvalue can hand over. Afterwards the buffer is empty, and its destructor frees nothing.
ByteBuffer::Handover ByteBuffer::hand_over() && {
  Handover h{data_, size_, owner_, release_};
  data_ = nullptr;
  size_ = 0;
  owner_ = nullptr;
  release_ = nullptr;
  return h;
}

}  // namespace shell
