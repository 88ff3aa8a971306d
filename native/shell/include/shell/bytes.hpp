// Raw bytes that cross the command channel: allocated without being filled, handed to the web
// view without being copied. The owner of the storage travels with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace shell {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  // `size` bytes whose content is the caller's to write (not zeroed first). Throws
  // std::bad_alloc as a vector would.
  static ByteBuffer uninitialised(std::size_t size);
  // Static storage that outlives every use, lent without copy and never freed.
  static ByteBuffer unowned(const std::uint8_t* data, std::size_t size);
  // Takes the container's storage; nothing is copied.
  ByteBuffer(std::vector<std::uint8_t> bytes);  // NOLINT: implicit on purpose
  explicit ByteBuffer(std::string bytes);
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  // A copy is a new allocation of the same bytes: spell it where it is meant.
  ByteBuffer(const ByteBuffer& other);
  ByteBuffer& operator=(const ByteBuffer& other);
  ~ByteBuffer();

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Keeps the first `size` bytes (no reallocation); a larger size changes nothing.
  void shrink_to(std::size_t size);
  std::vector<std::uint8_t> to_vector() const { return {data_, data_ + size_}; }

  // Gives the storage up: whoever takes it calls `release(owner)` once done with `data`.
  struct Handover {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    void* owner = nullptr;
    void (*release)(void*) = nullptr;
  };
  Handover hand_over() &&;

 private:
  void reset();
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  void* owner_ = nullptr;
  void (*release_)(void*) = nullptr;
};

}  // namespace shell
