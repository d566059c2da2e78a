#pragma once
// Test doubles for the protocol engine: a scripted interface that records
// the exact frames it is asked to send and plays queued answers from
// receive(), and a line of fake fixtures that answer (and misbehave) the way
// responders behind a widget do.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/interface_protocols/rdm_dmx_protocol.hpp"
#include "OmbrixLib/network_interfaces/rdm_dmx_network_base.hpp"
#include "OmbrixLib/pids/pids.hpp"
#include "OmbrixLib/rdm_dmx_pkt_lib/rdm_message.hpp"

namespace ombrix::test {

using P = PidLoader;

enum class Kind { DISC, RDM, DMX, STOP };

struct Sent {
  Kind kind;
  Bytes bytes;
  bool flag = false;  // log_msg, or on_change for a stop
};

// The controller UID the fake interface reports.
inline const Bytes kControllerUid{0x45, 0x4E, 0x12, 0x34, 0x56, 0x78};

class FakeInterface : public RdmDmxNetworkBase {
 public:
  FakeInterface() : RdmDmxNetworkBase(std::nullopt, std::nullopt) {}

  std::string class_name() const override { return "FakeInterface"; }
  double MIN_DMX_SEND_DELAY() const override { return min_dmx_send_delay; }
  Bytes get_uid() override { return kControllerUid; }

  bool send_disc_req(std::span<const uint8_t> data) override { return record(Kind::DISC, data, false); }
  bool send_rdm_req(std::span<const uint8_t> data, bool log_msg = false) override {
    return record(Kind::RDM, data, log_msg);
  }
  bool send_dmx(std::span<const uint8_t> data, bool log_msg = false) override {
    return record(Kind::DMX, data, log_msg);
  }
  void stop_dmx(bool on_change = true) override {
    std::lock_guard lk(sent_mutex_);
    sent.push_back({Kind::STOP, {}, on_change});
  }
  void handle_mfr_boot_data_frame(double data_delay_sec, std::span<const uint8_t> payload) override {
    boot_frame_delays.push_back(data_delay_sec);
    RdmDmxNetworkBase::handle_mfr_boot_data_frame(data_delay_sec, payload);
  }

  // One queued answer per call; an empty entry stands for a widget's
  // time-out message, an empty queue for silence until the read time-out.
  std::pair<int, Bytes> receive(int = -1) override {
    ++receives;
    if (replies.empty()) return {0, {}};
    Bytes b = std::move(replies.front());
    replies.pop_front();
    return {static_cast<int>(b.size()), b};
  }

  RdmDmxProtocol& proto() { return *dynamic_cast<RdmDmxProtocol*>(interface_protocol()); }

  // Safe while a worker sends; `sent` itself is read after the worker ends.
  std::vector<Bytes> frames(Kind k) const {
    std::lock_guard lk(sent_mutex_);
    std::vector<Bytes> out;
    for (const auto& s : sent)
      if (s.kind == k) out.push_back(s.bytes);
    return out;
  }

  std::vector<Sent> sent;
  std::deque<Bytes> replies;
  std::function<void(Kind, const Bytes&)> responder;
  bool send_ok = true;
  double min_dmx_send_delay = 0.5;
  int receives = 0;
  std::vector<double> boot_frame_delays;

 private:
  mutable std::mutex sent_mutex_;
  bool record(Kind k, std::span<const uint8_t> data, bool flag) {
    Bytes b(data.begin(), data.end());
    {
      std::lock_guard lk(sent_mutex_);
      sent.push_back({k, b, flag});
    }
    if (!send_ok) return false;
    if (responder) responder(k, b);
    return true;
  }
};

// Fields of a request frame.
inline uint8_t txn_of(const Bytes& f) { return f.at(15); }
inline uint8_t cc_of(const Bytes& f) { return f.at(20); }
inline uint16_t pid_of(const Bytes& f) { return static_cast<uint16_t>(f.at(21) << 8 | f.at(22)); }
inline Bytes dest_of(const Bytes& f) { return Bytes(f.begin() + 3, f.begin() + 9); }
inline Bytes pdata_of(const Bytes& f) { return Bytes(f.begin() + 24, f.begin() + 24 + f.at(23)); }
inline bool is_rdm(const Bytes& f) { return f.size() >= 26 && f[0] == 0xCC; }

// The answer a responder gives to `request`.
inline Bytes rdm_response(const Bytes& request, uint8_t response_type, ByteView data = {},
                          std::optional<uint8_t> txn = std::nullopt) {
  Bytes r{0xCC, 0x01, 0};
  Bytes src(request.begin() + 9, request.begin() + 15);
  Bytes dst(request.begin() + 3, request.begin() + 9);
  r.insert(r.end(), src.begin(), src.end());
  r.insert(r.end(), dst.begin(), dst.end());
  r.push_back(txn.value_or(txn_of(request)));
  r.push_back(response_type);
  r.push_back(0);
  r.push_back(request[18]);
  r.push_back(request[19]);
  r.push_back(static_cast<uint8_t>(cc_of(request) + 1));
  r.push_back(request[21]);
  r.push_back(request[22]);
  r.push_back(static_cast<uint8_t>(data.size()));
  r.insert(r.end(), data.begin(), data.end());
  r[2] = static_cast<uint8_t>(r.size());
  auto sum = add_u16(get_checksum(r));
  r.insert(r.end(), sum.begin(), sum.end());
  return r;
}

inline Bytes ack(const Bytes& request, ByteView data = {}) { return rdm_response(request, P::E120_RESPONSE_TYPE_ACK, data); }

inline Bytes corrupt(Bytes b) {
  b.back() ^= 0xFF;
  return b;
}

// Several responders answering at once: their bytes run into each other and
// the checksum never holds.
inline Bytes garble(const std::vector<Bytes>& answers) {
  Bytes out;
  for (const auto& a : answers) {
    if (a.size() > out.size()) out.resize(a.size(), 0);
    for (std::size_t i = 0; i < a.size(); ++i) out[i] |= a[i];
  }
  if (!out.empty()) out.back() = 0x00;  // encoded checksum bytes are never 0
  return out;
}

inline Bytes uid_of(uint64_t address) {
  Uid u = address_to_uid(address);
  return Bytes(u.begin(), u.end());
}

inline Bytes maker_uid(uint32_t device) { return uid_of((uint64_t{MFR_OMBRIX_ID} << 32) | device); }

// Fixtures on one line behind a widget.
struct FakeFixture {
  Bytes uid;
  bool muted = false;
  bool acks_mute = true;      // false: never acknowledges DISC_MUTE
  bool honours_mute = true;   // false: acknowledges, then answers anyway
  int garble_next_answers = 0;  // discovery answers sent with a bad checksum
};

class LineModel {
 public:
  // How the widget ends a request, as the interface reports it: a time-out
  // message when nothing answered comes out of receive() as an empty read;
  // a time-out message that follows an answer is the interface's to swallow.
  enum class Widget {
    OLD_FIRMWARE,       // a time-out message whenever nothing answered (every known widget firmware)
    SILENT_DISCOVERY,   // nothing at all after a discovery request nobody answered: the read time-out ends it
  };

