// "plugin:image|…": RGBA images as resources, from pixels or from encoded bytes (gdk-pixbuf),
// the encoded ones measured from their headers before they are decoded.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "shell/gobject.hpp"
#include "support.hpp"

namespace shell::facilities {

namespace {

constexpr std::uint32_t kMaxSide = 8192;
// The pixels of all the images the page holds at once. Images are icons handed to native parts;
// a page that makes them without closing them must not take the machine's memory.
constexpr std::uint64_t kMaxHeldBytes = std::uint64_t{128} << 20;

constexpr std::string_view kTooMuchText =
    "Les images ouvertes occupent déjà trop de mémoire : fermez celles qui ne servent plus avant d’en créer d’autres.";

// The bytes taken by the images alive, each giving its share back when its resource is closed.
class Budget {
 public:
  bool take(std::uint64_t n) {
    std::lock_guard lock(m_);
    if (n > kMaxHeldBytes - held_) return false;
    held_ += n;
    return true;
  }
  bool fits(std::uint64_t n) {
    std::lock_guard lock(m_);
    return n <= kMaxHeldBytes - held_;
  }
  void give_back(std::uint64_t n) {
    std::lock_guard lock(m_);
    held_ -= n;
  }

 private:
  std::mutex m_;
  std::uint64_t held_ = 0;
};

struct Pixels {
  std::uint32_t width = 0, height = 0;
  std::string rgba;
};

class Image {
 public:
  Image(Pixels pixels, std::shared_ptr<Budget> budget) : pixels_(std::move(pixels)), budget_(std::move(budget)) {}
  ~Image() { budget_->give_back(pixels_.rgba.size()); }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // The image for these pixels, or the refusal when the images held would pass the bound.
  static Result<std::shared_ptr<Image>> make(Pixels pixels, const std::shared_ptr<Budget>& budget) {
    if (!budget->take(pixels.rgba.size())) return Err{std::string(kTooMuchText)};
    return std::make_shared<Image>(std::move(pixels), budget);
  }

  const Pixels& pixels() const { return pixels_; }

