#pragma once
// A stand-in for the RDM/DMX engine that talks straight to a simulated line:
// each command is built as an RDM frame, answered by the simulated fixtures
// and parsed back into a RETURNVAL the way the engine does (NACK, silence and
// a bad checksum are errors without data). Tests
// queue faults for the next commands, override answers per PID and read the
// log of every command sent. Firmware images go over FIRMWARE_UPGRADE or in
// 0x91 DMX frames; time moves on a VirtualClock.

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/device_engine.hpp"
#include "OmbrixLib/pids/pids.hpp"
#include "OmbrixLib/stop_point.hpp"
#include "sim/lib/sim_line.hpp"

namespace ombrix::test {

struct SentCommand {
  bool set = false;
  uint16_t pid = 0;
  Bytes data;
};

enum class Fault {
  Nack,     // the fixture refuses
  Lost,     // the request goes out and is carried out, no answer comes back
  Unheard,  // the request never reaches the fixture: no answer, nothing done
  Garbled,  // the answer fails its checksum
  Short,    // the answer loses its last bytes
  Stale,    // an error carrying another request's answer (SOFTWARE_VERSION_LABEL), as an engine may report a
            // late answer
};

class LineEngine : public DeviceEngine {
 public:
  static constexpr double TRANSACTION_SEC = 0.01;
  static constexpr double READ_TIMEOUT_SEC = 0.03;
  static constexpr uint8_t ERASE_FLAG = 0xA5;

  LineEngine(sim::SimLine& line, VirtualClock& clock) : line_(line), clock_(clock) {}

  // Faults for the next commands, in order; each is used once.
  std::deque<Fault> faults;
  // Then a fault chosen by what the command is; nothing lets the line answer.
  std::function<std::optional<Fault>(const SentCommand&)> fault_for;
  std::size_t short_by = 1;
  // Answers that replace the line's for one PID (GET and SET alike).
  std::map<uint16_t, std::function<RETURNVAL(const SentCommand&)>> overrides;
  bool fw_transfer = true;
  std::vector<SentCommand> sent;
  std::vector<Bytes> dmx_frames;
  std::string dest_ip;
  int dest_port = -1;

  std::size_t count(uint16_t pid, std::optional<bool> set = std::nullopt) const {
    return static_cast<std::size_t>(std::count_if(sent.begin(), sent.end(), [&](const SentCommand& c) {
      return c.pid == pid && (!set || c.set == *set);
    }));
  }
  std::vector<Bytes> data_of(uint16_t pid, bool set) const {
    std::vector<Bytes> out;
    for (const auto& c : sent)
      if (c.pid == pid && c.set == set) out.push_back(c.data);
    return out;
  }

  RETURNVAL get_command(ByteView uid, uint16_t pid, ByteView data) override {
    return transact(uid, false, pid, data);
  }
  RETURNVAL set_command(ByteView uid, uint16_t pid, ByteView data) override { return transact(uid, true, pid, data); }

  void set_dest_ip_and_port(const std::string& ip, int port) override {
    dest_ip = ip;
    dest_port = port;
  }
  void set_lock_send_cmd(bool) override {}
  void set_debug_mode(bool) override {}

  void erase_app_via_dmx(const Bytes& uid, double delay) override {
    for (int i = 0; i < 6; ++i) {
      Bytes f{PidLoader::E120_SC_MFR};
      f.insert(f.end(), uid.begin(), uid.end());
      f.insert(f.end(), {PidLoader::BOOT_SC_MODE::PROG, ERASE_FLAG, 0, 0, 0, 0});
      dmx(f);
      sleep_s(0.005);
    }
    sleep_s(delay);
  }

  bool supports_fw_transfer() const override { return fw_transfer; }

  bool send_rdm_fw_image(ByteView uid, ByteView data, int max_retries) override {
    Bytes pd{PidLoader::BOOT_SC_MODE::INFO};
    auto size = add_u32(data.size());
    pd.insert(pd.end(), size.begin(), size.end());
    std::string date = "Tue, 03 Jun 2025 14:05:09 -0000";
    Bytes d(32, 0);
    std::copy(date.begin(), date.end(), d.begin());
    pd.insert(pd.end(), d.begin(), d.end());
    pd.insert(pd.end(), {0, 0});
    for (int i = 0; i < max_retries; ++i)
      if (set_command(uid, PidLoader::FIRMWARE_UPGRADE, pd).ok()) return true;
    return false;
  }

  void send_rdm_fw_data(ByteView uid, ByteView data, const FwDataProgressFn& progress, int max_retries) override {
    for (std::size_t off = 0; off < data.size(); off += 192) {
      if (progress) progress(uid_str(uid), static_cast<double>(off) / static_cast<double>(data.size()));
      auto n = std::min<std::size_t>(192, data.size() - off);
      Bytes pd{PidLoader::BOOT_SC_MODE::DATA};
      auto addr = add_u32(0x2000 + off);
      pd.insert(pd.end(), addr.begin(), addr.end());
      pd.insert(pd.end(), data.begin() + static_cast<long>(off), data.begin() + static_cast<long>(off + n));
      bool ok = false;
      for (int i = 0; i < max_retries && !ok; ++i) ok = set_command(uid, PidLoader::FIRMWARE_UPGRADE, pd).ok();
      if (!ok) break;
    }
    if (progress) progress(uid_str(uid), 1.0);
  }

