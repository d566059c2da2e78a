// The Vantrel interface on a scripted port: raw frames, each after a break,
// answers read within one window, the text menu and its faulty answers.

#include <gtest/gtest.h>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/device.hpp"
#include "OmbrixLib/interface_protocols/rdm_dmx_protocol.hpp"
#include "OmbrixLib/network_interfaces/vantrel.hpp"
#include "OmbrixLib/pids/pids.hpp"
#include "sim/lib/line_config.hpp"
#include "sim/lib/sim_line.hpp"
#include "tests/vantrel/raw_line_port.hpp"

using namespace ombrix;
using namespace ombrix::test;

namespace {

using P = PidLoader;

Bytes uid_bytes(const sim::Uid& u) { return Bytes(u.begin(), u.end()); }

// A Vantrel device in front of a simulated line of `fixtures`, activated.
struct LineBehindVantrel {
  explicit LineBehindVantrel(int fixtures = 3) : line(sim::default_line_config(fixtures)) {
    script->respond = [this](const Bytes& w) -> std::vector<RawReply> {
      if (w.empty()) return {};
      if (w[0] == 0xCC) {
        auto answer = line.rdm(w, std::chrono::steady_clock::now());
        if (!answer) return {};
        bool late = late_answers > 0;
        if (late) --late_answers;
        return {{answer->bytes, late}};
      }
      if (w[0] == 0x00) line.dmx(w, std::chrono::steady_clock::now());
      if (menu) return {{menu(w), false}};
      return {};
    };
    iface = std::make_shared<Vantrel>("/dev/fake-vantrel", "SN1");
    iface->set_port_factory(raw_port_factory(script));
    run_until_complete(iface->activate());
  }
  ~LineBehindVantrel() { run_until_complete(iface->deactivate()); }
  RdmDmxProtocol& proto() { return *dynamic_cast<RdmDmxProtocol*>(iface->interface_protocol()); }

