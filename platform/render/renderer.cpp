/*
 * Turns a finished Layout into an RGBA bitmap, PNG bytes or an SVG document. The render functions
 * check the canvas size and make a cairo surface; draw() then scales a context over it and has a
 * Painter walk the node tree, so the painting code works in points for every output. Texts are set
 * with the same setText() that measuring uses, which keeps line breaks as laid out. Results are
 * built in locals and moved to the caller's output at the end, so a failure leaves that output
 * untouched.
 */
#include "platform/render/renderer.h"

#include "platform/render/pango_text_internal.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <cmath>
#include <memory>

namespace mensaro::ui {
namespace {

using foundation::Status;

void setColor(cairo_t* cr, const Color& c) {
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.opacity);
}

// Replaces nothing on the canvas yet: it only adds a path for the caller to clip or fill. The
// radius is held to half the shorter side, so 30 on a 100 by 40 rectangle becomes 20 and the
// corners cannot overlap.
void roundedRectangle(cairo_t* cr, const Rect& r, double radius) {
  radius = std::min({radius, r.width / 2, r.height / 2});
  if (radius <= 0) {
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    return;
  }
  // Without a new sub-path cairo would join an existing current point to the first arc. The
  // straight edges need no calls, since cairo_arc draws a line from the end of the previous arc.
  cairo_new_sub_path(cr);
  cairo_arc(cr, r.maxX() - radius, r.y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, r.maxX() - radius, r.maxY() - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, r.x + radius, r.maxY() - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, r.x + radius, r.y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// The outlined block arrow of "arrowshape.backward" / "arrowshape.forward".
void drawArrow(cairo_t* cr, const Rect& box, bool forward, Font font, const Color& color) {
  // The path is kept smaller than the box to leave room for the stroke. A box 26 wide and 23 high
  // at 20 points gives a 23.4 by 18.4 arrow, with margins of 1.3 and 2.3; the line is 2 wide and
  // reaches 1 beyond the path.
  const double height = box.height * 0.8;
  const double width = std::min(box.width, box.height * 1.25) * 0.9;
  const double left = box.x + (box.width - width) / 2;
  const double cy = box.y + box.height / 2;
  const double neck = width * 0.48;    // where the head meets the shaft
  const double shaft = height * 0.22;  // half the shaft's thickness
  // Points for the backward arrow; the forward one is mirrored.
  const double points[][2] = {{0, 0},         {neck, -height / 2}, {neck, -shaft}, {width, -shaft},
                              {width, shaft}, {neck, shaft},       {neck, height / 2}};
  cairo_save(cr);
  cairo_new_path(cr);
  for (size_t i = 0; i < std::size(points); ++i) {
    const double x = forward ? left + width - points[i][0] : left + points[i][0];
    const double y = cy + points[i][1];
    if (i == 0) cairo_move_to(cr, x, y);
    else cairo_line_to(cr, x, y);
  }
  cairo_close_path(cr);
  // Round joins reach just half the line width past a corner; a mitred join would stick out
  // further at the tip.
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_width(cr, pointSize(font) * 0.1);
  setColor(cr, color);
  cairo_stroke(cr);
  cairo_restore(cr);
}

class Painter {
 public:
  Painter(cairo_t* cr, const AssetCatalog& assets, const RenderOptions& options)
      : cr_(cr), assets_(assets), options_(options), context_(internal::newTextContext()) {
    // Takes over the transformation and target of the cairo context, so the context must already
    // be scaled when the Painter is made.
    pango_cairo_update_context(cr_, context_);
    cairo_font_options_t* fontOptions = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(fontOptions, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(fontOptions, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(fontOptions, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context_, fontOptions);
    cairo_font_options_destroy(fontOptions);
  }
  ~Painter() { g_object_unref(context_); }

  // The clip confines all drawing to the widget's rounded shape; the save and restore around it
  // give the context back unclipped.
  void paint(const Layout& layout) {
    const Size canvas = layout.canvas();
    cairo_save(cr_);
    roundedRectangle(cr_, {0, 0, canvas.width, canvas.height}, options_.cornerRadius);
    cairo_clip(cr_);
    paint(layout.root(), false, canvas);
    cairo_restore(cr_);
  }

 private:
  // Draws the node itself, then its children in their stored order, so later nodes cover earlier
  // ones. The view pointer is dereferenced unchecked and must not be null.
  void paint(const LayoutNode& node, bool inButton, Size canvas) {
    const View& view = *node.view;
    const Rect& f = node.frame;
    if (const auto* fill = view.as<node::Fill>()) {
      setColor(cr_, fill->color);
      cairo_rectangle(cr_, f.x, f.y, f.width, f.height);
      cairo_fill(cr_);
    } else if (const auto* container = view.as<node::ContainerBackground>()) {
      setColor(cr_, container->color);
      // Fills the whole clip, not the node's frame, so the colour reaches the rounded edge.
      cairo_paint(cr_);
    } else if (const auto* text = view.as<node::Text>()) {
      drawText(*text, node, inButton);
    } else if (const auto* image = view.as<node::Image>()) {
      assets_.draw(image->name, cr_, f);
    } else if (const auto* symbol = view.as<node::SymbolImage>()) {
      const Color color = inButton ? accentColor(options_.colorScheme) : primaryColor(options_.colorScheme);
      // A symbol with any other name draws nothing, though its frame still takes up space.
      if (symbol->name == kBackwardArrowSymbol) drawArrow(cr_, f, false, symbol->font, color);
      if (symbol->name == kForwardArrowSymbol) drawArrow(cr_, f, true, symbol->font, color);
    }
    // Once set, the flag passes to all descendants, so texts and symbols at any depth inside a
    // button get the accent colour.
    const bool button = inButton || view.is<node::Button>();
    for (const LayoutNode& child : node.children) paint(child, button, canvas);
  }

  void drawText(const node::Text& text, const LayoutNode& node, bool inButton) {
    // A width of zero would not hide the text: setText() would wrap it into a column of single
    // characters.
    if (text.string.empty() || node.frame.width <= 0) return;
    PangoLayout* layout = pango_layout_new(context_);
    internal::setText(layout, text.string, {text.font, text.bold}, node.frame.width, node.maxLines);
    setColor(cr_, inButton ? accentColor(options_.colorScheme) : primaryColor(options_.colorScheme));
    // Pango takes the current point as the layout's top left corner, not its baseline, so the
    // frame's origin fits as it is.
    cairo_move_to(cr_, node.frame.x, node.frame.y);
    pango_cairo_show_layout(cr_, layout);
    g_object_unref(layout);
  }

  cairo_t* cr_;
  const AssetCatalog& assets_;
  const RenderOptions& options_;
  PangoContext* context_;
};

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;

// Cairo's write callback; the closure is the std::string that collects the output. It may be
// called many times, and the data may hold zero bytes, hence the explicit length.
cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

Status draw(cairo_surface_t* surface, const Layout& layout, const AssetCatalog& assets,
            const RenderOptions& options, double scale) {
  ContextPtr cr(cairo_create(surface));
  cairo_scale(cr.get(), scale, scale);
  Painter(cr.get(), assets, options).paint(layout);
  // Cairo errors stick to the context, even one from creating it, so this single check covers all
  // the drawing calls before it.
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
    return Status::failure(std::string("drawing failed: ") + cairo_status_to_string(cairo_status(cr.get())));
  }
  return Status::success();
}

// Makes a surface of whole pixels, rounding up so that no part of the canvas is lost: 169.5 points
// at scale 3 is 508.5 and becomes 509. The scale rule must stay equal to scaleOf(), or the drawing
// would not match the surface.
Status imageSurface(const Layout& layout, const RenderOptions& options, SurfacePtr& out) {
  const Size canvas = layout.canvas();
  const double scale = options.scale > 0 && options.scale <= 8 ? options.scale : 2;
  const double w = std::ceil(canvas.width * scale), h = std::ceil(canvas.height * scale);
  // Written as a negation so that NaN fails too, and tested before the casts to int.
  if (!(w >= 1 && h >= 1 && w <= 16384 && h <= 16384)) {
    return Status::failure("widget size out of range for an image");
  }
  out.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h)));
  if (cairo_surface_status(out.get()) != CAIRO_STATUS_SUCCESS) {
    return Status::failure("cannot create an image surface");
  }
  return Status::success();
}

// Scales outside the range above 0 up to 8 fall back to 2: 0 and 9 both give 2, while 8 is kept.
double scaleOf(const RenderOptions& options) {
  return options.scale > 0 && options.scale <= 8 ? options.scale : 2;
}

}  // namespace

