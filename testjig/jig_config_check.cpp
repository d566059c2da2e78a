/*
 * Validates one test jig's section of a settings JSON and reports the first problem as a single
 * message that names the member path. A Checker bound to a jig key walks the section in run(). It
 * rejects members outside that key's member set, checks types and ranges, and then checks the test
 * step lists, the NI module lines, the power supply channels and the board lists that the key
 * requires. Every check ends in fail(), which throws a Problem carrying the formatted message, so
 * the first problem stops the walk. check_jig_config turns that throw, or any other
 * std::exception, into the returned text, and check_jig_settings checks the surrounding "testjig"
 * object before delegating to it.
 */
#include "testjig/jig_config_check.hpp"

#include <set>
#include <vector>

#include <fmt/format.h>

namespace ombrix::testjig {

namespace {

// Only these keys pass is_known_jig_key; of them, only "tb4400aa" may omit "ni" and "power_supply"
// in run().
const std::set<std::string> kJigKeys = {"tb1100", "tb2200", "tb3300", "tb4400aa"};

const std::set<std::string> kCommonMembers = {
    "number_of_dut",      "test_names", "test_start",   "test_completion",      "ni",
    "power_supply",       "gui_panels", "display_msg", "start_button_message", "busy_box_while_running_test",
};

// Builds the allowed member names for a key: the common set plus that jig's extras, so "tb4400aa"
// gets just the common members.
std::set<std::string> members_of(const std::string& key) {
  std::set<std::string> m = kCommonMembers;
  if (key == "tb1100") m.insert({"supported_PCB_boards", "current_map_on_power", "discharge_time"});
  if (key == "tb2200") m.insert({"supported_PCB_boards", "reset_state", "idle_state", "configure_onboard_control_card"});
  if (key == "tb3300") m.insert({"reset_state", "idle_state"});
  return m;
}

// A type of its own, so check_jig_config can return a checker message unchanged while wrapping any
// other exception with the jig prefix.
struct Problem {
  std::string text;
};

// Walks a configuration and stops at the first problem (thrown as Problem).
class Checker {
 public:
  explicit Checker(std::string key) : key_(std::move(key)) {}

  // For key "tb1100", path "power_supply.enabled" and what "must be true or false", this throws
  // "settings.json, test jig 'tb1100': 'power_supply.enabled' must be true or false".
  [[noreturn]] void fail(const std::string& path, const std::string& what) const {
    throw Problem{fmt::format("settings.json, test jig '{}': '{}' {}", key_, path, what)};
  }

  // `path` is the parent's path; a missing member is reported under the joined path, and the
  // returned reference points into `obj`.
  const Json& need(const Json& obj, const std::string& path, const std::string& member) const {
    if (!obj.contains(member)) fail(join(path, member), "is missing");
    return obj[member];
  }

  // An empty path means the top level, so join("", "ni") gives "ni" while join("ni", "daq") gives
  // "ni.daq".
  static std::string join(const std::string& path, const std::string& member) {
    return path.empty() ? member : path + "." + member;
  }

  void object(const Json& v, const std::string& path) const {
    if (!v.is_object()) fail(path, "must be an object");
  }
  void list(const Json& v, const std::string& path) const {
    if (!v.is_array()) fail(path, "must be a list");
  }
  // With the default `lo` of -1e300, only the type is checked in practice; integers pass too,
  // because is_number accepts them.
  void number(const Json& v, const std::string& path, double lo = -1e300) const {
    if (!v.is_number()) fail(path, "must be a number");
    if (v.get<double>() < lo) fail(path, fmt::format("must be at least {}", lo));
  }
  // is_number_integer rejects 2.0 and "2", and the range is inclusive, so a channel of 5 against
  // 1..4 reads "must be 1 to 4 (is 5)".
  void integer(const Json& v, const std::string& path, int lo, int hi) const {
    if (!v.is_number_integer()) fail(path, "must be a whole number");
    int n = v.get<int>();
    if (n < lo || n > hi) fail(path, fmt::format("must be {} to {} (is {})", lo, hi, n));
  }
  void flag(const Json& v, const std::string& path) const {
    if (!v.is_boolean()) fail(path, "must be true or false");
  }
  void text(const Json& v, const std::string& path) const {
    if (!v.is_string()) fail(path, "must be a text");
  }

