#include "sim/lib/dali_sim.hpp"

#include <algorithm>
#include <regex>
#include <fmt/format.h>

namespace ombrix::sim {

DaliSim::DaliSim(DaliSettings settings) : settings_(std::move(settings)) {
  if (settings_.starts_in_bootloader) enter_bootloader();
}

std::string DaliSim::version_of_image(const Bytes& image, const std::string& fallback) {
  // The gateway's application names itself in its image; it reports that
  // version in the maker's label form.
  static const std::regex pattern(R"(Kestrova DALI Gateway v(\d+)\.(\d+))");
  std::string text(image.begin(), image.end());
  std::smatch m;
  if (std::regex_search(text, m, pattern))
    return fmt::format("RQ5036_{:0>2}.{:0>2}", m[1].str(), m[2].str());
  return fallback;
}

void DaliSim::enter_bootloader() {
  LineConfig c;
  c.auto_address_relays = false;
  c.timing.mode = TimingMode::Instant;
  FixtureDesc d;
  d.uid = settings_.uid;
  d.model = "DALI Gateway Bootloader";
  d.manufacturer = "Kestrova";
  d.software_version_label = settings_.version;
  d.boot_version_label = "DALI-BL g2 1.0";
  d.in_boot_loader = true;
  d.factory_key = 0;
  d.turnaround_s = 200e-6;
  c.fixtures.push_back(d);
  boot_line_ = std::make_unique<SimLine>(c);
  state_ = State::Bootloader;
}

void DaliSim::send(TimePoint due, Bytes bytes) {
  auto at = std::upper_bound(pending_.begin(), pending_.end(), due,
                             [](TimePoint t, const Pending& p) { return t < p.due; });
  pending_.insert(at, {due, std::move(bytes)});
}

void DaliSim::send(TimePoint due, std::string text) { send(due, Bytes(text.begin(), text.end())); }

Bytes DaliSim::feed(std::span<const std::uint8_t> bytes, TimePoint now) {
  for (auto& f : splitter_.feed(bytes, now)) {
    if (state_ == State::Application) {
      // The application reads text; frames on its port mean nothing to it.
      if (f.kind == RawFrame::Kind::Text) text(std::string(f.bytes.begin(), f.bytes.end()), now);
      continue;
    }
    if (f.kind != RawFrame::Kind::Rdm) continue;
    auto answer = boot_line_->rdm(f.bytes, now);
    if (answer) send(now, std::move(answer->bytes));
    if (boot_loader().fw_complete() && flashed_ != boot_loader().flash()) {
      flashed_ = boot_loader().flash();
      ++images_;
    }
  }
  return poll(now);
}

Bytes DaliSim::poll(TimePoint now) {
  if (auto f = splitter_.idle(now); f && f->kind == RawFrame::Kind::Text && state_ == State::Application)
    text(std::string(f->bytes.begin(), f->bytes.end()), now);
  // A whole image starts the new application once the boot loader has restarted.
  if (state_ == State::Bootloader && boot_loader().fw_complete() && !boot_loader().in_boot_loader(now)) {
    const auto& label = boot_loader().software_version_label();
    settings_.version = version_of_image(boot_loader().flash(), label.empty() ? settings_.version : label);
    state_ = State::Application;
  }
  Bytes out;
  while (!pending_.empty() && pending_.front().due <= now) {
    out.insert(out.end(), pending_.front().bytes.begin(), pending_.front().bytes.end());
    pending_.pop_front();
  }
  return out;
}

std::optional<TimePoint> DaliSim::next_event() const {
  std::optional<TimePoint> t = splitter_.idle_deadline();
  if (!pending_.empty() && (!t || pending_.front().due < *t)) t = pending_.front().due;
  // A new image starting needs no wake-up of its own: the server polls at
  // least every 10 ms, well within the boot loader's restart.
  return t;
}

void DaliSim::text(const std::string& command, TimePoint now) {
  std::string c = command;
  c.erase(std::remove_if(c.begin(), c.end(), [](char x) { return x == '\r' || x == '\n'; }), c.end());
  if (c == "?") {
    send(now, std::string("DALI GATEWAY\r\n"));
  } else if (c == "v") {
    send(now, settings_.version + "\r\n");
  } else if (c == "d") {
    send(now, uid_text(settings_.uid) + "\r\n");
  } else if (c == "lbt#") {
    send(now, std::string("OK\r\n"));
    if (!settings_.stays_in_application) enter_bootloader();
  } else if (c == "c") {
    send(now, std::string("CLOSED\r\n"));
  }
  // Anything else goes unanswered, as on the gateway.
}

}  // namespace ombrix::sim