 private:
  Pixels pixels_;
  std::shared_ptr<Budget> budget_;
};

Result<std::string> bytes_arg(const FacilityCall& call, std::string_view key) {
  SHELL_TRY(std::string text, arg<std::string>(call, key));
  auto bytes = base64_decode(text);
  if (!bytes) return Err{invalid_argument_text(call.name, key, "un texte en Base64 attendu")};
  return std::move(bytes).value();
}

// The pixels a picture declares in its headers, read before anything is decoded. Only the
// formats whose headers are read here are taken: a loader allocates what the header says, so a
// few kilobytes declaring a huge size must be refused from the header alone.
struct Declared {
  std::uint32_t width = 0, height = 0;
};

std::uint32_t be16(std::string_view d, std::size_t at) {
  return (std::uint32_t{static_cast<unsigned char>(d[at])} << 8) | static_cast<unsigned char>(d[at + 1]);
}
std::uint32_t le16(std::string_view d, std::size_t at) {
  return (std::uint32_t{static_cast<unsigned char>(d[at + 1])} << 8) | static_cast<unsigned char>(d[at]);
}
std::uint32_t be32(std::string_view d, std::size_t at) { return (be16(d, at) << 16) | be16(d, at + 2); }
std::uint32_t le32(std::string_view d, std::size_t at) { return (le16(d, at + 2) << 16) | le16(d, at); }

std::optional<Declared> png_size(std::string_view d) {
  if (d.size() < 24 || d.substr(12, 4) != "IHDR") return std::nullopt;
  return Declared{be32(d, 16), be32(d, 20)};
}

// The first frame header (SOF0 to SOF15, not DHT, JPG nor DAC) before the scan.
std::optional<Declared> jpeg_size(std::string_view d) {
  std::size_t at = 2;
  while (at + 4 <= d.size()) {
    if (static_cast<unsigned char>(d[at]) != 0xFF) return std::nullopt;
    const auto marker = static_cast<unsigned char>(d[at + 1]);
    if (marker == 0xFF) {
      ++at;  // fill byte
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;
    const std::size_t length = be16(d, at + 2);
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (length < 7 || at + 9 > d.size()) return std::nullopt;
      return Declared{be16(d, at + 7), be16(d, at + 5)};
    }
    if (length < 2) return std::nullopt;
    at += 2 + length;
  }
  return std::nullopt;
}

// The logical screen: the loader clips every frame to it and keeps the frames compressed.
std::optional<Declared> gif_size(std::string_view d) {
  if (d.size() < 13) return std::nullopt;
  return Declared{le16(d, 6), le16(d, 8)};
}

std::optional<Declared> bmp_size(std::string_view d) {
  if (d.size() < 26) return std::nullopt;
  const std::uint32_t header = le32(d, 14);
  if (header == 12) return Declared{le16(d, 18), le16(d, 20)};
  if (header < 40) return std::nullopt;
  const auto height = static_cast<std::int32_t>(le32(d, 22));  // negative: rows top to bottom
  const auto width = static_cast<std::int32_t>(le32(d, 18));
  if (width <= 0 || height == 0 || height == INT32_MIN) return std::nullopt;
  return Declared{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height < 0 ? -height : height)};
}

constexpr std::string_view kUnreadable = "L’image n’a pas pu être lue.";
constexpr std::string_view kFormats = "Format d’image non pris en charge : seuls PNG, JPEG, GIF et BMP sont lus.";

bool begins(std::string_view d, std::string_view magic) {
  return d.size() >= magic.size() && std::memcmp(d.data(), magic.data(), magic.size()) == 0;
}

Result<Declared> declared_size(std::string_view d) {
  std::optional<Declared> size;
  if (begins(d, "\x89PNG\r\n\x1a\n")) size = png_size(d);
  else if (begins(d, "\xff\xd8\xff")) size = jpeg_size(d);
  else if (begins(d, "GIF87a") || begins(d, "GIF89a")) size = gif_size(d);
  else if (begins(d, "BM")) size = bmp_size(d);
  else return Err{std::string(kFormats)};
  if (!size || size->width == 0 || size->height == 0) return Err{std::string(kUnreadable)};
  return *size;
}

// The bytes of RGBA pixels the picture will hold, or the refusal of one larger than the bound.
Result<std::uint64_t> declared_bytes(const Declared& d) {
  const std::uint64_t bytes = std::uint64_t{d.width} * d.height * 4;
  if (d.width > kMaxSide || d.height > kMaxSide || bytes > kMaxHeldBytes)
    return Err{"L’image est trop grande : " + std::to_string(d.width) + " × " + std::to_string(d.height) + " pixels."};
  return bytes;
}

// A second guard in the loader itself: a size other than the header's found by the decoder (a
// second frame header, say) is refused before the loader allocates for it. A requested size of
// zero makes the loaders stop with an error.
struct SizeGuard {
  std::uint64_t allowed = 0;
  bool refused = false;
};

void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* guard = static_cast<SizeGuard*>(data);
  if (width > 0 && height > 0 && std::uint64_t(width) * std::uint64_t(height) * 4 <= guard->allowed) return;
  guard->refused = true;
  gdk_pixbuf_loader_set_size(loader, 0, 0);
}

