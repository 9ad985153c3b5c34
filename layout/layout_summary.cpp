/*
 * Turns a placement and the strip laid from it into the lines the layout stage logs, or into the
 * reason that stage fails with. The stage calls placement_failure first and throws on a non-empty
 * text, so placement_summary and then strip_summary describe only a placement that passed. The two
 * summaries count different things: the first sorts models into strip, left out and skipped, the
 * second looks only at strip models within the LED count. Nothing here logs or changes its inputs,
 * and an empty result means there is nothing to say.
 */
#include "fseq2ws2/layout/layout_summary.h"

#include <fmt/format.h>

#include <array>
#include <map>

namespace fseq2ws2 {

namespace {

// A summary names models so the user can find them in xLights; past a dozen names a list no
// longer helps, and a show with hundreds of them must not flood the log.
constexpr std::size_t kNamesShown = 12;

// clang-format off
constexpr char kStripLine[] = "ℹ️ В ленте {} {} из {}";
constexpr char kStripLineOnController[] = "ℹ️ Контроллер «{}»: в ленте {} {} из {}";
constexpr char kLeftOutLine[] = "ℹ️ Не RGB-пиксели, в ленту не входят: {} {} — {}";
// Filled with participle, count, noun, reason and names; participle and noun both follow the
// count, as in "Не размещена 1 модель".
constexpr char kSkippedLine[] = "⚠️ Не {} {} {} ({}): {}";
constexpr char kMoreNames[] = " и ещё {}";
constexpr char kOwnOrderLine[] = "ℹ️ Свой порядок цветов (StringType): {} {} — {}";
constexpr char kWiringLine[] = "ℹ️ Настройки портов из раскладки учтены: {} {} — {}";
constexpr char kWiringOffLine[] = "ℹ️ Настройки портов из раскладки не учтены: {} {}";
constexpr char kPastFileLine[] = "⚠️ {} {} за последним каналом файла ({}): {}: их светодиоды будут чёрными";
constexpr char kNothingPlaced[] = "ни одна модель не размещена: {}";
constexpr char kNothingOnController[] = "на контроллере «{}» нет ни одной модели из RGB-пикселей";
constexpr char kNoStripModels[] = "ни одна модель не состоит из RGB-пикселей";
constexpr char kUnknownController[] = "контроллер «{}» не найден в xlights_networks.xml";
constexpr char kNoNetworks[] = "для выбора контроллера «{}» нужен файл xlights_networks.xml рядом с раскладкой";
// clang-format on

std::string models_word(std::int64_t n) {
  return std::string(plural_form(n, "модель", "модели", "моделей"));
}

// Twelve names are shown in full; fifteen give the first twelve and " и ещё 3".
std::string name_list(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i) {
    if (i != 0) text += ", ";
    text += names[i];
  }
  if (names.size() > kNamesShown) text += fmt::format(kMoreNames, names.size() - kNamesShown);
  return text;
}

// An unplaced quiet model drops out of both the totals and the failure reasons; a quiet one that
// was placed still counts.
bool worth_placing(const PlacedModel& m) { return m.placed() || !m.quiet; }

// Model names under a heading (a kind of node, a reason), headings in the order met.
struct Groups {
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  // Heading to its position in `groups`. Positions stay valid when the vector grows, and the
  // vector keeps the first-met order that the sorted map would lose.
  std::map<std::string, std::size_t> index;
  // Names under all headings together, not the number of headings.
  std::int64_t count = 0;

  void add(const std::string& heading, const std::string& name) {
    // The size before the append is the index the new heading is about to get; a known heading
    // keeps its old index.
    auto [it, fresh] = index.try_emplace(heading, groups.size());
    if (fresh) groups.emplace_back(heading, std::vector<std::string>{});
    groups[it->second].second.push_back(fmt::format("'{}'", name));
    ++count;
  }
};

}  // namespace

// Russian plural by the last two digits: 1 and 21 take `one`, 3 and 24 take `few`, 0, 5, 11, 12
// and 111 take `many`.
std::string_view plural_form(std::int64_t count, std::string_view one, std::string_view few,
                             std::string_view many) {
  // Negated as unsigned, because negating INT64_MIN as a signed value would overflow.
  const std::uint64_t n = count < 0 ? 0 - static_cast<std::uint64_t>(count) : count;
  if (n % 10 == 1 && n % 100 != 11) return one;
  if (n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 12 || n % 100 > 14)) return few;
  return many;
}

std::int64_t strip_model_count(const Placement& placement) {
  std::int64_t n = 0;
  for (const PlacedModel& m : placement.models) n += m.placed() && m.rgb_pixels ? 1 : 0;
  return n;
}

