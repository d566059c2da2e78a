/*
 * Simulates the DAQ driver from a JSON board model file so that code can run without hardware.
 * Driver calls take mutex_ and first run refresh, which rereads the file, reparses it through
 * ModelParser when its bytes changed, and raises configured faults. Tasks get their kind from
 * their first channels. Analog and digital-input reads compute values through Evaluator from the
 * outputs written so far, latch values and an optional supply state file. Digital writes update
 * outputs_, capture latches on rising clocks and mirror everything to an optional output file.
 */
#include "OmbrixLib/ni_daq_sim.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <system_error>

namespace ombrix {

using nlohmann::json;

namespace {

// The conditions a DUT may have; both the "duts" list and the keys of a "dut" expression are
// checked against them.
const std::set<std::string> kDutConditions{"good", "open_led_string", "shorted_driver", "dead_controller"};
// The operators whose argument is a list of expressions; "above" also needs exactly two.
const std::set<std::string> kListOps{"add", "mul", "min", "max", "above"};

// Returns nothing when the file cannot be opened. refresh treats that as an error and
// Evaluator::supply as a switched-off supply. Binary mode keeps the bytes as they are, so
// refresh's comparison is exact.
std::optional<std::string> read_whole(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// "dev/ai0:3" -> dev/ai0 .. dev/ai3; "dev/port0/line4:7" likewise; a plain
// name stays itself.
std::vector<std::string> expand_range(const std::string& name) {
  // Only the last colon counts, and the digits just before it start the range; "dev/ai3:1" counts
  // down to dev/ai3, dev/ai2, dev/ai1. With no digits before the colon, nothing after it, or a
  // non-numeric end, the name comes back unchanged.
  const auto colon = name.rfind(':');
  if (colon == std::string::npos) return {name};
  size_t digits = colon;
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
  if (digits == colon || colon + 1 >= name.size()) return {name};
  const std::string stem = name.substr(0, digits);
  int from = 0, to = 0;
  try {
    from = std::stoi(name.substr(digits, colon - digits));
    to = std::stoi(name.substr(colon + 1));
  } catch (const std::exception&) {
    return {name};
  }
  std::vector<std::string> out;
  for (int i = from;; i += (to >= from ? 1 : -1)) {
    out.push_back(stem + std::to_string(i));
    if (i == to) break;
  }
  return out;
}

// Index 0 holds channel 1; every slot stays 0 while the supply is absent or its output is off.
struct SupplyOutputs {
  std::array<double, 4> volts{};  // channels 1..4
  std::array<double, 4> amps{};
};

}  // namespace

// The parsed board model. refresh replaces it whenever the file's bytes change, and the driver
// holds it only through a const pointer.
struct SimDaqDriver::Model {
  // Captures bits when clock rises; the first bit is the most significant.
  struct Latch {
    std::string clock;
    std::vector<std::string> bits;
  };
  std::string driver_version = "23.5.0";
  std::vector<DaqDevice> devices;
  // Filled from every device's analog inputs, so it doubles as the set of valid analog input
  // names.
  std::map<std::string, std::string> product_of_input;  // analog input -> product type
  // Names take the form device/port0/lineN and come from each device's line count.
  std::set<std::string> lines;                          // every digital line
  std::filesystem::path psu_state;
  // The conditions of DUT 1, 2, … in order; Evaluator treats DUTs past the end as "good".
  std::vector<std::string> duts;
  std::map<std::string, json> inputs;
  // When set, reads of this line return handle_pressed ahead of any other rule.
  std::optional<std::string> handle_line;
  bool handle_pressed = false;
  std::map<std::string, json> digital_inputs;
  std::map<std::string, Latch> latches;
  double noise = 0.0;
  bool chassis_lost = false;
  // The number of calls allowed after each load before every call fails.
  std::optional<long> fail_after_calls;
  std::string fault_message;
  std::filesystem::path output_state;
};

namespace {

using Model = SimDaqDriver::Model;

class ModelParser {
 public:
  ModelParser(const std::filesystem::path& file) : dir_(file.parent_path()) {}

