#pragma once
// The image assets views name ("breakfast", "lunch_dark", …): SVG files found
// through a resolver (normally the bundle, see assetCatalog(bundle) below), loaded with
// librsvg on first use and kept for the catalog's lifetime. It answers the
// natural size of an image for layout and draws it, scaled to a rectangle,
// for the renderers. An asset that cannot be found or read draws nothing.
//
// Names come from view trees an extension sends, so only plain names are
// looked up (letters, digits, "_", "-", ".", not starting with "." — never a
// path). Single-threaded: one catalog per rendering thread.

#include "platform/foundation/bundle.h"
#include "platform/render/measure.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

extern "C" {
typedef struct _cairo cairo_t;
}

namespace mensaro::ui {

class AssetCatalog : public ImageSizer {
 public:
  using Resolver = std::function<std::optional<std::filesystem::path>(const std::string& name)>;

  explicit AssetCatalog(Resolver resolver);
  // The assets of a bundle over `resourceDirectory` (tests, tools); see also
  // assetCatalog(bundle) below.
  static AssetCatalog inResourceDirectory(std::filesystem::path resourceDirectory);
  ~AssetCatalog() override;
  AssetCatalog(AssetCatalog&&) noexcept;
  AssetCatalog& operator=(AssetCatalog&&) noexcept;

  static bool isValidName(std::string_view name);

  std::optional<Size> intrinsicSize(const std::string& name) const override;
  bool contains(const std::string& name) const { return handle(name) != nullptr; }
  // Draws the image stretched to `rect` (user space of `cr`); false when the
  // asset cannot be loaded, and nothing is drawn.
  bool draw(const std::string& name, cairo_t* cr, const Rect& rect) const;

 private:
  struct Loaded;
  const Loaded* handle(const std::string& name) const;

  Resolver resolver_;
  mutable std::map<std::string, std::unique_ptr<Loaded>> loaded_;  // null: could not load
};

// The image assets of `bundle`, which must outlive the catalog
// (Bundle::main() always does).
AssetCatalog assetCatalog(const foundation::Bundle& bundle);

}  // namespace mensaro::ui