  // Every object below `v` holding "minimum"/"maximum": numbers, min <= max.
  void limits(const Json& v, const std::string& path) const {
    if (v.is_object()) {
      bool has_min = v.contains("minimum"), has_max = v.contains("maximum");
      if (has_min) number(v["minimum"], join(path, "minimum"));
      if (has_max) number(v["maximum"], join(path, "maximum"));
      // The order is only compared when both bounds are present. The number() calls above have
      // already thrown on non-numbers, so both get<double> reads here see numbers.
      if (has_min && has_max && v["minimum"].get<double>() > v["maximum"].get<double>())
        fail(path, fmt::format("has minimum {} above maximum {}", v["minimum"].get<double>(),
                               v["maximum"].get<double>()));
      // The recursion also visits the "minimum" and "maximum" values themselves, but as numbers
      // they match neither branch and add nothing.
      for (const auto& [k, child] : v.items()) limits(child, join(path, k));
    } else if (v.is_array()) {
      for (std::size_t i = 0; i < v.size(); ++i) limits(v[i], fmt::format("{}[{}]", path, i));
    }
  }

  // Each entry is an object mapping one or more step names to their parameters, for example
  // [{"measure_3v3_current": {"minimum": 0.1, "maximum": 0.4}}]. An empty object fails, bounds are
  // checked anywhere inside the entry, and measuring steps must carry limits.
  void steps(const Json& v, const std::string& path) const {
    list(v, path);
    for (std::size_t i = 0; i < v.size(); ++i) {
      std::string p = fmt::format("{}[{}]", path, i);
      object(v[i], p);
      if (v[i].empty()) fail(p, "names no step");
      limits(v[i], p);
      for (const auto& [name, params] : v[i].items()) measured_limits(name, params, join(p, name));
    }
  }

  // A measuring step without limits would pass every board.
  void measured_limits(const std::string& name, const Json& params, const std::string& path) const {
    static const std::set<std::string> measuring = {"measure_3v3_current", "measure_48v_current",
                                                    "measure_3v3_voltage", "measure_22v_voltage",
                                                    "measure_led_voltage", "measure_current_after_setting_ntc"};
    static const std::set<std::string> per_board = {"measure_3v3_current", "measure_48v_current",
                                                    "measure_led_voltage"};
    // Steps outside `measuring` get no limit check at all.
    if (!measuring.count(name)) return;
    if (!params.is_object()) fail(path, "needs {\"minimum\", \"maximum\"}");
    // Either bound alone is enough, so {"maximum": 0.5} passes.
    if (params.contains("minimum") || params.contains("maximum")) return;
    // TB2200 takes them per board variant when a run starts.
    if (key_ == "tb2200" && per_board.count(name) && params.contains("default") && params["default"].is_object())
      return;
    fail(path, "has no limits (\"minimum\", \"maximum\")");
  }

  // Every jig needs "test_names": a non-empty list whose elements are each {name: {"test_steps":
  // [...]}}, with exactly one name per element.
  void tests(const Json& cfg) const {
    const Json& names = need(cfg, "", "test_names");
    list(names, "test_names");
    if (names.empty()) fail("test_names", "lists no test");
    for (std::size_t i = 0; i < names.size(); ++i) {
      std::string p = fmt::format("test_names[{}]", i);
      object(names[i], p);
      if (names[i].size() != 1) fail(p, "must hold exactly one test name");
      for (const auto& [name, body] : names[i].items()) {
        std::string bp = join(p, name);
        object(body, bp);
        steps(need(body, bp, "test_steps"), join(bp, "test_steps"));
      }
    }
  }

