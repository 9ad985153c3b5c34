/*
 * Turns the start channel texts of a layout's models into absolute channel intervals, or into a
 * reason why a model is skipped. Placer first works out the node layouts in parallel, then places
 * the models one by one, referenced models first, because resolve reads the finished result of the
 * model it counts from. For one model, control runs from place to finish, which resolves the
 * model's start, then the string starts, and then lays the intervals. Results keep the index their
 * model has in the file. The Placement methods near the end sort or filter these finished results.
 */
#include "fseq2ws2/layout/placement.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string_view>

#include "channel_math.h"
#include "fseq2ws2/base/error.h"
#include "fseq2ws2/base/system.h"
#include "fseq2ws2/base/whole_number.h"
#include "fseq2ws2/base/worker_pool.h"
#include "model_nodes.h"
#include "start_channel.h"

namespace fseq2ws2 {

namespace {

// Far more channel intervals than the largest shows have (a model of many strings with their own
// start channels has one a string); past it models are not placed, so a hostile file cannot
// fill memory with them.
constexpr std::int64_t kMaxIntervals = 1 << 20;

// A model whose controller is set to this in xLights has no wiring, so nothing can chain on it.
constexpr char kNoController[] = "No Controller";

// clang-format off
constexpr char kNoNetworks[] = "рядом с раскладкой нет файла xlights_networks.xml";
constexpr char kUnknownController[] = "контроллер «{}» не найден в xlights_networks.xml";
constexpr char kPlayerOnly[] = "контроллер «{}» — только для плеера, каналов моделей у него нет";
constexpr char kUnknownUniverse[] = "вселенная {} не найдена в xlights_networks.xml";
constexpr char kUnknownIpUniverse[] = "вселенная {} по адресу {} не найдена в xlights_networks.xml";
constexpr char kUnknownOutput[] = "выход {} не найден в xlights_networks.xml";
constexpr char kUnknownModel[] = "модель «{}», от которой отсчитывается начальный канал, не найдена";
constexpr char kUnplacedModel[] = "модель «{}», от которой отсчитывается начальный канал, не размещена";
constexpr char kNotWired[] = "модель «{}», за которой идёт эта, не подключена к контроллеру";
// Also serves as a marker: resolve compares a skipped model's reason with this text to pass the
// cycle on.
constexpr char kCycle[] = "начальные каналы моделей ссылаются друг на друга по кругу";
constexpr char kBelowOne[] = "начальный канал {} меньше 1";
constexpr char kNoNodes[] = "нет узлов";
constexpr char kNoChannels[] = "не занимает каналов";
constexpr char kOtherController[] = "на другом контроллере";
constexpr char kDuplicateName[] = "повтор имени";
constexpr char kTooManyIntervals[] = "в раскладке больше {} отрезков каналов — столько не бывает у реальных шоу";
// clang-format on

struct Resolved {
  // Meaningful only while `problem` is empty; it is then at least 1.
  std::int64_t channel = 0;
  std::string controller;  // the controller the form names, when it names one
  std::string problem;
  bool quiet = false;
};

class Placer {
 public:
  // The placer keeps references to `file` and `networks_problem` and the `networks` pointer, so
  // what they refer to must live until run has returned.
  Placer(const LayoutFile& file, const Networks* networks, const std::string& networks_problem)
      : file_(file), networks_(networks), networks_problem_(networks_problem) {
    const std::size_t n = file.models.size();
    result_.models.resize(n);
    state_.assign(n, State::fresh);
    // xLights trims model names as it loads them; references name the trimmed form. It keeps
    // one model of a name, the first: a later one of the same name is not placed.
    duplicate_.assign(n, false);
    // try_emplace leaves an existing entry alone, so by_name_ points at the first model of a name
    // and later ones are flagged here.
    for (std::size_t i = 0; i < n; ++i)
      duplicate_[i] = !by_name_.try_emplace(std::string(trim(file.models[i].name)), i).second;
    // Node counts depend on each model alone, and the grids of big custom props make them the
    // costly part of placing a large show: work them out on every core.
    nodes_.resize(n);
    constexpr std::size_t kModelsPerChunk = 64;
    // Rounded up: 130 models give 3 chunks, 0..63, 64..127 and 128..129. Each chunk writes its own
    // elements of nodes_, which is sized beforehand, so the writes need no lock.
    const std::size_t chunks = (n + kModelsPerChunk - 1) / kModelsPerChunk;
    WorkerPool pool(worker_count(chunks, 2));
    pool.run(chunks, pool.size(), [&](std::size_t chunk) {
      const std::size_t end = std::min(n, (chunk + 1) * kModelsPerChunk);
      for (std::size_t i = chunk * kModelsPerChunk; i < end; ++i)
        nodes_[i] = model_nodes(file.models[i]);
    });
  }