  // Members are parsed in a fixed order because later ones are checked against earlier ones.
  // Devices supply the input and line names, and latches must exist before "inputs" or
  // "digital_inputs" can name them. Unknown members are reported only after everything else has
  // validated. Every problem throws std::runtime_error, which refresh wraps in a DaqError.
  Model parse(const json& j) {
    if (!j.is_object()) fail("", "the model must be a JSON object");
    Model m;
    if (j.contains("driver_version")) m.driver_version = text(j["driver_version"], "driver_version");
    parse_devices(j.contains("devices") ? j["devices"] : default_devices(), m);
    // Joining with an absolute path keeps only that path, so both absolute and folder-relative
    // paths work.
    if (j.contains("psu_state")) m.psu_state = dir_ / text(j["psu_state"], "psu_state");
    if (j.contains("output_state")) m.output_state = dir_ / text(j["output_state"], "output_state");
    if (j.contains("duts")) {
      if (!j["duts"].is_array()) fail("duts", "must be a list of conditions");
      for (const auto& c : j["duts"]) {
        // The list position is the DUT number, counting from 1.
        if (!c.is_string() || !kDutConditions.count(c.get<std::string>())) {
          fail("duts", "unknown condition " + c.dump() +
                           " (good, open_led_string, shorted_driver or dead_controller)");
        }
        m.duts.push_back(c.get<std::string>());
      }
    }
    if (j.contains("latches")) {
      if (!j["latches"].is_object()) fail("latches", "must be an object: name -> {clock, bits}");
      for (const auto& [name, l] : j["latches"].items()) {
        const std::string where = "latches/" + name;
        if (!l.is_object() || !l.contains("clock") || !l.contains("bits") || !l["bits"].is_array() ||
            l["bits"].empty()) {
          fail(where, "must be {\"clock\": line, \"bits\": [line, ...]}");
        }
        Model::Latch latch;
        latch.clock = line(l["clock"], where + "/clock", m);
        for (const auto& b : l["bits"]) latch.bits.push_back(line(b, where + "/bits", m));
        m.latches[name] = latch;
      }
    }
    if (j.contains("inputs")) {
      if (!j["inputs"].is_object()) fail("inputs", "must be an object: input name -> expression");
      for (const auto& [name, e] : j["inputs"].items()) {
        // Each key must be an analog input of a parsed device, and its expression is checked
        // before it is stored.
        if (!m.product_of_input.count(name)) fail("inputs", "no device has the analog input " + name);
        check_expr(e, "inputs/" + name, m);
        m.inputs[name] = e;
      }
    }
    if (j.contains("jig_handle")) {
      const auto& h = j["jig_handle"];
      if (!h.is_object() || !h.contains("line") || !h.contains("pressed") || !h["pressed"].is_boolean()) {
        fail("jig_handle", "must be {\"line\": ..., \"pressed\": true|false}");
      }
      m.handle_line = line(h["line"], "jig_handle/line", m);
      m.handle_pressed = h["pressed"].get<bool>();
    }
    if (j.contains("digital_inputs")) {
      if (!j["digital_inputs"].is_object()) fail("digital_inputs", "must be an object: line -> expression");
      for (const auto& [name, e] : j["digital_inputs"].items()) {
        // The key is wrapped as a JSON string only to reuse line's check; the returned name is
        // discarded.
        line(json(name), "digital_inputs", m);
        check_expr(e, "digital_inputs/" + name, m);
        m.digital_inputs[name] = e;
      }
    }
    if (j.contains("noise")) m.noise = number(j["noise"], "noise");
    if (j.contains("faults")) {
      const auto& f = j["faults"];
      if (!f.is_object()) fail("faults", "must be an object");
      if (f.contains("chassis_lost")) {
        if (!f["chassis_lost"].is_boolean()) fail("faults/chassis_lost", "must be true or false");
        m.chassis_lost = f["chassis_lost"].get<bool>();
      }
      if (f.contains("fail_after_calls")) {
        // Must be a non-negative integer; 0 makes the very first call after loading fail.
        if (!f["fail_after_calls"].is_number_integer() || f["fail_after_calls"].get<long>() < 0) {
          fail("faults/fail_after_calls", "must be a count");
        }
        m.fail_after_calls = f["fail_after_calls"].get<long>();
      }
      if (f.contains("message")) m.fault_message = text(f["message"], "faults/message");
    }
    for (const auto& [name, _] : j.items()) {
      static const std::set<std::string> known{"driver_version", "devices", "psu_state",  "output_state",
                                               "duts",           "inputs",  "jig_handle", "digital_inputs",
                                               "latches",        "noise",   "faults"};
      if (!known.count(name)) fail(name, "unknown member");
    }
    return m;
  }