  // `tb1100` adds that jig's fixed line names, and `number_of_dut` decides how many
  // "voltage_5v_dutN" entries ni9221 needs.
  void ni(const Json& n, bool tb1100, int number_of_dut) const {
    object(n, "ni");
    if (n.contains("wait_time_before_measuring")) number(n["wait_time_before_measuring"], "ni.wait_time_before_measuring", 0);
    for (const auto& [member, value] : n.items()) {
      if (member == "daq") {
        text(value, "ni.daq");
        const std::string d = value.get<std::string>();
        // rfind with position 0 is a prefix test, so "sim:trace.csv" passes while "nisim" fails.
        if (d != "ni" && d.rfind("sim:", 0) != 0) fail("ni.daq", "must be \"ni\" or \"sim:FILE\"");
      } else if (member != "wait_time_before_measuring" && member != "ni9221" && member != "ni9227" &&
                 member != "ni9403") {
        fail(join("ni", member), "is not a setting of this jig");
      }
    }
    struct Module {
      const char* name;
      int last;
    };
    // `last` is the highest line index a module member may hold; "tolerance" is a number of at
    // least 0 instead. For example, "ni9227" with a member of 4 fails as "must be 0 to 3 (is 4)".
    for (Module m : {Module{"ni9221", 7}, Module{"ni9227", 3}, Module{"ni9403", 31}}) {
      if (!n.contains(m.name)) continue;
      std::string p = join("ni", m.name);
      object(n[m.name], p);
      for (const auto& [member, value] : n[m.name].items()) {
        if (member == "tolerance")
          number(value, join(p, member), 0);
        else
          integer(value, join(p, member), 0, m.last);
      }
    }
    // "ni9403" and its "di_jig_open_close_relay" are required for every jig that has an "ni"
    // section.
    const Json& dio = need(n, "ni", "ni9403");
    need(dio, "ni.ni9403", "di_jig_open_close_relay");
    if (tb1100) {
      for (const char* m : {"do_jig_enable", "do_dut_on", "do_pwm_bit_1", "do_pwm_bit_4"}) need(dio, "ni.ni9403", m);
      for (int d = 1; d <= 4; ++d) {
        need(dio, "ni.ni9403", fmt::format("do_dut{}_led_pass", d));
        need(dio, "ni.ni9403", fmt::format("do_dut{}_led_fail", d));
      }
      const Json& cur = need(n, "ni", "ni9227");
      need(cur, "ni.ni9227", "tolerance");
      const Json& vol = need(n, "ni", "ni9221");
      need(vol, "ni.ni9221", "tolerance");
      // For number_of_dut 2, ni9221 must name "voltage_5v_dut1" and "voltage_5v_dut2".
      for (int d = 1; d <= number_of_dut; ++d) need(vol, "ni.ni9221", fmt::format("voltage_5v_dut{}", d));
      // Both values were range-checked as integers by the module loop, so these reads are whole
      // numbers. If do_pwm_bit_1 is 4, do_pwm_bit_4 must be 7.
      if (dio["do_pwm_bit_4"].get<int>() - dio["do_pwm_bit_1"].get<int>() != 3)
        fail("ni.ni9403.do_pwm_bit_4", "must be the fourth line after do_pwm_bit_1 (the bits are one range)");
    }
  }

  // `required_channels` must be present. Every member starting with "channel_", including extra
  // ones, must be an object holding an integer "channel" from 1 to 4.
  void supply(const Json& s, const std::vector<std::string>& required_channels) const {
    object(s, "power_supply");
    flag(need(s, "power_supply", "enabled"), "power_supply.enabled");
    if (s.contains("com_port")) text(s["com_port"], "power_supply.com_port");
    if (s.contains("power_output_stable_time"))
      number(s["power_output_stable_time"], "power_supply.power_output_stable_time", 0);
    for (const auto& ch : required_channels) need(s, "power_supply", ch);
    std::vector<std::pair<std::string, int>> used;
    for (const auto& [member, value] : s.items()) {
      if (member.rfind("channel_", 0) != 0) continue;
      std::string p = join("power_supply", member);
      object(value, p);
      integer(need(value, p, "channel"), join(p, "channel"), 1, 4);
      // `used` holds the channel members seen so far, so if two members share a supply channel,
      // the later one in iteration order is the one reported.
      for (const auto& [other, ch] : used) {
        if (ch == value["channel"].get<int>())
          fail(join(p, "channel"), fmt::format("uses supply channel {} like '{}'", ch, join("power_supply", other)));
      }
      used.emplace_back(member, value["channel"].get<int>());
    }
  }