  // Moves the result out, so a placer can run only once.
  Placement run() {
    for (const std::size_t i : dependency_order()) place(i);
    result_.networks_problem = networks_ == nullptr ? networks_problem_ : std::string();
    return std::move(result_);
  }

 private:
  // A model is busy while its own start channels are resolved, so a reference to itself does not
  // find it done. Skipped models end as done too.
  enum class State { fresh, busy, done };

  // The models that model i counts its start channels from.
  std::vector<std::size_t> references(std::size_t i) const {
    std::vector<std::size_t> out;
    auto add = [&](std::string_view text) {
      const auto form = parse_start_channel(text);
      if (!form || (form->kind != StartChannelForm::Kind::after_model &&
                    form->kind != StartChannelForm::Kind::from_model_start)) {
        return;
      }
      // A name that no model has is passed over here; resolve reports it when the model is placed.
      if (const auto it = by_name_.find(form->name); it != by_name_.end())
        out.push_back(it->second);
    };
    const LayoutElement& e = file_.models[i].element;
    if (const std::string* start = e.attribute("StartChannel")) add(*start);
    const std::string* advanced = e.attribute("Advanced");
    if (advanced != nullptr && *advanced == "1") {
      for (const auto& [key, value] : e.attributes) {
        // Only digits may follow the prefix: "String12" holds a start channel, "StringType" does
        // not.
        if (key.size() > 6 && key.compare(0, 6, "String") == 0 &&
            key.find_first_not_of("0123456789", 6) == std::string::npos) {
          add(value);
        }
      }
    }
    return out;
  }

  // Every model after the models it refers to, found without recursion: a file may chain
  // thousands of models one after another, deeper than a call stack should go.
  std::vector<std::size_t> dependency_order() const {
    const std::size_t n = file_.models.size();
    enum class Mark : std::uint8_t { none, open, closed };
    std::vector<Mark> mark(n, Mark::none);
    std::vector<std::size_t> order;
    order.reserve(n);
    struct Frame {
      std::size_t model;
      std::vector<std::size_t> refs;
      std::size_t next = 0;
    };
    std::vector<Frame> stack;
    for (std::size_t root = 0; root < n; ++root) {
      if (mark[root] != Mark::none) continue;
      mark[root] = Mark::open;
      stack.push_back({root, references(root)});
      while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.refs.size()) {
          // The index is copied out first because the push_back below may move the frames and
          // leave `top` dangling; the loop then takes a new reference.
          const std::size_t ref = top.refs[top.next++];
          if (mark[ref] == Mark::none) {
            mark[ref] = Mark::open;
            stack.push_back({ref, references(ref)});
          }
          continue;  // an open reference closes a cycle: placing tells it
        }
        // The references are done with, so the model goes after them: when 0 counts from 1 and 1
        // from 2, the order is 2, 1, 0.
        mark[top.model] = Mark::closed;
        order.push_back(top.model);
        stack.pop_back();
      }
    }
    return order;
  }

  const std::string* attribute(std::size_t i, std::string_view key) const {
    return file_.models[i].element.attribute(key);
  }

  // Network lookups that fail for want of the file say so rather than blaming the form.
  const Networks* need_networks(Resolved& r) const {
    if (networks_ == nullptr)
      r.problem = networks_problem_.empty() ? kNoNetworks : networks_problem_;
    return networks_;
  }

