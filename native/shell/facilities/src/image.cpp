// "plugin:image|…": RGBA images as resources, from pixels or from encoded bytes (gdk-pixbuf).
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>
#include <mutex>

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

Result<Pixels> decode(std::string_view data) {
  auto loader = GRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
  GErrorOwner error;
  const bool written = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(data.data()), data.size(),
                                               error.out()) &&
                       gdk_pixbuf_loader_close(loader.get(), error.out());
  if (!written) {
    GErrorOwner ignored;
    gdk_pixbuf_loader_close(loader.get(), ignored.out());
    return Err{"L’image n’a pas pu être lue."};
  }
  GdkPixbuf* pix = gdk_pixbuf_loader_get_pixbuf(loader.get());
  Pixels img;
  if (pix) {
    auto rgba = GRef<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(pix, FALSE, 0, 0, 0));
    const int w = gdk_pixbuf_get_width(rgba.get()), h = gdk_pixbuf_get_height(rgba.get()),
              stride = gdk_pixbuf_get_rowstride(rgba.get());
    if (w > 0 && h > 0 && static_cast<std::uint32_t>(w) <= kMaxSide && static_cast<std::uint32_t>(h) <= kMaxSide) {
      img.width = static_cast<std::uint32_t>(w);
      img.height = static_cast<std::uint32_t>(h);
      const guchar* px = gdk_pixbuf_read_pixels(rgba.get());
      img.rgba.reserve(img.width * img.height * 4);
      for (int y = 0; y < h; ++y) img.rgba.append(reinterpret_cast<const char*>(px + y * stride), static_cast<std::size_t>(w) * 4);
    }
  }
  if (img.rgba.empty()) return Err{"L’image n’a pas pu être lue."};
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
      SHELL_TRY(auto bytes, bytes_arg(call, "bytes"));
      SHELL_TRY(Pixels pixels, decode(bytes));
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