std::vector<std::string> placement_summary(const Placement& placement,
                                           const std::string& controller) {
  // Kinds and reasons in the order they first occur, each with its models.
  Groups left_out, skipped;
  std::int64_t considered = 0;
  for (const PlacedModel& m : placement.models) {
    if (!worth_placing(m)) continue;
    // Equals strip models plus left out plus skipped: 10 on the strip, 2 of another kind and 1
    // skipped read as "10 из 13".
    ++considered;
    if (m.placed() && !m.rgb_pixels) {
      left_out.add(m.kind, m.name);
    } else if (!m.placed()) {
      skipped.add(m.skipped, m.name);
    }
  }
  std::vector<std::string> lines;
  // With no controller chosen and every considered model on the strip there is nothing to report;
  // a chosen controller always gets its line.
  if (left_out.count == 0 && skipped.count == 0 && controller.empty()) return lines;

  const std::int64_t strip = strip_model_count(placement);
  lines.push_back(
      controller.empty()
          ? fmt::format(kStripLine, strip, models_word(strip), considered)
          : fmt::format(kStripLineOnController, controller, strip, models_word(strip), considered));
  if (left_out.count != 0) {
    std::string kinds;
    for (const auto& [kind, names] : left_out.groups) {
      if (!kinds.empty()) kinds += "; ";
      kinds += fmt::format("{}: {}", kind, name_list(names));
    }
    lines.push_back(fmt::format(kLeftOutLine, left_out.count, models_word(left_out.count), kinds));
  }
  // Each reason gets a line of its own, while the left-out kinds above share one.
  for (const auto& [reason, names] : skipped.groups) {
    const auto n = static_cast<std::int64_t>(names.size());
    lines.push_back(fmt::format(kSkippedLine, plural_form(n, "размещена", "размещены", "размещено"),
                                n, models_word(n), reason, name_list(names)));
  }
  return lines;
}

std::vector<std::string> strip_summary(const Placement& placement, const Strip& strip,
                                       std::int64_t num_leds, std::uint64_t channel_count,
                                       bool wiring) {
  std::map<std::string, std::int64_t> orders;
  std::int64_t own_order = 0, wired = 0;
  // Settings in the order a user meets them on the wire.
  std::array<std::pair<const char*, std::int64_t>, 7> settings = {{{"пустые пиксели в начале", 0},
                                                                   {"в конце", 0},
                                                                   {"группы", 0},
                                                                   {"обратный порядок", 0},
                                                                   {"зигзаг", 0},
                                                                   {"яркость", 0},
                                                                   {"гамма", 0}}};
  std::vector<std::string> past;
  for (const StripModel& s : strip.models) {
    // Models lie back to back in strip order, so the first one starting past the end ends the
    // loop. With 100 LEDs a model starting at 99 counts and one at 100 does not.
    if (s.first_led >= num_leds) break;
    const PlacedModel& m = placement.models[s.model];
    if (!m.node_order.empty()) {
      ++own_order;
      ++orders[m.node_order + " Nodes"];
    }
    // The model's own wiring, not `s.wiring`: that one is none with the wiring off, and the line
    // about ignored settings could then never appear.
    const Wiring& w = m.wiring;
    if (w.shapes_strip() || w.changes_values()) {
      ++wired;
      // Must keep the order and length of `settings`, as the loop below pairs them by index. One
      // model may raise several counters, so they can add up to more than `wired`.
      const bool on[] = {w.null_nodes > 0, w.end_null_nodes > 0, w.group_count > 1, w.reverse,
                         w.zig_zag > 0,    w.brightness != 100,  w.gamma != 1.0};
      for (std::size_t k = 0; k < settings.size(); ++k) settings[k].second += on[k] ? 1 : 0;
    }
    // The sign is tested before the cast, which would turn a negative value into a huge one.
    // Channels are 1-based, so a last channel of 300 fits a file of 300 channels and 301 does not.
    if (m.last_channel > 0 && static_cast<std::uint64_t>(m.last_channel) > channel_count) {
      past.push_back(fmt::format("'{}'", m.name));
    }
  }
  std::vector<std::string> lines;
  if (own_order > 0) {
    std::string counts;
    for (const auto& [order, n] : orders) {
      if (!counts.empty()) counts += ", ";
      counts += fmt::format("{}: {}", order, n);
    }
    lines.push_back(fmt::format(kOwnOrderLine, own_order, models_word(own_order), counts));
  }
  if (wired > 0 && wiring) {
    std::string counts;
    for (const auto& [setting, n] : settings) {
      if (n == 0) continue;
      if (!counts.empty()) counts += ", ";
      counts += fmt::format("{}: {}", setting, n);
    }
    lines.push_back(fmt::format(kWiringLine, wired, models_word(wired), counts));
  } else if (wired > 0) {
    lines.push_back(fmt::format(kWiringOffLine, wired, models_word(wired)));
  }
  if (!past.empty()) {
    const auto n = static_cast<std::int64_t>(past.size());
    lines.push_back(fmt::format(kPastFileLine, n, models_word(n), channel_count, name_list(past)));
  }
  return lines;
}

// Empty means the stage may go on. The networks are tested before they are dereferenced, and an
// unknown controller is reported ahead of any model's problem.
std::string placement_failure(const Placement& placement, const std::string& controller) {
  if (!controller.empty()) {
    if (!placement.networks) return fmt::format(kNoNetworks, controller);
    if (placement.networks->find_controller(controller) == nullptr) {
      return fmt::format(kUnknownController, controller);
    }
  }
  // One strip model is enough to go on; the others' reasons then appear only in the summary.
  if (strip_model_count(placement) > 0) return {};
  std::string first_reason;
  bool any = false;
  for (const PlacedModel& m : placement.models) {
    if (!worth_placing(m)) continue;
    any = true;
    if (first_reason.empty() && !m.placed()) first_reason = m.skipped;
  }
  // Comes before the empty-layout case, so a chosen controller without strip models fails even
  // when no model is worth placing.
  if (!controller.empty()) return fmt::format(kNothingOnController, controller);
  if (!any) return {};  // an empty layout keeps its old meaning: every LED black
  return first_reason.empty() ? kNoStripModels : fmt::format(kNothingPlaced, first_reason);
}

}  // namespace fseq2ws2