  // Callers must look at `problem` before they use the channel. Models that `text` refers to must
  // have been placed already, which dependency_order arranges except in a cycle.
  Resolved resolve(std::size_t self, std::string_view text) {
    Resolved r;
    const auto form = parse_start_channel(text);
    if (!form) {  // read_layout_file let only valid forms through for StartChannel
      r.problem = fmt::format("начальный канал «{}» не распознан", text);
      return r;
    }
    using Kind = StartChannelForm::Kind;
    switch (form->kind) {
      case Kind::absolute:
        r.channel = form->number;
        r.quiet = true;  // a plain number below 1 was always a silent skip
        break;
      case Kind::controller: {
        const Networks* nw = need_networks(r);
        if (nw == nullptr) return r;
        const NetworkController* c = nw->find_controller(form->name);
        if (c == nullptr) {
          r.problem = fmt::format(kUnknownController, form->name);
        } else if (c->player_only) {
          r.problem = fmt::format(kPlayerOnly, form->name);
        } else {
          r.channel = nth_channel(c->start_channel, form->number);
          r.controller = c->name;
        }
        break;
      }
      case Kind::universe:
      case Kind::ip_universe: {
        const Networks* nw = need_networks(r);
        if (nw == nullptr) return r;
        // The form's name is passed as the address, and universe_channel ignores an empty one.
        const auto channel = nw->universe_channel(form->name, form->universe, form->number);
        if (!channel) {
          r.problem = form->kind == Kind::universe
                          ? fmt::format(kUnknownUniverse, form->universe)
                          : fmt::format(kUnknownIpUniverse, form->universe, form->name);
        } else {
          r.channel = *channel;
        }
        break;
      }
      case Kind::output: {
        // The first output starts at channel 1 with or without a networks file.
        if (form->output <= 1) {
          r.channel = form->number;
          break;
        }
        const Networks* nw = need_networks(r);
        if (nw == nullptr) return r;
        if (form->output > static_cast<std::int64_t>(nw->network_starts.size())) {
          r.problem = fmt::format(kUnknownOutput, form->output);
        } else {
          // Outputs count from 1 and the list from 0. The output is at least 2 here, and the test
          // above keeps the index inside the list.
          r.channel = nth_channel(nw->network_starts[form->output - 1], form->number);
        }
        break;
      }
      case Kind::after_model:
      case Kind::from_model_start: {
        const auto it = by_name_.find(form->name);
        if (it == by_name_.end()) {
          r.problem = fmt::format(kUnknownModel, form->name);
          return r;
        }
        const std::size_t other = it->second;
        // Models are placed after the ones they refer to; one not placed yet is in a cycle.
        if (other == self || state_[other] != State::done) {
          r.problem = kCycle;
          return r;
        }
        const PlacedModel& m = result_.models[other];
        if (!m.placed()) {
          // When A and B count from each other and A comes first in the file, B is placed first,
          // finds A not done and gets kCycle. A then finds B skipped for that reason and takes it
          // over, so both name the cycle.
          r.problem = m.skipped == kCycle ? kCycle : fmt::format(kUnplacedModel, form->name);
          return r;
        }
        if (form->chained) {
          // Only chained forms fail on a model without wiring; the other forms may still count
          // from its channels.
          const std::string* wired = attribute(other, "Controller");
          if (wired != nullptr && *wired == kNoController) {
            r.problem = fmt::format(kNotWired, form->name);
            return r;
          }
        }
        // Behind a model whose last channel is 30, number 1 gives channel 31.
        r.channel = form->kind == Kind::after_model ? saturating_add(m.last_channel, form->number)
                                                    : nth_channel(m.first_channel, form->number);
        break;
      }
    }
    // Tested on the final channel, since the number in the form alone does not tell: last channel
    // 30 with number -30 gives 0.
    if (r.problem.empty() && r.channel < 1) r.problem = fmt::format(kBelowOne, r.channel);
    return r;
  }

  // The start channel of each string: where it lies from the model's start, or its own start
  // channel where the model sets one (xLights' "Advanced" strings, String1 for the first).
  bool string_starts(std::size_t i, const NodeLayout& layout, std::int64_t start,
                     std::vector<std::int64_t>& starts, PlacedModel& out) {
    const std::string* advanced = attribute(i, "Advanced");
    const bool own = advanced != nullptr && *advanced == "1";
    const std::int64_t count = layout.string_count();
    // A lowest_start layout may take more start channels than it has strings, so the list has room
    // for the larger of the two. The cap bounds the work when the file gives a huge count.
    const std::int64_t resolved =
        layout.lowest_start ? std::min(layout.own_starts, max_strings) : count;
    starts.assign(static_cast<std::size_t>(std::max(count, resolved)), 0);
    for (std::int64_t s = 0; s < static_cast<std::int64_t>(starts.size()); ++s) {
      const std::int64_t offset = s < count ? layout.string(s).offset : 0;
      starts[s] = saturating_add(start, offset);
      if (!own || s >= layout.own_starts) continue;
      const std::string* text = attribute(i, fmt::format("String{}", s + 1));
      if (text == nullptr) continue;
      Resolved r = resolve(i, *text);
      if (!r.problem.empty()) {
        // One string that cannot be resolved drops the whole model, and not quietly, even where
        // the same text as the model's own start would be.
        out.skipped = fmt::format("строка {}: {}", s + 1, r.problem);
        out.quiet = false;
        return false;
      }
      starts[s] = r.channel;
    }
    if (layout.lowest_start) {
      // A custom model keeps its node numbering from the lowest string start on.
      const std::int64_t lowest = *std::min_element(starts.begin(), starts.end());
      // With model start 100, three own starts allowed, String1 at 40, String2 at 10 and String3
      // missing, the candidates are 40, 10 and 100, and the nodes start at 10.
      starts.assign(static_cast<std::size_t>(count), lowest);
    }
    return true;
  }