  bool send_dmx_fw_image(ByteView uid, ByteView data) override {
    std::string date = "Tue, 03 Jun 2025 14:05:09 -0000";
    dmx(fw_frame(uid, 0, static_cast<uint16_t>(data.size() & 0xFFFF), Bytes(date.begin(), date.end())));
    sleep_s(send_data_delay_sec());
    return true;
  }

  void send_dmx_fw_data(ByteView uid, ByteView data, const FwDataProgressFn& progress) override {
    for (std::size_t off = 0; off < data.size(); off += 497) {
      if (progress) progress(uid_str(uid), static_cast<double>(off) / static_cast<double>(data.size()));
      auto n = std::min<std::size_t>(497, data.size() - off);
      dmx(fw_frame(uid, static_cast<uint32_t>(0x2000 + off), static_cast<uint16_t>(n),
                   Bytes(data.begin() + static_cast<long>(off), data.begin() + static_cast<long>(off + n))));
      sleep_s(send_data_delay_sec());
    }
    if (progress) progress(uid_str(uid), 1.0);
    line_.dmx_stopped(clock_.now());
  }

  double send_data_delay_sec() const override { return 0.8; }

 private:
  static Bytes fw_frame(ByteView uid, uint32_t addr, uint16_t len, const Bytes& data) {
    Bytes f{PidLoader::E120_SC_MFR};
    f.insert(f.end(), uid.begin(), uid.end());
    f.push_back(PidLoader::BOOT_SC_MODE::DATA);
    auto a = add_u32(addr);
    f.insert(f.end(), a.begin(), a.end());
    auto l = add_u16(len);
    f.insert(f.end(), l.begin(), l.end());
    f.insert(f.end(), data.begin(), data.end());
    f.resize(511, 0);
    auto crc = add_u16(calculate_crc16(f));
    f.insert(f.end(), crc.begin(), crc.end());
    return f;
  }

  void dmx(const Bytes& frame) {
    dmx_frames.push_back(frame);
    line_.dmx(frame, clock_.now());
  }

  RETURNVAL transact(ByteView uid, bool set, uint16_t pid, ByteView data) {
    stop_point();
    SentCommand cmd{set, pid, Bytes(data.begin(), data.end())};
    sent.push_back(cmd);
    std::optional<Fault> fault;
    if (!faults.empty()) {
      fault = faults.front();
      faults.pop_front();
    } else if (fault_for) {
      fault = fault_for(cmd);
    }
    if (fault == Fault::Nack) {
      clock_.advance(seconds(TRANSACTION_SEC));
      return RETURNVAL(EC_NACK, Bytes{});
    }
    if (fault == Fault::Unheard) {
      clock_.advance(seconds(READ_TIMEOUT_SEC));
      return RETURNVAL(EC_NO_RESPONSE, Bytes{});
    }
    RETURNVAL r;
    if (auto it = overrides.find(pid); it != overrides.end()) {
      r = it->second(cmd);
      clock_.advance(seconds(TRANSACTION_SEC));
    } else {
      r = on_line(uid, set, pid, data);
    }
    if (fault == Fault::Lost) {
      clock_.advance(seconds(READ_TIMEOUT_SEC));
      return RETURNVAL(EC_NO_RESPONSE, Bytes{});
    }
    if (fault == Fault::Garbled) return RETURNVAL(EC_ERROR, Bytes{});
    if (fault == Fault::Stale)
      return RETURNVAL(EC_ERROR, on_line(uid, false, PidLoader::E120_SOFTWARE_VERSION_LABEL, {}).value);
    if (fault == Fault::Short && r.value) r.value->resize(r.value->size() > short_by ? r.value->size() - short_by : 0);
    return r;
  }

  RETURNVAL on_line(ByteView uid, bool set, uint16_t pid, ByteView data) {
    sim::RdmFrame f;
    std::copy_n(uid.begin(), std::min<std::size_t>(6, uid.size()), f.dest.begin());
    f.src = {0x45, 0x4E, 0x00, 0x00, 0x00, 0x01};
    f.tn = ++tn_;
    f.port_or_type = 1;
    f.cc = set ? PidLoader::E120_SET_COMMAND : PidLoader::E120_GET_COMMAND;
    f.pid = pid;
    f.pd.assign(data.begin(), data.end());
    auto answer = line_.rdm(sim::build_rdm(f), clock_.now());
    if (!answer || answer->delay_s > 0) {
      clock_.advance(seconds(READ_TIMEOUT_SEC));
      return RETURNVAL(EC_NO_RESPONSE, Bytes{});
    }
    clock_.advance(seconds(TRANSACTION_SEC));
    auto parsed = sim::parse_rdm(answer->bytes);
    if (!parsed || answer->garbled) return RETURNVAL(EC_NO_ERROR, Bytes{});
    if (parsed->port_or_type == PidLoader::E120_RESPONSE_TYPE_NACK_REASON) return RETURNVAL(EC_NACK, Bytes{});
    if (parsed->port_or_type != PidLoader::E120_RESPONSE_TYPE_ACK) return RETURNVAL(EC_ERROR, Bytes{});
    return RETURNVAL(EC_NO_ERROR, parsed->pd);
  }

  sim::SimLine& line_;
  VirtualClock& clock_;
  uint8_t tn_ = 0;
};

}  // namespace ombrix::test