 private:
  // Formats the error as "where": what, or as what alone when where is empty.
  [[noreturn]] static void fail(const std::string& where, const std::string& what) {
    throw std::runtime_error(where.empty() ? what : fmt::format("\"{}\": {}", where, what));
  }
  static std::string text(const json& v, const std::string& where) {
    if (!v.is_string()) fail(where, "must be a text");
    return v.get<std::string>();
  }
  static double number(const json& v, const std::string& where) {
    if (!v.is_number()) fail(where, "must be a number");
    return v.get<double>();
  }
  static std::string line(const json& v, const std::string& where, const Model& m) {
    const std::string name = text(v, where);
    if (!m.lines.count(name)) fail(where, "no device has the digital line " + name);
    return name;
  }

  // Used when the model has no "devices": one device without channels and three with 8 analog
  // inputs, 4 analog inputs and 32 lines.
  static json default_devices() {
    return json::array({{{"name", "cDAQ1"}, {"product_type", "cDAQ-9174"}},
                        {{"name", "cDAQ1Mod1"}, {"product_type", "NI 9221"}, {"ai", 8}},
                        {{"name", "cDAQ1Mod2"}, {"product_type", "NI 9227"}, {"ai", 4}},
                        {{"name", "cDAQ1Mod3"}, {"product_type", "NI 9403"}, {"lines", 32}}});
  }

  // A count N names device/kind0 to device/kind(N-1), so "ai": 3 on device M gives M/ai0, M/ai1,
  // M/ai2. A list takes its names as written.
  static std::vector<std::string> channel_list(const json& v, const std::string& device, const char* kind,
                                               const std::string& where) {
    std::vector<std::string> out;
    if (v.is_number_integer()) {
      for (int i = 0; i < v.get<int>(); ++i) out.push_back(fmt::format("{}/{}{}", device, kind, i));
    } else if (v.is_array()) {
      for (const auto& c : v) out.push_back(text(c, where));
    } else {
      fail(where, "must be a count or a list of names");
    }
    return out;
  }

  static void parse_devices(const json& list, Model& m) {
    if (!list.is_array()) fail("devices", "must be a list");
    for (const auto& d : list) {
      if (!d.is_object()) fail("devices", "each device must be an object");
      DaqDevice dev;
      // value() yields null for a missing member, so text's type check also reports a missing name
      // or product type.
      dev.name = text(d.value("name", json()), "devices/name");
      const std::string where = "devices/" + dev.name;
      dev.product_type = text(d.value("product_type", json()), where + "/product_type");
      if (d.contains("ai")) dev.ai_channels = channel_list(d["ai"], dev.name, "ai", where + "/ai");
      if (d.contains("ao")) dev.ao_channels = channel_list(d["ao"], dev.name, "ao", where + "/ao");
      if (d.contains("lines")) {
        if (!d["lines"].is_number_integer()) fail(where + "/lines", "must be a count");
        for (int i = 0; i < d["lines"].get<int>(); ++i) m.lines.insert(fmt::format("{}/port0/line{}", dev.name, i));
      }
      // A later device that lists the same input name overwrites the earlier product type.
      for (const auto& c : dev.ai_channels) m.product_of_input[c] = dev.product_type;
      m.devices.push_back(std::move(dev));
    }
  }

  // Validates an expression tree recursively so Evaluator::eval can rely on its shape. Numbers and
  // flags are constants. A "dut" object picks a sub-expression by that DUT's condition, with an
  // optional "default". Any other object has exactly one operator member.
  void check_expr(const json& e, const std::string& where, const Model& m) {
    if (e.is_number() || e.is_boolean()) return;
    if (!e.is_object()) fail(where, "an expression is a number, a flag or an object");
    if (e.contains("dut")) {
      if (!e["dut"].is_number_integer() || e["dut"].get<int>() < 1) fail(where, "\"dut\" must be a DUT number from 1");
      for (const auto& [k, v] : e.items()) {
        if (k == "dut") continue;
        if (k != "default" && !kDutConditions.count(k)) fail(where, "unknown condition \"" + k + "\"");
        check_expr(v, where + "/" + k, m);
      }
      return;
    }
    if (e.size() != 1) fail(where, "an expression object has exactly one member");
    const auto& [op, arg] = *e.items().begin();
    // Channels 1 to 4 match SupplyOutputs' four slots.
    if (op == "supply" || op == "supply_iset") {
      if (!arg.is_number_integer() || arg.get<int>() < 1 || arg.get<int>() > 4) fail(where, "supply channel 1 to 4");
    } else if (op == "line") {
      line(arg, where, m);
    } else if (op == "latch") {
      if (!m.latches.count(text(arg, where))) fail(where, "no latch named " + arg.dump());
    } else if (op == "not") {
      check_expr(arg, where + "/not", m);
    } else if (kListOps.count(op)) {
      if (!arg.is_array() || arg.empty()) fail(where, "\"" + op + "\" takes a list of expressions");
      if (op == "above" && arg.size() != 2) fail(where, "\"above\" takes two expressions");
      for (const auto& a : arg) check_expr(a, where + "/" + op, m);
    } else {
      fail(where, "unknown expression \"" + op + "\"");
    }
  }

