// Encoded pictures are measured from their headers before they are decoded: a few kilobytes that
// declare more pixels than the bound are refused without the memory for them ever being taken.
// The peak is read in a fresh process of this test program, one picture each.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "facility_app.hpp"
#include "shell/base64.hpp"

using testing_support::FacilityApp;
using Kind = shell::headless::Captured::Kind;
using nlohmann::json;

namespace {

void put16be(std::string& s, std::uint32_t v) {
  s += static_cast<char>(v >> 8);
  s += static_cast<char>(v);
}
void put32be(std::string& s, std::uint32_t v) {
  put16be(s, v >> 16);
  put16be(s, v & 0xFFFF);
}
void put16le(std::string& s, std::uint32_t v) {
  s += static_cast<char>(v);
  s += static_cast<char>(v >> 8);
}
void put32le(std::string& s, std::uint32_t v) {
  put16le(s, v & 0xFFFF);
  put16le(s, v >> 16);
}

void png_chunk(std::string& out, std::string_view type, const std::string& data) {
  put32be(out, static_cast<std::uint32_t>(data.size()));
  const std::string typed = std::string(type) + data;
  out += typed;
  put32be(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

// A valid black 1-bit greyscale PNG: its rows compress to almost nothing.
std::string png_1bit(std::uint32_t width, std::uint32_t height) {
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put32be(ihdr, width);
  put32be(ihdr, height);
  ihdr += std::string("\x01\x00\x00\x00\x00", 5);  // depth 1, greyscale, deflate, no filter set, no interlace
  png_chunk(out, "IHDR", ihdr);
  const std::string raw(std::size_t{(width + 7) / 8 + 1} * height, '\0');  // filter byte 0, black pixels
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                      static_cast<uLong>(raw.size()), 9),
            Z_OK);
  packed.resize(size);
  png_chunk(out, "IDAT", packed);
  png_chunk(out, "IEND", "");
  return out;
}

// A GIF of the given logical screen with `frames` frames of one pixel (two-colour table).
std::string gif(std::uint32_t width, std::uint32_t height, int frames, std::uint32_t frame_side = 1) {
  std::string out = "GIF89a";
  put16le(out, width);
  put16le(out, height);
  out += std::string("\x80\x00\x00", 3);
  out += std::string("\x00\x00\x00\xff\xff\xff", 6);
  for (int i = 0; i < frames; ++i) {
    out += ',';
    put16le(out, 0);
    put16le(out, 0);
    put16le(out, frame_side);
    put16le(out, frame_side);
    out += '\0';
    out += std::string("\x02\x02\x44\x01\x00", 5);  // code size 2: clear, 0, end
  }
  out += ';';
  return out;
}

// An 8-bit BMP whose run-length data is only its end marker.
std::string bmp_rle8(std::uint32_t width, std::uint32_t height) {
  std::string out = "BM";
  const std::uint32_t palette = 256 * 4, data_at = 14 + 40 + palette;
  put32le(out, data_at + 2);
  put32le(out, 0);
  put32le(out, data_at);
  put32le(out, 40);
  put32le(out, width);
  put32le(out, height);
  put16le(out, 1);
  put16le(out, 8);
  put32le(out, 1);  // BI_RLE8
  put32le(out, 2);
  put32le(out, 2835);
  put32le(out, 2835);
  put32le(out, 256);
  put32le(out, 0);
  out += std::string(palette, '\0');
  out += std::string("\x00\x01", 2);
  return out;
}

// The start of a JPEG: its frame header, after an application segment.
std::string jpeg_header(std::uint32_t width, std::uint32_t height) {
  std::string out = "\xff\xd8\xff\xe0";
  put16be(out, 16);
  out += std::string("JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00", 14);
  out += "\xff\xc0";
  put16be(out, 11);
  out += '\x08';
  put16be(out, height);
  put16be(out, width);
  out += std::string("\x01\x01\x11\x00", 4);
  out += "\xff\xd9";
  return out;
}

std::string saved(std::string_view type, int width, int height) {
  GdkPixbuf* pix = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(pix, 0x336699ff);
  gchar* data = nullptr;
  gsize size = 0;
  const bool ok = gdk_pixbuf_save_to_buffer(pix, &data, &size, std::string(type).c_str(), nullptr, nullptr);
  g_object_unref(pix);
  EXPECT_TRUE(ok);
  std::string out(data, size);
  g_free(data);
  return out;
}

struct DecodeCase {
  std::string name;
  std::string bytes;
  std::string answer;  // "WxH" when taken, or a part of the refusal's text
  // Its peak memory read in a process of its own: kept low, or grown by its pixels.
  enum class Peak { unread, low, grown } peak = Peak::unread;
};

std::vector<DecodeCase> decode_cases() {
  return {
      {"a small PNG", png_1bit(64, 48), "64x48"},
      {"a small JPEG", saved("jpeg", 40, 30), "40x30"},
      {"a small GIF", gif(5, 4, 1), "5x4"},
      {"a small BMP", saved("bmp", 7, 3), "7x3"},
      {"the largest PNG the bound takes", png_1bit(4096, 4096), "4096x4096", DecodeCase::Peak::grown},
      {"an 11 KB PNG of 8192 × 8192", png_1bit(8192, 8192), "trop grande : 8192 × 8192", DecodeCase::Peak::low},
      {"a PNG of 12000 × 12000", png_1bit(12000, 12000), "trop grande : 12000 × 12000", DecodeCase::Peak::low},
      {"a PNG of one row too wide", png_1bit(8193, 1), "trop grande"},
      {"a JPEG declaring 10000 × 10000", jpeg_header(10000, 10000), "trop grande : 10000 × 10000", DecodeCase::Peak::low},
      {"a GIF of 8192 × 8192", gif(8192, 8192, 1), "trop grande", DecodeCase::Peak::low},
      // The loader clips frames to the screen and keeps them compressed.
      {"a GIF whose frame goes past a small screen", gif(2, 2, 1, 9000), "2x2", DecodeCase::Peak::low},
      {"a GIF of 300 frames of 512 × 512", gif(512, 512, 300), "512x512", DecodeCase::Peak::low},
      {"a run-length BMP of 8192 × 8192", bmp_rle8(8192, 8192), "trop grande : 8192 × 8192", DecodeCase::Peak::low},
      {"a PNG without its header", std::string("\x89PNG\r\n\x1a\n", 8), "pas pu être lue"},
      {"a picture of a format not read here", saved("tiff", 8, 8), "non pris en charge"},
      {"an SVG", "<svg xmlns='http://www.w3.org/2000/svg' width='60000' height='60000'/>", "non pris en charge"},
  };
}

std::string outcome(FacilityApp& f, const std::string& bytes) {
  auto a = f.call("plugin:image|from_bytes", {{"bytes", shell::base64_encode(bytes)}});
  if (a.kind != Kind::Json) return a.text;
  auto size = f.ok("plugin:image|size", {{"rid", json::parse(a.text)}});
  f.ok("plugin:resources|close", {{"rid", json::parse(a.text)}});
  return std::to_string(size["width"].get<int>()) + "x" + std::to_string(size["height"].get<int>());
}

TEST(ImageDecode, DeclaredSizeDecidesBeforeDecoding) {
  FacilityApp f;
  ASSERT_TRUE(f.app);
  for (const auto& c : decode_cases()) {
    SCOPED_TRACE(c.name);
    const std::string got = outcome(f, c.bytes);
    EXPECT_NE(got.find(c.answer), std::string::npos) << got;
  }
}

long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Run only by the test below, in a process of its own: one picture from the named file, then the
// growth of the peak memory and the answer on one line.
TEST(ImageDecode, DISABLED_OnePictureInAFreshProcess) {
  const char* file = std::getenv("NORVEL_IMAGE_FIXTURE");
  ASSERT_NE(file, nullptr);
  const std::string bytes = testing_support::read_file(file);
  FacilityApp f;
  ASSERT_TRUE(f.app);
  const long before = peak_kib();
  const std::string got = outcome(f, bytes);
  std::printf("peak-growth-kib %ld answer %s\n", peak_kib() - before, got.c_str());
}

TEST(ImageDecode, RefusedPicturesLeaveThePeakMemoryAlone) {
  testing_support::TempDir dir;
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  for (const auto& c : decode_cases()) {
    if (c.peak == DecodeCase::Peak::unread) continue;
    SCOPED_TRACE(c.name);
    const auto fixture = dir.path() / "picture";
    testing_support::write_file(fixture, c.bytes);
    const std::string command = "NORVEL_IMAGE_FIXTURE='" + fixture.string() + "' '" + self.string() +
                                "' --gtest_also_run_disabled_tests --gtest_filter=ImageDecode.DISABLED_OnePictureInAFreshProcess";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string out;
    std::array<char, 4096> buf{};
    while (std::fgets(buf.data(), buf.size(), child)) out += buf.data();
    ASSERT_EQ(pclose(child), 0) << out;
    const auto at = out.find("peak-growth-kib ");
    ASSERT_NE(at, std::string::npos) << out;
    const long growth_mib = std::strtol(out.c_str() + at + 16, nullptr, 10) >> 10;
    EXPECT_NE(out.find(c.answer), std::string::npos) << out;
    if (c.peak == DecodeCase::Peak::grown) {
      // Its 64 MiB of pixels show: the measure sees what a decode costs.
      EXPECT_GE(growth_mib, 60) << out;
    } else {
      EXPECT_LT(growth_mib, 16) << out;
    }
  }
}

}  // namespace