  sim::SimLine line;
  std::shared_ptr<RawLineScript> script = std::make_shared<RawLineScript>();
  std::function<Bytes(const Bytes& written)> menu;
  int late_answers = 0;
  std::shared_ptr<Vantrel> iface;
};

// Discovery, GET, SET and DMX go out as the raw frames, each preceded by a
// break; the line's fixtures take them and their answers are decoded.
TEST(VantrelFrames, RawFramesAfterABreakReachTheLine) {
  LineBehindVantrel v(3);
  EXPECT_EQ(v.script->baud, 250000);
  EXPECT_EQ(v.script->stop_bits, 2);

  auto uids = v.proto().discover_devices(false);
  std::vector<Bytes> expected;
  for (auto& f : v.line.fixtures()) expected.push_back(uid_bytes(f->uid()));
  std::sort(uids.begin(), uids.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(uids, expected);

  Bytes target = uid_bytes(v.line.fixtures()[1]->uid());
  std::string label = "Stage left";
  auto set = v.proto().set_command(target, P::E120_DEVICE_LABEL, Bytes(label.begin(), label.end()));
  ASSERT_TRUE(set.ok());
  EXPECT_EQ(v.line.fixtures()[1]->device_label(), label);
  auto get = v.proto().get_command(target, P::E120_DEVICE_LABEL);
  ASSERT_TRUE(get.ok());
  EXPECT_EQ(get.value, Bytes(label.begin(), label.end()));

  ASSERT_TRUE(v.proto().send(Bytes{10, 20, 30}, false).ok());
  EXPECT_EQ(v.line.fixtures()[0]->dmx_levels()[0], 10);
  EXPECT_EQ(v.line.fixtures()[0]->dmx_levels()[2], 30);

  const auto& w = v.script->written;
  ASSERT_FALSE(w.empty());
  EXPECT_EQ(v.script->breaks_before_write, static_cast<int>(w.size())) << "a frame went out without its break";
  EXPECT_EQ(w.back().size(), 513u);
  EXPECT_EQ(w.back()[0], 0x00);
  for (std::size_t i = 0; i + 1 < w.size(); ++i) EXPECT_EQ(w[i][0], 0xCC) << "RDM frame " << i << " is not raw";
}

// An answer that misses its 30 ms window fails its request without data; the
// device model asks again and gets the value.
TEST(VantrelFrames, SlowAnswerFailsCleanlyAndTheRetryGetsIt) {
  LineBehindVantrel v(1);
  Bytes target = uid_bytes(v.line.fixtures()[0]->uid());
  v.late_answers = 1;
  auto r = v.proto().get_command(target, P::E120_SOFTWARE_VERSION_LABEL);
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(!r.value || r.value->empty()) << "a failed request carried data";

  v.late_answers = 1;
  std::size_t before = v.script->written.size();
  Device dev(target, v.iface.get());
  EXPECT_EQ(dev.get_software_version_label(true), v.line.fixtures()[0]->software_version_label());
  EXPECT_EQ(v.script->written.size() - before, 2u) << "the retry did not apply";
}

// A firmware data frame goes out 10 more times, data_delay / 10 apart: the
// adapter does not repeat frames by itself.
TEST(VantrelFrames, FirmwareDataFrameRepeatedTenTimes) {
  VirtualClock clock;
  ScopedClock use(clock);
  LineBehindVantrel v(1);
  std::vector<Clock::time_point> at;
  v.script->respond = [&](const Bytes&) -> std::vector<RawReply> {
    at.push_back(clock.now());
    return {};
  };
  Bytes frame{0x91, 0x7A, 0x70, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 1, 2, 3};
  v.iface->handle_mfr_boot_data_frame(0.8, frame);
  ASSERT_EQ(at.size(), 10u);
  for (std::size_t i = 1; i < at.size(); ++i)
    EXPECT_NEAR(std::chrono::duration<double>(at[i] - at[i - 1]).count(), 0.08, 1e-6);
  for (std::size_t i = v.script->written.size() - 10; i < v.script->written.size(); ++i)
    EXPECT_EQ(v.script->written[i], frame);
  EXPECT_EQ(v.iface->get_params(), (InterfaceParams{"", "10", true, true}));
}

const std::string kMain =
    "Kestrova Vantrel Main Menu ->\r\n(1) System Info\r\n(2) Subsystem Health/Status\r\n"
    "Press <ENTER> to show this menu again\r\n";
const std::string kInfo =
    "Kestrova Vantrel System Info ->\r\nFirmware: 3.1.4\r\nSerial: VT-0042\r\n(0) Main Menu\r\n"
    "Press <ENTER> to refresh\r\n";
const std::string kHealth =
    "Kestrova Vantrel Subsystem Health ->\r\n(2) 0-10V Status\r\n(1) USART Status\r\n(2) 0-10V Status\r\n"
    "(0) Main Menu\r\nPress <ENTER> to refresh\r\n";

struct ParseCase {
  const char* name;
  std::string raw;
  MenuProblem problem;
  MenuLevel level;
};

// Each answer is taken for what it is: whole, cut short, garbled, not a menu answer, none.
TEST(VantrelMenuAnswer, ClassifiesAnswers) {
  const ParseCase cases[] = {
      {"main", kMain, MenuProblem::None, MenuLevel::MAIN},
      {"info after noise", "junk\r\n" + kInfo, MenuProblem::None, MenuLevel::SYSTEM_INFO},
      {"cut short", kInfo.substr(0, 50), MenuProblem::CutShort, MenuLevel::SYSTEM_INFO},
      {"garbled", std::string("Kestrova Vantrel Main Menu ->\r\n\xFE\x13") + "Press <ENTER>\r\n", MenuProblem::Garbled,
       MenuLevel::UNKNOWN},
      {"no prompt", "Firmware: 3.1.4\r\nPress <ENTER>\r\n", MenuProblem::NoPrompt, MenuLevel::UNKNOWN},
      {"arrow before name", "-> Kestrova Vantrel Main Menu\r\nPress <ENTER>\r\n", MenuProblem::NoPrompt,
       MenuLevel::UNKNOWN},
      {"nothing", "", MenuProblem::NoAnswer, MenuLevel::UNKNOWN},
      {"prompt is the last word", "Invalid option\r\nKestrova Vantrel Main Menu ->\r\n", MenuProblem::None,
       MenuLevel::MAIN},
      {"two prompts, the last counts", "Kestrova Vantrel Main Menu ->\r\n" + kHealth, MenuProblem::None,
       MenuLevel::SUBSYSTEM_HEALTH},
  };
  for (const auto& c : cases) {
    auto a = parse_menu_answer(c.raw);
    EXPECT_EQ(a.problem, c.problem) << c.name;
    EXPECT_EQ(a.level, c.level) << c.name;
    EXPECT_EQ(a.ok(), a.error().empty()) << c.name;
  }
  auto h = parse_menu_answer(kHealth);
  EXPECT_EQ(h.menu, (std::vector<std::string>{"(0) Main Menu", "(1) USART Status", "(2) 0-10V Status"}));
}

// What a person sees: from the last prompt on, without the numbered choices
// (the panel's buttons) and the terminal's "<ENTER>" line, one empty line at
// most where they were, nothing blank at either end.
TEST(VantrelMenuAnswer, DisplayText) {
  const std::pair<std::string, std::string> cases[] = {
      {"Invalid option\r\nKestrova Vantrel Main Menu ->", "Kestrova Vantrel Main Menu ->"},
      {kMain, "Kestrova Vantrel Main Menu ->"},
      {kInfo, "Kestrova Vantrel System Info ->\nFirmware: 3.1.4\nSerial: VT-0042"},
      {"Kestrova Vantrel System Info ->\r\n\r\n(1) A\r\n  \r\nUptime: 5 s\r\n(2) B\r\nDone\r\n\r\n",
       "Kestrova Vantrel System Info ->\n\nUptime: 5 s\n\nDone"},
  };
  for (const auto& [raw, shown] : cases) EXPECT_EQ(display_text(parse_menu_answer(raw)), shown) << raw;
}

// A scripted menu: "?" and "0" give the main menu, "1" the system information,
// "2" the health menu, a digit there one subsystem's status.
std::function<Bytes(const Bytes&)> menu_device(std::vector<std::string>& heard) {
  return [&heard](const Bytes& w) -> Bytes {
    std::string cmd(w.begin(), w.end());
    heard.push_back(cmd);
    std::string out;
    if (cmd == "?" || cmd == "0") out = kMain;
    else if (cmd == "1" && heard.size() >= 2 && heard[heard.size() - 2] != "2") out = kInfo;
    else if (cmd == "2") out = kHealth;
    else out = "Kestrova Vantrel Subsystem Health ->\r\nStatus of " + cmd + ": OK\r\nPress <ENTER> to refresh\r\n";
    return Bytes(out.begin(), out.end());
  };
}

// The menu is opened once with "?" at the slow pace, navigated, read, and the
// port goes back to the frame pace afterwards.
TEST(VantrelTextMenu, ReadsSystemInformationAndHealth) {
  LineBehindVantrel v(0);
  std::vector<std::string> heard;
  v.menu = menu_device(heard);
  auto info = v.iface->read_system_information();
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_NE(info.text.find("Serial: VT-0042"), std::string::npos);
  EXPECT_DOUBLE_EQ(v.script->timeout, Vantrel::MENU_READ_TIMEOUT);
  EXPECT_FALSE(v.iface->is_menu_closed());

  auto health = v.iface->read_subsystem_health(1);
  ASSERT_TRUE(health.ok()) << health.error();
  EXPECT_NE(health.text.find("Status of 1: OK"), std::string::npos);
  EXPECT_EQ(heard, (std::vector<std::string>{"?", "0", "1", "0", "2", "1"}));
  EXPECT_THROW(v.iface->read_subsystem_health(10), std::out_of_range);
  EXPECT_THROW(v.iface->read_subsystem_health(0), std::out_of_range);

  v.iface->restore_rdm_dmx_settings();
  EXPECT_DOUBLE_EQ(v.script->timeout, 0.03);
}

// A silent device is asked 3 times, then every read says so; answers that
// are cut short or garbled are never shown as the device's information.
TEST(VantrelTextMenu, SilentCutShortAndGarbledDevices) {
  LineBehindVantrel v(0);
  std::vector<std::string> heard;
  v.menu = [&heard](const Bytes& w) {
    heard.emplace_back(w.begin(), w.end());
    return Bytes{};
  };
  EXPECT_EQ(v.iface->open_text_menu(), "");
  EXPECT_EQ(heard, (std::vector<std::string>{"?", "?", "?"}));
  EXPECT_TRUE(v.iface->is_menu_closed());
  auto silent = v.iface->read_system_information();
  EXPECT_EQ(silent.problem, MenuProblem::NoAnswer);
  EXPECT_EQ(silent.error(), "No response from Vantrel. Make sure it is in mode 0.");

  for (auto [fault, problem] : {std::pair{0, MenuProblem::CutShort}, std::pair{1, MenuProblem::Garbled}}) {
    LineBehindVantrel d(0);
    std::vector<std::string> h;
    auto good = menu_device(h);
    d.menu = [&, fault](const Bytes& w) {
      Bytes b = good(w);
      if (std::string(w.begin(), w.end()) != "1") return b;
      if (fault == 0) b.resize(40);
      else b[45] = 0xF3;
      return b;
    };
    auto info = d.iface->read_system_information();
    EXPECT_EQ(info.problem, problem);
    EXPECT_FALSE(info.error().empty());
  }
}

}  // namespace
