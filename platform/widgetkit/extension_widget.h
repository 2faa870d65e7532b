#pragma once
// One widget of an extension as the serve loop sees it: its configuration and
// its provider's three answers, already turned into JSON.
//
// makeExtensionWidget() adapts a typed provider (placeholder(context),
// getSnapshot(context, completion), getTimeline(context, completion)) and the
// entry's JSON form into this shape. The optional entry view adds a "view"
// member beside each entry (the rendered view tree for the family and colour
// scheme of the request); without one, entries carry no view.
//
// The provider is copied into the functions; providers are value types
// without state of their own, so copies are free to run on any thread. The
// completions may be called on any thread.

#include "platform/foundation/calendar.h"
#include "platform/widgetkit/timeline.h"
#include "platform/widgetkit/widget_configuration.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace mensaro::widgetkit {

using Json = nlohmann::ordered_json;

// What the host asks for: the provider's context, and the colour scheme the
// entry's view is rendered in ("light" or "dark").
struct WidgetRequest {
  TimelineProviderContext context;
  std::string colorScheme = "light";
};

struct ExtensionWidget {
  using Reply = std::function<void(Json)>;
  WidgetConfiguration configuration;
  // {"entry":{…}} plus "view" when the widget renders one.
  std::function<Json(const WidgetRequest&)> placeholder;
  std::function<void(const WidgetRequest&, Reply)> snapshot;
  // {"entries":[{"entry":{…}}…],"policy":…}
  std::function<void(const WidgetRequest&, Reply)> timeline;
  // The last timeline answered for the request's family, its entries
  // presented again in the request's colour scheme, as a host redraws the
  // entries it holds when the scheme changes (the provider is not asked, so
  // a selected day or page survives). None before the first timeline.
  std::function<std::optional<Json>(const WidgetRequest&)> present;
};

// "atEnd", "never" or {"after":"<RFC 3339 time>"}.
Json policyJson(const TimelineReloadPolicy& policy);

template <typename Entry>
using EntryJson = std::function<Json(const Entry&)>;
template <typename Entry>
using EntryView = std::function<std::optional<Json>(const Entry&, const WidgetRequest&)>;

template <typename Entry>
Json entryItem(const Entry& entry, const WidgetRequest& request, const EntryJson<Entry>& toJson,
               const EntryView<Entry>& view) {
  Json item = Json::object();
  item["entry"] = toJson(entry);
  if (view) {
    if (auto rendered = view(entry, request)) item["view"] = std::move(*rendered);
  }
  return item;
}

// The last timeline of each family, kept for ExtensionWidget::present.
template <typename Entry>
struct LastTimelines {
  std::mutex mutex;
  std::map<WidgetFamily, Timeline<Entry>> byFamily;
};

template <typename Entry>
Json timelineJson(const Timeline<Entry>& timeline, const WidgetRequest& request,
                  const EntryJson<Entry>& toJson, const EntryView<Entry>& view) {
  Json entries = Json::array();
  for (const auto& entry : timeline.entries) {
    entries.push_back(entryItem<Entry>(entry, request, toJson, view));
  }
  Json out = Json::object();
  out["entries"] = std::move(entries);
  out["policy"] = policyJson(timeline.policy);
  return out;
}

template <typename Provider, typename Entry>
ExtensionWidget makeExtensionWidget(WidgetConfiguration configuration, Provider provider,
                                    EntryJson<Entry> toJson, EntryView<Entry> view = {}) {
  ExtensionWidget widget;
  widget.configuration = std::move(configuration);
  widget.placeholder = [provider, toJson, view](const WidgetRequest& request) {
    return entryItem<Entry>(provider.placeholder(request.context), request, toJson, view);
  };
  widget.snapshot = [provider, toJson, view](const WidgetRequest& request,
                                             ExtensionWidget::Reply reply) {
    provider.getSnapshot(request.context, [request, toJson, view, reply](Entry entry) {
      reply(entryItem<Entry>(entry, request, toJson, view));
    });
  };
  auto last = std::make_shared<LastTimelines<Entry>>();
  widget.timeline = [provider, toJson, view, last](const WidgetRequest& request,
                                                   ExtensionWidget::Reply reply) {
    provider.getTimeline(request.context, [request, toJson, view, reply,
                                           last](Timeline<Entry> timeline) {
      {
        std::lock_guard lock(last->mutex);
        last->byFamily.insert_or_assign(request.context.family, timeline);
      }
      reply(timelineJson<Entry>(timeline, request, toJson, view));
    });
  };
  widget.present = [toJson, view, last](const WidgetRequest& request) -> std::optional<Json> {
    std::optional<Timeline<Entry>> timeline;
    {
      std::lock_guard lock(last->mutex);
      const auto it = last->byFamily.find(request.context.family);
      if (it == last->byFamily.end()) return std::nullopt;
      timeline = it->second;
    }
    return timelineJson<Entry>(*timeline, request, toJson, view);
  };
  return widget;
}

}  // namespace mensaro::widgetkit
