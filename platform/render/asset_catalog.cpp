/*
 * Turns asset names into parsed SVG documents, answers their natural size and renders them through
 * cairo. Queries go through one lookup, which checks the name, asks the resolver for a path,
 * parses the file and keeps the outcome, failures included, in a mutable map. Because const calls
 * fill that map, they are not free of side effects.
 */
#include "platform/render/asset_catalog.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <fstream>
#include <memory>
#include <iterator>

namespace mensaro::ui {

namespace {
constexpr std::uintmax_t kMaxAssetBytes = 4 * 1024 * 1024;
}

struct AssetCatalog::Loaded {
  RsvgHandle* svg = nullptr;
  Size size;
  ~Loaded() {
    if (svg) g_object_unref(svg);
  }
};

AssetCatalog::AssetCatalog(Resolver resolver) : resolver_(std::move(resolver)) {}
// Defined here because destroying the map needs the complete Loaded type, which the header only
// declares.
AssetCatalog::~AssetCatalog() = default;
AssetCatalog::AssetCatalog(AssetCatalog&&) noexcept = default;
AssetCatalog& AssetCatalog::operator=(AssetCatalog&&) noexcept = default;

AssetCatalog assetCatalog(const foundation::Bundle& bundle) {
  return AssetCatalog([&bundle](const std::string& name) { return bundle.imagePath(name); });
}

AssetCatalog AssetCatalog::inResourceDirectory(std::filesystem::path resourceDirectory) {
  // The lambda shares ownership, so the bundle lives as long as the catalog's resolver or any copy
  // of it.
  auto bundle = std::make_shared<const foundation::Bundle>(std::move(resourceDirectory));
  return AssetCatalog([bundle](const std::string& name) { return bundle->imagePath(name); });
}

bool AssetCatalog::isValidName(std::string_view name) {
  if (name.empty() || name.size() > 128 || name.front() == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return name.find("..") == std::string_view::npos;
}

const AssetCatalog::Loaded* AssetCatalog::handle(const std::string& name) const {
  if (auto it = loaded_.find(name); it != loaded_.end()) return it->second.get();
  std::unique_ptr<Loaded> loaded;
  std::optional<std::filesystem::path> file;
  if (isValidName(name) && resolver_) file = resolver_(name);
  std::error_code error;
  // On failure file_size returns the largest uintmax_t, so a missing file fails the size test as
  // well.
  if (file && std::filesystem::file_size(*file, error) <= kMaxAssetBytes && !error) {
    std::ifstream in(*file, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    GError* gerror = nullptr;
    RsvgHandle* svg = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(data.data()),
                                                data.size(), &gerror);
    if (gerror) g_error_free(gerror);
    if (svg) {
      loaded = std::make_unique<Loaded>();
      loaded->svg = svg;
      double width = 0, height = 0;
      // A size in percentages has no pixel value; a document with only the viewBox "0 0 24 16"
      // then gets 24 by 16. With no viewBox either, the size stays 0 by 0 and intrinsicSize
      // answers none, although draw can still render it.
      if (!rsvg_handle_get_intrinsic_size_in_pixels(svg, &width, &height)) {
        gboolean hasWidth, hasHeight, hasViewBox;
        RsvgLength w, h;
        RsvgRectangle viewBox;
        rsvg_handle_get_intrinsic_dimensions(svg, &hasWidth, &w, &hasHeight, &h, &hasViewBox, &viewBox);
        if (hasViewBox) {
          width = viewBox.width;
          height = viewBox.height;
        }
      }
      loaded->size = {width, height};
    }
  }
  const Loaded* result = loaded.get();
  // A null entry is stored too, so a failing asset is not read again. The returned pointer stays
  // valid while later entries are added, because the map owns each Loaded through a unique_ptr.
  loaded_.emplace(name, std::move(loaded));
  return result;
}

std::optional<Size> AssetCatalog::intrinsicSize(const std::string& name) const {
  const Loaded* loaded = handle(name);
  if (!loaded || loaded->size.width <= 0 || loaded->size.height <= 0) return std::nullopt;
  return loaded->size;
}

bool AssetCatalog::draw(const std::string& name, cairo_t* cr, const Rect& rect) const {
  const Loaded* loaded = handle(name);
  if (!loaded || rect.width <= 0 || rect.height <= 0) return false;
  RsvgRectangle viewport{rect.x, rect.y, rect.width, rect.height};
  GError* error = nullptr;
  cairo_save(cr);
  const gboolean ok = rsvg_handle_render_document(loaded->svg, cr, &viewport, &error);
  cairo_restore(cr);
  if (error) g_error_free(error);
  return ok;
}

}  // namespace mensaro::ui
