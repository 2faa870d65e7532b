// The cost of the widgets' views: building an entry view's tree and its JSON
// (the extension's part of every answer), and the host's part — reading the
// JSON, layout with pango, and the PNG, SVG and text renditions — for the
// day widget (large, with snacks) and the shopping widget (a paged list).
//
//   render_bench [--benchmark_filter=…]

#include "apps/widget_host/widget_renderer.h"
#include "day_widget/mensaro_widget_entry_view.h"
#include "platform/render/asset_catalog.h"
#include "platform/render/renderer.h"
#include "shopping_widget/shopping_list_widget_entry_view.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

using namespace mensaro;

day_widget::SimpleEntry dayEntry() {
  day_widget::SimpleEntry e;
  e.date = e.selectedDay = dispatch::now();
  e.breakfast = "Porridge with apple and cinnamon";
  e.lunch = "Tomato soup - Grilled cheese sandwich";
  e.dinner = "Roasted tomato and red pepper soup with basil and garlic croutons";
  e.snacks0 = {"Coffee"};
  e.snacks1 = {"Banana", "Yoghurt"};
  e.snacks3 = {"Tea", "Biscuits"};
  return e;
}

shopping_widget::SimpleEntry cartEntry() {
  shopping_widget::SimpleEntry e{dispatch::now(), {}};
  for (int i = 0; i < 25; ++i) e.shoppingItems.push_back({"item " + std::to_string(i), "dairy", "1 l", ""});
  return e;
}

widgetkit::WidgetRequest largeRequest() {
  widgetkit::WidgetRequest request;
  request.context.family = widgetkit::WidgetFamily::systemLarge;
  return request;
}

widget_host::Json answerOf(std::optional<widgetkit::Json> view) {
  widget_host::Json answer = widget_host::Json::object();
  answer["view"] = std::move(*view);
  return answer;
}

void BM_DayViewJson(benchmark::State& state) {
  const auto entry = dayEntry();
  const auto request = largeRequest();
  for (auto _ : state) {
    auto json = day_widget::renderedView(entry, request);
    benchmark::DoNotOptimize(json->dump());
  }
}
BENCHMARK(BM_DayViewJson);

void BM_CartViewJson(benchmark::State& state) {
  const auto entry = cartEntry();
  const auto request = largeRequest();
  for (auto _ : state) {
    auto json = shopping_widget::renderedView(entry, request);
    benchmark::DoNotOptimize(json->dump());
  }
}
BENCHMARK(BM_CartViewJson);

// kind 0: layout only, 1: + PNG, 2: + SVG, 3: + text.
template <bool Day>
void BM_HostRender(benchmark::State& state) {
  widget_host::WidgetRenderer renderer(ui::AssetCatalog::inResourceDirectory(MENSARO_RESOURCE_DIR));
  const auto answer = Day ? answerOf(day_widget::renderedView(dayEntry(), largeRequest()))
                          : answerOf(shopping_widget::renderedView(cartEntry(), largeRequest()));
  std::string error, out;
  for (auto _ : state) {
    auto layout = renderer.layout(answer, "large", error);
    using Format = widget_host::WidgetRenderer::ImageFormat;
    if (state.range(0) == 1) renderer.image(*layout, ui::ColorScheme::light, Format::png, out, error);
    if (state.range(0) == 2) renderer.image(*layout, ui::ColorScheme::light, Format::svg, out, error);
    if (state.range(0) == 3) out = widget_host::WidgetRenderer::text(*layout);
    benchmark::DoNotOptimize(out);
  }
  state.SetLabel(state.range(0) == 0 ? "layout" : state.range(0) == 1 ? "layout+png"
                 : state.range(0) == 2 ? "layout+svg" : "layout+text");
}
BENCHMARK(BM_HostRender<true>)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostRender<false>)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// A busy large day: ten snacks in every slot, so the view offers all its
// fitting alternatives and layout tries them in turn.
day_widget::SimpleEntry busyDayEntry() {
  day_widget::SimpleEntry e = dayEntry();
  for (auto* list : {&e.snacks0, &e.snacks1, &e.snacks2, &e.snacks3}) {
    list->clear();
    for (int i = 0; i < 10; ++i) list->push_back("Snack number " + std::to_string(i));
  }
  return e;
}

// Extension view, JSON, host layout and PNG of one large day entry, as one
// answer costs end to end. arg 0: the common day, 1: the busy day, 2: a dinner
// of 5 MB in one word, 3: of 5 MB in words.
void BM_LargeDayAnswerToPng(benchmark::State& state) {
  widget_host::WidgetRenderer renderer(ui::AssetCatalog::inResourceDirectory(MENSARO_RESOURCE_DIR));
  day_widget::SimpleEntry entry = state.range(0) == 1 ? busyDayEntry() : dayEntry();
  if (state.range(0) == 2) entry.dinner = std::string(5 << 20, 'x');
  if (state.range(0) == 3) {
    for (entry.dinner.clear(); entry.dinner.size() < (5 << 20);) entry.dinner += "Spaghetti ";
  }
  std::string error, png;
  for (auto _ : state) {
    const auto answer = answerOf(day_widget::renderedView(entry, largeRequest()));
    auto layout = renderer.layout(answer, "large", error);
    renderer.image(*layout, ui::ColorScheme::light, widget_host::WidgetRenderer::ImageFormat::png,
                   png, error);
    benchmark::DoNotOptimize(png);
  }
  const char* labels[] = {"common day", "busy day", "5 MB dinner, one word", "5 MB dinner, words"};
  state.SetLabel(labels[state.range(0)]);
}
BENCHMARK(BM_LargeDayAnswerToPng)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("MENSARO_RESOURCES", MENSARO_RESOURCE_DIR, 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