  std::filesystem::path dir_;
};

// Holds the model, the outputs and the latch values by reference, so an instance must not outlive
// the driver call that makes it. It reads the supply file at most once per instance.
class Evaluator {
 public:
  Evaluator(const Model& m, const std::map<std::string, bool>& outputs, const std::map<std::string, int>& latches)
      : m_(m), outputs_(outputs), latches_(latches) {}

  double eval(const json& e) {
    if (e.is_boolean()) return e.get<bool>() ? 1.0 : 0.0;
    if (e.is_number()) return e.get<double>();
    // With duts ["good", "shorted_driver"], {"dut": 2, "shorted_driver": 0, "default": 12} gives
    // 0. With "dut": 3 the condition falls back to "good"; that key is absent, so "default" gives
    // 12.
    if (e.contains("dut")) {
      const auto n = e["dut"].get<size_t>();
      const std::string condition = n <= m_.duts.size() ? m_.duts[n - 1] : "good";
      if (e.contains(condition)) return eval(e[condition]);
      if (e.contains("default")) return eval(e["default"]);
      throw DaqError(fmt::format("Board model: no value for DUT {} in condition \"{}\" and no \"default\"", n,
                                 condition));
    }
    const auto& [op, arg] = *e.items().begin();
    // Channel n reads slot n-1.
    if (op == "supply") return supply().volts[arg.get<size_t>() - 1];
    if (op == "supply_iset") return supply().amps[arg.get<size_t>() - 1];
    if (op == "line") {
      const auto it = outputs_.find(arg.get<std::string>());
      // A line that was never written reads 0.
      return it != outputs_.end() && it->second ? 1.0 : 0.0;
    }
    if (op == "latch") {
      const std::string name = arg.get<std::string>();
      if (!m_.latches.count(name)) throw DaqError("Board model: no latch named \"" + name + "\"");
      const auto it = latches_.find(name);
      // A declared latch that was never clocked reads 0.
      return it == latches_.end() ? 0.0 : it->second;
    }
    // Any non-zero value counts as on.
    if (op == "not") return eval(arg) == 0.0 ? 1.0 : 0.0;
    // The remaining operators take a non-empty list, as check_expr ensures, so min_element and
    // max_element always find a value.
    std::vector<double> v;
    for (const auto& a : arg) v.push_back(eval(a));
    if (op == "add") {
      double s = 0;
      for (double x : v) s += x;
      return s;
    }
    if (op == "mul") {
      double p = 1;
      for (double x : v) p *= x;
      return p;
    }
    if (op == "min") return *std::min_element(v.begin(), v.end());
    if (op == "max") return *std::max_element(v.begin(), v.end());
    return v[0] > v[1] ? 1.0 : 0.0;  // above
  }

 private:
  // A missing path or an unreadable file leaves all zeros. Otherwise the output flag, the tracking
  // mode and up to four channels' vset and iset are read. Tracking 1 or 2 copies channel 1's
  // settings to channel 2, and output off zeroes everything: output on, tracking 1 and channel 1
  // vset 12 give 12 on channels 1 and 2.
  const SupplyOutputs& supply() {
    if (supply_) return *supply_;
    supply_.emplace();
    if (m_.psu_state.empty()) return *supply_;
    const auto content = read_whole(m_.psu_state);
    if (!content) return *supply_;  // the supply is not running: no output
    try {
      const json s = json::parse(*content);
      const bool on = s.at("output").get<bool>();
      const int tracking = s.value("tracking", 0);
      const auto& ch = s.at("channels");
      std::array<double, 4> vset{}, iset{};
      for (size_t i = 0; i < 4 && i < ch.size(); ++i) {
        vset[i] = ch[i].at("vset").get<double>();
        iset[i] = ch[i].at("iset").get<double>();
      }
      if (tracking == 1 || tracking == 2) {
        vset[1] = vset[0];
        iset[1] = iset[0];
      }
      for (size_t i = 0; i < 4; ++i) {
        supply_->volts[i] = on ? vset[i] : 0.0;
        supply_->amps[i] = on ? iset[i] : 0.0;
      }
    } catch (const json::exception& e) {
      throw DaqError(fmt::format("Supply state {}: {}", m_.psu_state.string(), e.what()));
    }
    return *supply_;
  }