  void place(std::size_t i) {
    if (state_[i] != State::fresh) return;
    state_[i] = State::busy;
    const LayoutModel& model = file_.models[i];
    PlacedModel& out = result_.models[i];
    // The descriptive fields are filled before the checks, so a skipped model still tells its type
    // and node count.
    out.name = model.name;
    if (const std::string* type = attribute(i, "DisplayAs")) out.type = *type;
    const NodeLayout& layout = nodes_[i];
    out.nodes = layout.node_count;
    out.channels_per_node = layout.channels_per_node;
    out.rgb_pixels = layout.rgb_pixels;
    out.kind = layout.kind;
    out.node_order = layout.node_order;
    out.wiring = read_wiring(model.connection);
    if (duplicate_[i]) {
      out.skipped = kDuplicateName;
    } else {
      finish(i, layout, out);
    }
    state_[i] = State::done;
  }

  void finish(std::size_t i, const NodeLayout& layout, PlacedModel& out) {
    if (!layout.problem.empty()) {
      out.skipped = layout.problem;
      return;
    }
    if (layout.occupies_nothing || layout.node_count <= 0) {
      out.skipped = layout.occupies_nothing ? kNoChannels : kNoNodes;
      out.quiet = true;
      return;
    }
    const std::string* text = attribute(i, "StartChannel");
    // A model without the attribute is read as if it said "1".
    Resolved start = resolve(i, text != nullptr ? std::string_view(*text) : "1");
    if (!start.problem.empty()) {
      out.skipped = std::move(start.problem);
      out.quiet = start.quiet;
      return;
    }
    std::vector<std::int64_t> starts;
    if (!string_starts(i, layout, start.channel, starts, out)) return;
    // resolve has checked the model's start, but not its sums with the string offsets.
    for (const std::int64_t s : starts) {
      if (s < 1) {
        out.skipped = fmt::format(kBelowOne, s);
        return;
      }
    }
    lay_intervals(layout, starts, out);
    // The interval limit is reported through `skipped`. Without this return, the check below would
    // replace it with the quiet "no nodes" reason.
    if (!out.skipped.empty()) return;
    if (!out.placed()) {
      out.skipped = kNoNodes;
      out.quiet = true;
      return;
    }
    out.controller = start.controller;
    // A form that names no controller leaves the choice to the lowest channel alone, so a model
    // that runs across two controllers counts as the first one's.
    if (out.controller.empty() && networks_ != nullptr) {
      if (const NetworkController* c = networks_->controller_at(out.first_channel)) {
        out.controller = c->name;
      }
    }
  }

  // Node k of string s lies at starts[s] + (k - first node of s) * channels per node; holes
  // take their channels but no interval. Neighbouring runs that meet in the channel space stay
  // one interval.
  void lay_intervals(const NodeLayout& layout, const std::vector<std::int64_t>& starts,
                     PlacedModel& out) {
    const std::int64_t cpn = layout.channels_per_node;
    std::vector<std::pair<std::int64_t, std::int64_t>> present = layout.present;
    if (present.empty()) present.emplace_back(0, layout.node_count - 1);
    for (std::int64_t s = 0; s < layout.string_count(); ++s) {
      const StringSpan span = layout.string(s);
      if (span.node_count <= 0) continue;
      const std::int64_t last = saturating_add(span.first_node, span.node_count - 1);
      for (const auto& [a, b] : present) {
        // With nodes 0..3 and 6..9 present, start 1 and 3 channels per node, the intervals are
        // 1..12 and 19..30: node 6 lies 18 channels on, as the two holes keep their room.
        const std::int64_t from = std::max(a, span.first_node);
        const std::int64_t to = std::min(b, last);
        if (from > to) continue;
        const std::int64_t channel =
            saturating_add(starts[s], saturating_mul(from - span.first_node, cpn));
        const std::int64_t count = to - from + 1;
        if (!out.intervals.empty()) {
          ModelRecord& prev = out.intervals.back();
          // Only the interval just before it in node order can grow. Two strings of 10 nodes with
          // 3 channels each, at 1 and 31, become one interval 1..60; with the second at 101 there
          // are two. An end at channel_max may be saturated, so nothing is joined to it.
          if (prev.end_channel != channel_max && prev.end_channel + 1 == channel) {
            prev = make_model_record(out.name, prev.start_channel,
                                     saturating_add(prev.pixel_count, count), cpn);
            continue;
          }
        }
        // The count runs over the whole layout and never goes down, so once the limit is passed,
        // later models that need an interval are skipped too.
        if (++intervals_made_ > kMaxIntervals) {
          out.intervals.clear();
          out.skipped = fmt::format(kTooManyIntervals, kMaxIntervals);
          return;
        }
        out.intervals.push_back(make_model_record(out.name, channel, count, cpn));
      }
    }
    if (out.intervals.empty()) return;
    // Replaces the declared count, holes included, with the nodes that really lie in intervals: 8
    // instead of 10 for nodes 0..3 and 6..9.
    out.nodes = 0;
    for (const ModelRecord& r : out.intervals) out.nodes = saturating_add(out.nodes, r.pixel_count);
    out.first_channel = out.intervals.front().start_channel;
    out.last_channel = out.intervals.front().end_channel;
    // Intervals stand in node order and a later string may lie lower, so both ends need the full
    // scan. Models that refer to this one count from these two values.
    for (const ModelRecord& r : out.intervals) {
      out.first_channel = std::min(out.first_channel, r.start_channel);
      out.last_channel = std::max(out.last_channel, r.end_channel);
    }
  }