Color primaryColor(ColorScheme scheme) {
  return scheme == ColorScheme::dark ? Color{1, 1, 1, 1} : Color{0, 0, 0, 1};
}

Color accentColor(ColorScheme scheme) {
  return scheme == ColorScheme::dark ? Color::rgb255(10, 132, 255) : Color::rgb255(0, 122, 255);
}

// Coordinates outside the bitmap give a default Pixel. Rows are stored without padding, four bytes
// a pixel: at width 10, pixel (3, 2) starts at (2 * 10 + 3) * 4 = 92.
Bitmap::Pixel Bitmap::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return {};
  const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

Status renderBitmap(const Layout& layout, const AssetCatalog& assets, const RenderOptions& options,
                    Bitmap& out) {
  SurfacePtr surface;
  if (Status s = imageSurface(layout, options, surface); !s) return s;
  if (Status s = draw(surface.get(), layout, assets, options, scaleOf(options)); !s) return s;
  // Cairo requires a flush before the pixel memory is read directly.
  cairo_surface_flush(surface.get());
  const int width = cairo_image_surface_get_width(surface.get());
  const int height = cairo_image_surface_get_height(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  Bitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    // The stride counts bytes and may exceed four times the width, so rows are found through it.
    // Reading whole 32-bit values keeps the shifts below independent of byte order.
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const uint32_t argb = row[x];
      const int a = static_cast<int>(argb >> 24);
      // Cairo stores colours multiplied by alpha; this divides it out again, rounding to nearest.
      // For c = 64 and a = 128: (64 * 255 + 64) / 128 = 128. Alpha 0 would divide by zero and
      // yields 0.
      auto unpremultiply = [a](uint32_t c) {
        return static_cast<uint8_t>(a == 0 ? 0 : std::min<uint32_t>(255, (c * 255 + a / 2) / static_cast<uint32_t>(a)));
      };
      uint8_t* px = &bitmap.rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
      px[0] = unpremultiply((argb >> 16) & 0xFF);
      px[1] = unpremultiply((argb >> 8) & 0xFF);
      px[2] = unpremultiply(argb & 0xFF);
      px[3] = static_cast<uint8_t>(a);
    }
  }
  out = std::move(bitmap);
  return Status::success();
}