Result<Pixels> decode(std::string_view data, Budget& budget) {
  SHELL_TRY(Declared declared, declared_size(data));
  SHELL_TRY(const std::uint64_t allowed, declared_bytes(declared));
  if (!budget.fits(allowed)) return Err{std::string(kTooMuchText)};
  auto loader = GRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
  SizeGuard guard{allowed};
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &guard);
  GErrorOwner error;
  const bool written = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(data.data()), data.size(),
                                               error.out()) &&
                       gdk_pixbuf_loader_close(loader.get(), error.out());
  g_signal_handlers_disconnect_by_data(loader.get(), &guard);
  if (!written || guard.refused) {
    GErrorOwner ignored;
    gdk_pixbuf_loader_close(loader.get(), ignored.out());
    return Err{std::string(kUnreadable)};
  }
  GdkPixbuf* pix = gdk_pixbuf_loader_get_pixbuf(loader.get());
  Pixels img;
  if (pix && gdk_pixbuf_get_bits_per_sample(pix) == 8 && gdk_pixbuf_get_colorspace(pix) == GDK_COLORSPACE_RGB) {
    const int w = gdk_pixbuf_get_width(pix), h = gdk_pixbuf_get_height(pix), stride = gdk_pixbuf_get_rowstride(pix),
              channels = gdk_pixbuf_get_n_channels(pix);
    if (w > 0 && h > 0 && std::uint64_t(w) * std::uint64_t(h) * 4 <= allowed && (channels == 3 || channels == 4)) {
      img.width = static_cast<std::uint32_t>(w);
      img.height = static_cast<std::uint32_t>(h);
      const guchar* px = gdk_pixbuf_read_pixels(pix);
      // Straight into the RGBA row, alpha added where the picture has none: no copy of the picture.
      img.rgba.resize(std::size_t{img.width} * img.height * 4);
      char* out = img.rgba.data();
      for (int y = 0; y < h; ++y) {
        const guchar* row = px + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < w; ++x, out += 4) {
          out[0] = static_cast<char>(row[x * channels]);
          out[1] = static_cast<char>(row[x * channels + 1]);
          out[2] = static_cast<char>(row[x * channels + 2]);
          out[3] = static_cast<char>(channels == 4 ? row[x * channels + 3] : 0xFF);
        }
      }
    }
  }
  if (img.rgba.empty()) return Err{std::string(kUnreadable)};
  return img;
}

class ImageFacility final : public TableFacility {
 public:
  ImageFacility() : TableFacility("image") {
    on_sync("new", [this](FacilityCall& call, App&) -> Result<Json> {
      SHELL_TRY(auto rgba, bytes_arg(call, "rgba"));
      SHELL_TRY(std::uint32_t w, arg<std::uint32_t>(call, "width"));
      SHELL_TRY(std::uint32_t h, arg<std::uint32_t>(call, "height"));
      if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide || rgba.size() != std::uint64_t{w} * h * 4)
        return Err{"Les pixels ne correspondent pas à une image de " + std::to_string(w) + " × " + std::to_string(h) + "."};
      SHELL_TRY(auto img, Image::make(Pixels{w, h, std::move(rgba)}, budget_));
      return Json(resources().add(std::move(img)));
    });
    on_sync("from_bytes", [this](FacilityCall& call, App&) -> Result<Json> {
      auto bytes = bytes_arg(call, "bytes");
      if (!bytes) return std::move(bytes).take_error();
      SHELL_TRY(Pixels pixels, decode(*bytes, *budget_));
      SHELL_TRY(auto img, Image::make(std::move(pixels), budget_));
      return Json(resources().add(std::move(img)));
    });
    // Reading any file the page names is what the program's own file access forbids.
    on_sync("from_path", [](FacilityCall&, App&) -> Result<Json> {
      return Err{"La lecture d’une image par son chemin n’est pas autorisée."};
    });
    on("rgba", [](FacilityCall& call, App&) {
      auto img = resource_arg<Image>(call);
      if (!img) return call.reply.error(img.error());
      call.reply.bytes(ByteBuffer((*img)->pixels().rgba));
    });
    on_sync("size", [](FacilityCall& call, App&) -> Result<Json> {
      SHELL_TRY(auto img, resource_arg<Image>(call));
      return Json{{"width", img->pixels().width}, {"height", img->pixels().height}};
    });
  }

 private:
  std::shared_ptr<Budget> budget_ = std::make_shared<Budget>();
};

}  // namespace

std::unique_ptr<Facility> image_facility() { return std::make_unique<ImageFacility>(); }

}  // namespace shell::facilities
