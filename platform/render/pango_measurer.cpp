#include "platform/render/pango_measurer.h"

#include "platform/render/pango_text_internal.h"

#include <cmath>
#include <string>

namespace mensaro::ui {

namespace internal {

PangoContext* newTextContext() {
  PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context, FALSE);
  return context;
}

void setText(PangoLayout* layout, std::string_view text, TextStyle style, double maxWidth,
             int maxLines) {
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, kFontFamily);
  pango_font_description_set_weight(font, style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_absolute_size(font, pointSize(style.font) * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);

  text = shownPart(text);
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  pango_layout_set_text(layout, valid, -1);
  g_free(valid);

  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  if (std::isinf(maxWidth)) {
    pango_layout_set_width(layout, -1);
  } else {
    // A hair of slack so a width measured earlier wraps the same way again.
    pango_layout_set_width(layout, static_cast<int>(std::ceil((std::max(0.0, maxWidth) + 0.01) * PANGO_SCALE)));
  }
  if (maxLines > 0) {
    pango_layout_set_height(layout, -maxLines);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  } else {
    pango_layout_set_height(layout, -1);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
  }
}

}  // namespace internal

struct PangoTextMeasurer::Context {
  PangoContext* context = internal::newTextContext();
  PangoLayout* layout = pango_layout_new(context);
  ~Context() {
    g_object_unref(layout);
    g_object_unref(context);
  }
};

PangoTextMeasurer::PangoTextMeasurer() : context_(std::make_unique<Context>()) {}
PangoTextMeasurer::~PangoTextMeasurer() = default;

TextMetrics PangoTextMeasurer::measure(std::string_view text, TextStyle style, double maxWidth) {
  internal::setText(context_->layout, text, style, maxWidth);
  PangoRectangle logical;
  pango_layout_get_extents(context_->layout, nullptr, &logical);
  const int lines = std::max(1, pango_layout_get_line_count(context_->layout));
  TextMetrics m;
  m.width = static_cast<double>(logical.width) / PANGO_SCALE;
  m.height = static_cast<double>(logical.height) / PANGO_SCALE;
  m.lineCount = lines;
  m.lineHeight = m.height / lines;
  return m;
}

}  // namespace mensaro::ui

// Fontconfig keeps its configuration and font caches for the life of the
// process (pango's default font map holds them), which the leak checker of
// sanitizer builds reports at exit. Every program that sets text links this
// file, so the suppression lives here; weak, so a program may define its own.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