  const Model& m_;
  const std::map<std::string, bool>& outputs_;
  const std::map<std::string, int>& latches_;
  std::optional<SupplyOutputs> supply_;
};

}  // namespace

SimDaqDriver::SimDaqDriver(std::filesystem::path model_file) : file_(std::move(model_file)) {}
SimDaqDriver::~SimDaqDriver() = default;

void SimDaqDriver::refresh() {
  const auto content = read_whole(file_);
  if (!content) throw DaqError(fmt::format("Board model {} cannot be read", file_.string()));
  // The file is reread on every call but parsed only when there is no model or its bytes differ. A
  // parse failure clears both values so the next call parses again. A successful parse resets the
  // call count, so editing the model restarts a fail_after_calls countdown. Tasks and outputs
  // survive reloads.
  if (!model_ || *content != content_) {
    try {
      model_ = std::make_shared<const Model>(ModelParser(file_).parse(json::parse(*content)));
    } catch (const std::exception& e) {
      model_.reset();
      content_.clear();
      throw DaqError(fmt::format("Board model {}: {}", file_.string(), e.what()));
    }
    content_ = *content;
    calls_since_load_ = 0;
  }
  // The count includes this call: with fail_after_calls 2, the first two calls after a load pass
  // and the third throws. chassis_lost makes every call throw.
  ++calls_since_load_;
  const bool failing =
      model_->chassis_lost || (model_->fail_after_calls && calls_since_load_ > *model_->fail_after_calls);
  if (failing) {
    throw DaqError(model_->fault_message.empty()
                       ? "NI-DAQmx error -201003: Device cannot be accessed. The chassis may have been disconnected."
                       : model_->fault_message);
  }
}

// Callers already hold mutex_.
SimDaqDriver::Task& SimDaqDriver::task_of(DaqTask task) {
  const auto it = tasks_.find(task);
  if (it == tasks_.end()) throw DaqError(fmt::format("NI-DAQmx error -200088: Task {} is not valid", task));
  return it->second;
}

std::string SimDaqDriver::driver_version() {
  std::lock_guard lk(mutex_);
  refresh();
  return model_->driver_version;
}

std::vector<DaqDevice> SimDaqDriver::devices() {
  std::lock_guard lk(mutex_);
  refresh();
  return model_->devices;
}

DaqTask SimDaqDriver::create_task() {
  std::lock_guard lk(mutex_);
  refresh();
  const DaqTask id = next_task_++;
  tasks_[id] = Task{};
  return id;
}

void SimDaqDriver::start_task(DaqTask task) {
  std::lock_guard lk(mutex_);
  refresh();
  // Only checks that the id exists; simulated tasks have no running state.
  task_of(task);
}

void SimDaqDriver::stop_task(DaqTask task) {
  std::lock_guard lk(mutex_);
  refresh();
  task_of(task);
}

void SimDaqDriver::clear_task(DaqTask task) {
  std::lock_guard lk(mutex_);
  // The task goes even when the chassis is gone, as the driver's does.
  const bool known = tasks_.erase(task) > 0;
  refresh();
  // Because the task is erased before refresh, a fault still removes it, and a fault's message
  // takes precedence over the invalid-task error.
  if (!known) throw DaqError(fmt::format("NI-DAQmx error -200088: Task {} is not valid", task));
}

// The first channels fix the task's kind, after which digital channels are refused. Ranges are
// expanded, and each name must be a model analog input. Inputs of one named product type refuse
// current channels and those of the other refuse voltage channels.
void SimDaqDriver::add_analog(DaqTask task, const std::string& physical, bool current) {
  std::lock_guard lk(mutex_);
  refresh();
  Task& t = task_of(task);
  if (t.kind != Task::Kind::none && t.kind != Task::Kind::analog) {
    throw DaqError("NI-DAQmx error -200559: analog inputs cannot join a digital task");
  }
  for (const auto& name : expand_range(physical)) {
    const auto it = model_->product_of_input.find(name);
    if (it == model_->product_of_input.end()) {
      throw DaqError(fmt::format("NI-DAQmx error -200170: Physical channel specified does not exist: {}", name));
    }
    if ((current && it->second == "NI 9221") || (!current && it->second == "NI 9227")) {
      throw DaqError(fmt::format("NI-DAQmx error -200431: {} cannot measure {} ({})", name,
                                 current ? "current" : "voltage", it->second));
    }
    t.channels.push_back(name);
  }
  t.kind = Task::Kind::analog;
}

void SimDaqDriver::add_ai_voltage_channel(DaqTask task, const std::string& physical) {
  add_analog(task, physical, false);
}

void SimDaqDriver::add_ai_current_channel(DaqTask task, const std::string& physical) {
  add_analog(task, physical, true);
}

void SimDaqDriver::set_timing(DaqTask task, double rate, DaqSampleMode mode, int samples_per_channel) {
  std::lock_guard lk(mutex_);
  refresh();
  Task& t = task_of(task);
  // A finite clock needs a positive rate and at least one sample, while on-demand accepts any
  // values. The rate is not stored and does not affect samples.
  if (mode == DaqSampleMode::finite && (rate <= 0 || samples_per_channel < 1)) {
    throw DaqError(fmt::format("NI-DAQmx error -200077: invalid sample clock ({} S/s, {} samples)", rate,
                               samples_per_channel));
  }
  t.mode = mode;
  t.samples = samples_per_channel;
}

std::vector<std::vector<double>> SimDaqDriver::read_analog(DaqTask task, int samples_per_channel) {
  std::lock_guard lk(mutex_);
  refresh();
  Task& t = task_of(task);
  if (t.kind != Task::Kind::analog || t.channels.empty()) {
    throw DaqError("NI-DAQmx error -200478: the task has no analog input channel");
  }
  int n = samples_per_channel;
  // kAllSamples reads the whole finite count, or one sample otherwise; a finite read may never ask
  // for more than the count.
  if (n == kAllSamples) n = t.mode == DaqSampleMode::finite ? t.samples : 1;
  if (n < 1) throw DaqError(fmt::format("NI-DAQmx error -200096: cannot read {} samples", samples_per_channel));
  if (t.mode == DaqSampleMode::finite && n > t.samples) {
    throw DaqError(fmt::format(
        "NI-DAQmx error -200278: attempted to read {} samples of an acquisition of {} samples", n, t.samples));
  }
  // One Evaluator serves all channels, so the supply file is read at most once per read.
  Evaluator ev(*model_, outputs_, latches_);
  std::vector<std::vector<double>> out;
  for (const auto& name : t.channels) {
    const auto it = model_->inputs.find(name);
    const double value = it == model_->inputs.end() ? 0.0 : ev.eval(it->second);
    std::vector<double> samples(static_cast<size_t>(n));
    // Noise alternates sign: value 5 with noise 0.1 and n = 3 gives 5.1, 4.9, 5.1. Inputs without
    // an expression are centred on 0.
    for (int k = 0; k < n; ++k) samples[static_cast<size_t>(k)] = value + (k % 2 ? -model_->noise : model_->noise);
    out.push_back(std::move(samples));
  }
  return out;
}

// The digital counterpart of add_analog: a task holds only inputs or only outputs, and each
// expanded name must be a model line. Grouping is ignored, so each line gives one value in reads
// and writes.
void SimDaqDriver::add_lines(DaqTask task, const std::string& lines, bool output) {
  std::lock_guard lk(mutex_);
  refresh();
  Task& t = task_of(task);
  const auto kind = output ? Task::Kind::digital_out : Task::Kind::digital_in;
  if (t.kind != Task::Kind::none && t.kind != kind) {
    throw DaqError("NI-DAQmx error -200559: digital inputs and outputs cannot share a task");
  }
  for (const auto& name : expand_range(lines)) {
    if (!model_->lines.count(name)) {
      throw DaqError(fmt::format("NI-DAQmx error -200170: Physical channel specified does not exist: {}", name));
    }
    t.channels.push_back(name);
  }
  t.kind = kind;
}

void SimDaqDriver::add_di_channel(DaqTask task, const std::string& lines, DaqLineGrouping) {
  add_lines(task, lines, false);
}

void SimDaqDriver::add_do_channel(DaqTask task, const std::string& lines, DaqLineGrouping) {
  add_lines(task, lines, true);
}

std::vector<bool> SimDaqDriver::read_digital_lines(DaqTask task) {
  std::lock_guard lk(mutex_);
  refresh();
  Task& t = task_of(task);
  if (t.kind != Task::Kind::digital_in) throw DaqError("NI-DAQmx error -200478: the task has no digital input");
  Evaluator ev(*model_, outputs_, latches_);
  std::vector<bool> out;
  for (const auto& name : t.channels) {
    // Each line is resolved by priority: the jig handle's fixed state, then a digital_inputs
    // expression (non-zero is on), then the value last written to that line as an output, or off
    // if it was never written.
    if (model_->handle_line == name) {
      out.push_back(model_->handle_pressed);
    } else if (const auto it = model_->digital_inputs.find(name); it != model_->digital_inputs.end()) {
      out.push_back(ev.eval(it->second) != 0.0);
    } else {
      const auto o = outputs_.find(name);
      out.push_back(o != outputs_.end() && o->second);
    }
  }
  return out;
}

int SimDaqDriver::write_digital_lines(DaqTask task, const std::vector<bool>& values, bool) {
  std::lock_guard lk(mutex_);
  refresh();
  Task& t = task_of(task);
  if (t.kind != Task::Kind::digital_out) throw DaqError("NI-DAQmx error -200478: the task has no digital output");
  if (values.size() != t.channels.size()) {
    throw DaqError(fmt::format("NI-DAQmx error -200524: {} values written to a task of {} lines", values.size(),
                               t.channels.size()));
  }
  // The earlier state is kept to detect clock edges.
  const auto before = outputs_;
  for (size_t i = 0; i < values.size(); ++i) outputs_[t.channels[i]] = values[i];
  for (const auto& [name, latch] : model_->latches) {
    const auto was = before.find(latch.clock);
    const bool was_on = was != before.end() && was->second;
    // A latch captures only on a rising clock, meaning off or never written before this write and
    // on after it. Every model latch is checked, not just those on this task's lines. The bits are
    // read after the write with the first bit most significant, so bits on, off, on store 5.
    if (was_on || !outputs_[latch.clock]) continue;
    int v = 0;
    for (const auto& bit : latch.bits) {
      const auto b = outputs_.find(bit);
      v = v * 2 + (b != outputs_.end() && b->second ? 1 : 0);
    }
    latches_[name] = v;
  }
  write_output_state();
  // Reports one sample written per line.
  return 1;
}

// Does nothing while output_state is unset. Otherwise it writes all outputs and latches as
// {"lines": {...}, "latches": {...}} to a .tmp file beside the target and renames it over the
// target instead of writing in place. Either failure throws after outputs_ has already changed.
void SimDaqDriver::write_output_state() const {
  if (model_->output_state.empty()) return;
  json j{{"lines", json::object()}, {"latches", json::object()}};
  for (const auto& [name, on] : outputs_) j["lines"][name] = on;
  for (const auto& [name, v] : latches_) j["latches"][name] = v;
  const auto tmp = model_->output_state.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << j.dump(2) << '\n';
    if (!out) throw DaqError("Cannot write the output state file " + tmp);
  }
  std::error_code ec;
  std::filesystem::rename(tmp, model_->output_state, ec);
  if (ec) throw DaqError(fmt::format("Cannot replace {}: {}", model_->output_state.string(), ec.message()));
}

// output, latch and open_tasks lock but do not refresh, so they neither read the model file nor
// count toward fail_after_calls.
bool SimDaqDriver::output(const std::string& line) const {
  std::lock_guard lk(mutex_);
  const auto it = outputs_.find(line);
  return it != outputs_.end() && it->second;
}

int SimDaqDriver::latch(const std::string& name) const {
  std::lock_guard lk(mutex_);
  const auto it = latches_.find(name);
  return it == latches_.end() ? 0 : it->second;
}

size_t SimDaqDriver::open_tasks() const {
  std::lock_guard lk(mutex_);
  return tasks_.size();
}

}  // namespace ombrix