  const LayoutFile& file_;
  const Networks* networks_;
  const std::string& networks_problem_;
  Placement result_;
  std::vector<State> state_;
  std::vector<bool> duplicate_;
  std::vector<NodeLayout> nodes_;
  std::int64_t intervals_made_ = 0;
  std::map<std::string, std::size_t, std::less<>> by_name_;
};

// Stable, so records with the same start stay in layout order.
void sort_by_start(std::vector<ModelRecord>& records) {
  std::stable_sort(records.begin(), records.end(), [](const ModelRecord& a, const ModelRecord& b) {
    return a.start_channel < b.start_channel;
  });
}

}  // namespace

std::vector<ModelRecord> Placement::pixel_records() const {
  std::vector<const PlacedModel*> order;
  for (const PlacedModel& m : models) {
    if (m.placed() && m.rgb_pixels) order.push_back(&m);
  }
  std::stable_sort(order.begin(), order.end(), [](const PlacedModel* a, const PlacedModel* b) {
    return a->first_channel < b->first_channel;
  });
  std::vector<ModelRecord> records;
  // A model's intervals stay together in node order. If A has 1..30 and 301..330 and B has
  // 101..130, this gives A, A, B, while occupied_records gives A, B, A.
  for (const PlacedModel* m : order)
    records.insert(records.end(), m->intervals.begin(), m->intervals.end());
  return records;
}

std::vector<ModelRecord> Placement::occupied_records() const {
  std::vector<ModelRecord> records;
  // Models that are not RGB pixels count here as well. Skipped ones hold no intervals and add
  // nothing.
  for (const PlacedModel& m : models)
    records.insert(records.end(), m.intervals.begin(), m.intervals.end());
  sort_by_start(records);
  return records;
}

bool Placement::keep_controller(const std::string& controller) {
  // An unknown controller changes nothing, so the caller still has the full placement after a
  // false.
  if (!networks || networks->find_controller(controller) == nullptr) return false;
  for (PlacedModel& m : models) {
    // Models skipped earlier keep their own reason. A placed model whose controller is not known
    // has an empty name here and is dropped with the others.
    if (!m.placed() || m.controller == controller) continue;
    m.intervals.clear();
    m.first_channel = m.last_channel = 0;
    m.skipped = kOtherController;
    m.quiet = true;
  }
  return true;
}

// `networks` may be null; `networks_problem` then goes into the result. The returned placement's
// own `networks` is not filled here, and keep_controller returns false without it.
Placement place_models(const LayoutFile& file, const Networks* networks,
                       const std::string& networks_problem) {
  return Placer(file, networks, networks_problem).run();
}

Placement place_models(const LayoutFile& file) {
  const std::filesystem::path path = sys::to_path(file.path).parent_path() / networks_file_name;
  std::optional<Networks> networks;
  std::string problem;
  std::error_code ec;
  // With an error code, exists does not throw: a path that cannot be examined counts as a missing
  // file.
  if (std::filesystem::exists(path, ec)) {
    try {
      networks = read_networks_file(sys::path_string(path));
    } catch (const Error& e) {
      // An unreadable file does not stop the placing. Its message becomes the reason for those
      // models whose start channels need the networks, and plain channel numbers still work.
      problem = fmt::format("файл xlights_networks.xml не читается: {}", e.what());
    }
  }
  Placement placement = place_models(file, networks ? &*networks : nullptr, problem);
  // Moved only now, because the placer worked through a pointer into this local object.
  placement.networks = std::move(networks);
  return placement;
}

}  // namespace fseq2ws2
