// "plugin:image|…": RGBA images as resources, from pixels or from encoded bytes (gdk-pixbuf).
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "shell/gobject.hpp"
#include "support.hpp"

namespace shell::facilities {

namespace {

constexpr std::uint32_t kMaxSide = 8192;

struct Image {
  std::uint32_t width = 0, height = 0;
  std::string rgba;
};

Result<std::string> bytes_arg(const FacilityCall& call, std::string_view key) {
  SHELL_TRY(std::string text, arg<std::string>(call, key));
  auto bytes = base64_decode(text);
  if (!bytes) return Err{invalid_argument_text(call.name, key, "un texte en Base64 attendu")};
  return std::move(bytes).value();
}

Result<Image> decode(std::string_view data) {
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
  Image img;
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
    on_sync("new", [](FacilityCall& call, App&) -> Result<Json> {
      SHELL_TRY(auto rgba, bytes_arg(call, "rgba"));
      SHELL_TRY(std::uint32_t w, arg<std::uint32_t>(call, "width"));
      SHELL_TRY(std::uint32_t h, arg<std::uint32_t>(call, "height"));
      if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide || rgba.size() != std::uint64_t{w} * h * 4)
        return Err{"Les pixels ne correspondent pas à une image de " + std::to_string(w) + " × " + std::to_string(h) + "."};
      return Json(resources().add(std::make_shared<Image>(Image{w, h, std::move(rgba)})));
    });
    on_sync("from_bytes", [](FacilityCall& call, App&) -> Result<Json> {
      SHELL_TRY(auto bytes, bytes_arg(call, "bytes"));
      SHELL_TRY(Image img, decode(bytes));
      return Json(resources().add(std::make_shared<Image>(std::move(img))));
    });
    // Reading any file the page names is what the program's own file access forbids.
    on_sync("from_path", [](FacilityCall&, App&) -> Result<Json> {
      return Err{"La lecture d’une image par son chemin n’est pas autorisée."};
    });
    on("rgba", [](FacilityCall& call, App&) {
      auto img = resource_arg<Image>(call);
      if (!img) return call.reply.error(img.error());
      call.reply.bytes(ByteBuffer((*img)->rgba));
    });
    on_sync("size", [](FacilityCall& call, App&) -> Result<Json> {
      SHELL_TRY(auto img, resource_arg<Image>(call));
      return Json{{"width", img->width}, {"height", img->height}};
    });
  }
};

}  // namespace

std::unique_ptr<Facility> image_facility() { return std::make_unique<ImageFacility>(); }

}  // namespace shell::facilities