  explicit LineModel(FakeInterface& f, Widget w = Widget::OLD_FIRMWARE) : widget(w), f_(f) {
    f_.responder = [this](Kind k, const Bytes& req) { on_request(k, req); };
  }

  FakeFixture& add(Bytes uid) {
    fixtures.push_back({std::move(uid)});
    return fixtures.back();
  }

  // Distinct random UIDs in the maker's range.
  void add_random(int n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::set<uint32_t> ids;
    while (static_cast<int>(ids.size()) < n) ids.insert(static_cast<uint32_t>(rng()));
    for (auto id : ids) add(maker_uid(id));
  }

  std::set<Bytes> uids() const {
    std::set<Bytes> s;
    for (const auto& x : fixtures) s.insert(x.uid);
    return s;
  }

  std::vector<FakeFixture> fixtures;
  Widget widget;
  std::vector<std::pair<uint64_t, uint64_t>> probes;  // DISC_UNIQUE_BRANCH ranges in order
  std::vector<Bytes> mutes;                            // DISC_MUTE destinations in order
  int unmutes = 0;
  // Non-discovery requests; returns the answer (nothing: no answer).
  std::function<std::optional<Bytes>(const Bytes&)> on_get_set;

 private:
  void on_request(Kind k, const Bytes& req) {
    if (k == Kind::DMX || k == Kind::STOP || !is_rdm(req)) return;
    bool discovery_request = k == Kind::DISC;
    std::vector<Bytes> answers;
    Bytes dest = dest_of(req);
    bool to_all = dest == Bytes(6, 0xFF);
    if (cc_of(req) == P::E120_DISCOVERY_COMMAND) {
      switch (pid_of(req)) {
        case P::E120_DISC_UNIQUE_BRANCH: {
          Bytes pd = pdata_of(req);
          uint64_t lo = uid_to_address(ByteView(pd).first(6)), hi = uid_to_address(ByteView(pd).subspan(6, 6));
          probes.emplace_back(lo, hi);
          for (auto& x : fixtures) {
            uint64_t a = uid_to_address(x.uid);
            if (!x.muted && a >= lo && a <= hi) {
              Bytes enc = encode_discovery_response(x.uid);
              if (x.garble_next_answers > 0) {
                --x.garble_next_answers;
                enc = corrupt(enc);
              }
              answers.push_back(enc);
            }
          }
          break;
        }
        case P::E120_DISC_MUTE:
          if (!to_all) mutes.push_back(dest);
          for (auto& x : fixtures) {
            if (!to_all && x.uid != dest) continue;
            if (!x.acks_mute) continue;
            if (x.honours_mute) x.muted = true;
            if (!to_all) answers.push_back(ack(req, Bytes{0, 0}));
          }
          break;
        case P::E120_DISC_UN_MUTE:
          if (to_all) ++unmutes;
          for (auto& x : fixtures)
            if (to_all || x.uid == dest) x.muted = false;
          break;
      }
    } else if (on_get_set) {
      if (auto a = on_get_set(req)) answers.push_back(*a);
    }

    if (answers.size() == 1) {
      f_.replies.push_back(answers[0]);
    } else if (answers.size() > 1) {
      f_.replies.push_back(garble(answers));
    }
    if (answers.empty() && !(discovery_request && widget == Widget::SILENT_DISCOVERY)) f_.replies.push_back({});
  }

  FakeInterface& f_;
};

}  // namespace ombrix::test