Status renderPng(const Layout& layout, const AssetCatalog& assets, const RenderOptions& options,
                 std::string& png) {
  SurfacePtr surface;
  if (Status s = imageSurface(layout, options, surface); !s) return s;
  if (Status s = draw(surface.get(), layout, assets, options, scaleOf(options)); !s) return s;
  std::string bytes;
  // The surface is handed over as it is, because cairo removes the alpha multiplication itself
  // when writing PNG.
  if (cairo_surface_write_to_png_stream(surface.get(), appendTo, &bytes) != CAIRO_STATUS_SUCCESS) {
    return Status::failure("cannot encode the PNG image");
  }
  png = std::move(bytes);
  return Status::success();
}

// Ignores options.scale and draws at 1, since the output is vectors sized in points.
Status renderSvg(const Layout& layout, const AssetCatalog& assets, const RenderOptions& options,
                 std::string& svg) {
  const Size canvas = layout.canvas();
  if (!(canvas.width > 0 && canvas.height > 0 && canvas.width <= 100000 && canvas.height <= 100000)) {
    return Status::failure("widget size out of range for an image");
  }
  // Must outlive the surface, which writes into it through appendTo until finished, even when an
  // early return destroys it.
  std::string bytes;
  {
    SurfacePtr surface(cairo_svg_surface_create_for_stream(appendTo, &bytes, canvas.width, canvas.height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
      return Status::failure("cannot create an SVG surface");
    }
    cairo_svg_surface_set_document_unit(surface.get(), CAIRO_SVG_UNIT_PT);
    if (Status s = draw(surface.get(), layout, assets, options, 1); !s) return s;
    // Finishing writes out the rest of the document, so it has to come before the status check and
    // before the bytes are used.
    cairo_surface_finish(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
      return Status::failure("cannot write the SVG image");
    }
  }
  svg = std::move(bytes);
  return Status::success();
}

}  // namespace mensaro::ui