  // Checks run in a fixed order: unknown members, number_of_dut, tests, step lists, texts and
  // flags, then the hardware sections and the per-key lists. The message therefore names the
  // earliest failing check, not necessarily the first member in the file.
  void run(const Json& cfg) const {
    // A non-object section has no member path to name, so this throws directly instead of calling
    // fail().
    if (!cfg.is_object()) throw Problem{fmt::format("settings.json, test jig '{}': the section must be an object", key_)};
    auto known = members_of(key_);
    for (const auto& [member, value] : cfg.items()) {
      (void)value;
      if (!known.count(member)) fail(member, "is not a setting of this jig");
    }
    // With no "number_of_dut", one DUT is assumed. tb1100 allows at most 4, and the other jigs
    // allow at most 64.
    int duts = 1;
    if (cfg.contains("number_of_dut")) {
      integer(cfg["number_of_dut"], "number_of_dut", 1, key_ == "tb1100" ? 4 : 64);
      duts = cfg["number_of_dut"].get<int>();
    }
    tests(cfg);
    // The members check has already refused "reset_state" and "idle_state" for jigs that do not
    // list them, so for those jigs this loop finds nothing to check.
    for (const char* l : {"test_start", "test_completion", "reset_state", "idle_state"})
      if (cfg.contains(l)) steps(cfg[l], l);
    for (const char* t : {"display_msg", "start_button_message"})
      if (cfg.contains(t)) text(cfg[t], t);
    if (cfg.contains("busy_box_while_running_test")) flag(cfg["busy_box_while_running_test"], "busy_box_while_running_test");
    if (cfg.contains("configure_onboard_control_card"))
      flag(cfg["configure_onboard_control_card"], "configure_onboard_control_card");
    if (cfg.contains("gui_panels")) {
      object(cfg["gui_panels"], "gui_panels");
      for (const auto& [m, v] : cfg["gui_panels"].items()) flag(v, join("gui_panels", m));
    }
    // tb4400aa may leave out "ni" and "power_supply", but if either is present it is still
    // checked.
    bool needs_hardware = key_ != "tb4400aa";
    if (needs_hardware) {
      need(cfg, "", "ni");
      need(cfg, "", "power_supply");
    }
    if (cfg.contains("ni")) ni(cfg["ni"], key_ == "tb1100", duts);
    if (cfg.contains("power_supply")) {
      std::vector<std::string> channels;
      // Any other key leaves `channels` empty, so only the shape and channel uniqueness of
      // "channel_" members are checked.
      if (key_ == "tb1100") channels = {"channel_20V", "channel_5V"};
      if (key_ == "tb2200" || key_ == "tb3300") channels = {"channel_3v3", "channel_48v"};
      supply(cfg["power_supply"], channels);
    }
    if (key_ == "tb1100" || key_ == "tb2200") {
      const Json& boards = need(cfg, "", "supported_PCB_boards");
      list(boards, "supported_PCB_boards");
      for (std::size_t i = 0; i < boards.size(); ++i) text(boards[i], fmt::format("supported_PCB_boards[{}]", i));
    }
    if (key_ == "tb1100") {
      number(need(cfg, "", "discharge_time"), "discharge_time", 0);
      const Json& map = need(cfg, "", "current_map_on_power");
      object(map, "current_map_on_power");
      for (const auto& [board, powers] : map.items()) {
        std::string p = join("current_map_on_power", board);
        object(powers, p);
        for (const auto& [power, lim] : powers.items()) {
          std::string pp = join(p, power);
          object(lim, pp);
          limits(lim, pp);
        }
      }
      // The cast to text is safe here because the board list was checked as texts above. Each
      // supported board must have a map entry, or the entry of the board it is mapped onto.
      for (const auto& board : cfg["supported_PCB_boards"]) {
        std::string b = board.get<std::string>();
        // The panel maps this variant onto TB1100_A_A's limits.
        if (b == "TB1100_A_B") b = "TB1100_A_A";
        if (!map.contains(b)) fail(join("current_map_on_power", b), "is missing (a supported board has no limits)");
      }
    }
  }

 private:
  std::string key_;
};

}  // namespace

bool is_known_jig_key(const std::string& key) { return kJigKeys.count(key) != 0; }

// The key is checked before a Checker is built. A non-Problem exception, such as one raised inside
// the JSON calls, is reported with the same jig prefix.
std::optional<std::string> check_jig_config(const std::string& key, const Json& config) {
  if (!is_known_jig_key(key)) return fmt::format("settings.json: unknown test jig '{}'", key);
  try {
    Checker(key).run(config);
  } catch (const Problem& p) {
    return p.text;
  } catch (const std::exception& e) {
    return fmt::format("settings.json, test jig '{}': {}", key, e.what());
  }
  return std::nullopt;
}

// Checks the file shape first, then returns on the first unknown jig key, and only then looks for
// the requested key.
std::optional<std::string> check_jig_settings(const std::string& key, const Json& settings) {
  if (!settings.is_object()) return std::string("settings.json: the file must hold an object");
  if (!settings.contains("testjig")) return std::string("settings.json: 'testjig' is missing");
  const Json& jigs = settings["testjig"];
  if (!jigs.is_object()) return std::string("settings.json: 'testjig' must be an object");
  for (const auto& [k, v] : jigs.items()) {
    (void)v;
    if (!is_known_jig_key(k)) return fmt::format("settings.json: 'testjig.{}' is not a known test jig", k);
  }
  if (!jigs.contains(key)) return fmt::format("settings.json: 'testjig.{}' is missing", key);
  return check_jig_config(key, jigs[key]);
}

}  // namespace ombrix::testjig
