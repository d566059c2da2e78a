/*
 * Simulates the adapter at the host's end of the line. Bytes from the host pass through the
 * splitter into frames: RDM frames go to the line and its answer is queued at its delay, DMX and
 * other frames are counted, shown to on_host_dmx and passed to the line, and text drives a small
 * menu that only answers in mode 0. Everything the host hears waits in pending_, ordered by due
 * time, until poll releases it; next_event gives the earliest time poll has work, either the
 * splitter's idle deadline or the first pending entry.
 */
#include "sim/lib/vantrel_sim.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace ombrix::sim {

namespace {
constexpr const char* END_LINE = "Press <ENTER> to refresh\r\n";

// Item n of the health menu is SUBSYSTEMS[n-1]; health_status's cases 1 to 9 follow the same
// order.
const char* const SUBSYSTEMS[] = {"USART", "0-10V", "Mode", "WDT", "Relay", "NTC", "LEDs", "Circuit Protection", "DMX"};
}  // namespace

VantrelSim::VantrelSim(SimLine& line, VantrelSettings settings) : line_(line), settings_(std::move(settings)) {}

void VantrelSim::send(TimePoint due, Bytes bytes) {
  // upper_bound places the entry after any with the same due time, so bytes due together leave in
  // the order they were sent.
  auto at = std::upper_bound(pending_.begin(), pending_.end(), due,
                             [](TimePoint t, const Pending& p) { return t < p.due; });
  pending_.insert(at, {due, std::move(bytes)});
}

Bytes VantrelSim::feed(std::span<const std::uint8_t> bytes, TimePoint now) {
  // The first feed marks the start of uptime for System Info.
  if (!started_set_) {
    started_ = now;
    started_set_ = true;
  }
  for (auto& f : splitter_.feed(bytes, now)) frame(std::move(f), now);
  return poll(now);
}

Bytes VantrelSim::poll(TimePoint now) {
  // A frame the splitter closes on idle time is handled first, so an answer it queues for now
  // leaves in this same call.
  if (auto f = splitter_.idle(now)) frame(std::move(*f), now);
  Bytes out;
  while (!pending_.empty() && pending_.front().due <= now) {
    out.insert(out.end(), pending_.front().bytes.begin(), pending_.front().bytes.end());
    pending_.pop_front();
  }
  return out;
}

std::optional<TimePoint> VantrelSim::next_event() const {
  std::optional<TimePoint> t = splitter_.idle_deadline();
  // Empty when neither the splitter nor the queue has anything waiting.
  if (!pending_.empty() && (!t || pending_.front().due < *t)) t = pending_.front().due;
  return t;
}

void VantrelSim::frame(RawFrame f, TimePoint now) {
  switch (f.kind) {
    case RawFrame::Kind::Rdm: {
      ++rdm_frames_;
      auto answer = line_.rdm(f.bytes, now);
      // No answer from the line means the host hears nothing, not an error.
      if (!answer) return;
      // Raw, as the transceiver heard it: a collision or a corrupted answer
      // goes to the host unchecked.
      send(now + to_duration(answer->delay_s), std::move(answer->bytes));
      return;
    }
    case RawFrame::Kind::Text:
      text(std::string(f.bytes.begin(), f.bytes.end()), now);
      return;
    case RawFrame::Kind::Dmx:
    case RawFrame::Kind::Other:
      ++dmx_frames_;
      if (on_host_dmx) on_host_dmx(f.bytes, now);
      line_.dmx(f.bytes, now);
      return;
  }
}

std::string VantrelSim::main_menu() const {
  return std::string("Kestrova Vantrel Main Menu ->\r\n(1) System Info\r\n(2) Subsystem Health/Status\r\n") +
         END_LINE;
}

std::string VantrelSim::system_info(TimePoint now) const {
  // Uptime reads 0 before the first feed.
  auto up = started_set_ ? std::chrono::duration_cast<std::chrono::seconds>(now - started_).count() : 0;
  return fmt::format(
      "Kestrova Vantrel System Info ->\r\n"
      "Product:   Vantrel RS-485 DMX/RDM adapter\r\n"
      "Firmware:  {}\r\n"
      "Serial:    {}\r\n"
      "Line:      250000 baud 8N2\r\n"
      "Uptime:    {} s\r\n"
      "RDM frames: {}\r\n"
      "DMX frames: {}\r\n"
      "(0) Main Menu\r\n{}",
      settings_.firmware, settings_.serial, up, rdm_frames_, dmx_frames_, END_LINE);
}

std::string VantrelSim::health_menu() const {
  std::string s = "Kestrova Vantrel Subsystem Health ->\r\n";
  for (int i = 0; i < 9; ++i) s += fmt::format("({}) {} Status\r\n", i + 1, SUBSYSTEMS[i]);
  return s + "(0) Main Menu\r\n" + END_LINE;
}

// An item outside 1 to 9 leaves the status line empty; text only passes 1 to 9.
std::string VantrelSim::health_status(int item) const {
  std::string status;
  switch (item) {
    case 1: status = "USART: OK, 250000 baud, 0 framing errors"; break;
    case 2: status = "0-10V: OK, input 0.00 V"; break;
    case 3: status = fmt::format("Mode: {}", settings_.mode); break;
    case 4: status = "WDT: OK, no resets since power-up"; break;
    case 5: status = "Relay: closed"; break;
    case 6: status = "NTC: OK, 31.5 C"; break;
    case 7: status = "LEDs: OK"; break;
    case 8: status = "Circuit Protection: OK, no trips"; break;
    case 9: status = fmt::format("DMX: OK, {} frames sent", dmx_frames_); break;
  }
  return "Kestrova Vantrel Subsystem Health ->\r\n" + status + "\r\n" + END_LINE;
}

void VantrelSim::text(const std::string& command, TimePoint now) {
  // Any mode other than 0 ignores text and queues no answer.
  if (settings_.mode != 0) return;
  std::string answer;
  // The enter key (alone) shows the current page again.
  std::string c = command;
  // CR and LF are removed anywhere, so "2\r\n" becomes "2" and a bare "\r\n" becomes empty.
  c.erase(std::remove_if(c.begin(), c.end(), [](char x) { return x == '\r' || x == '\n'; }), c.end());
  // "?" or "0" returns to the main menu from any page.
  if (c == "?" || c == "0") {
    menu_ = Menu::Main;
    answer = main_menu();
  } else if (menu_ == Menu::Main && c == "1") {
    menu_ = Menu::SystemInfo;
    answer = system_info(now);
  } else if (menu_ == Menu::Main && c == "2") {
    menu_ = Menu::SubsystemHealth;
    answer = health_menu();
  } else if (menu_ == Menu::SubsystemHealth && c.size() == 1 && c[0] >= '1' && c[0] <= '9') {
    answer = health_status(c[0] - '0');
  } else if (c.empty()) {
    // An empty line redraws the current page without the invalid-option line.
    answer = menu_ == Menu::Main ? main_menu() : menu_ == Menu::SystemInfo ? system_info(now) : health_menu();
  } else {
    answer = menu_ == Menu::Main ? main_menu() : menu_ == Menu::SystemInfo ? system_info(now) : health_menu();
    // "x" on the main page gives "Invalid option 'x'" followed by the main menu.
    answer = "Invalid option '" + c + "'\r\n" + answer;
  }
  // Queued for now, so the feed that brought the text sends the answer in its own poll.
  send(now, Bytes(answer.begin(), answer.end()));
}

}  // namespace ombrix::sim
