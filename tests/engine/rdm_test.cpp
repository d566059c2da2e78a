/*
 * Drives the RDM request engine of the serial protocol object through a fake interface and checks
 * what it sends and what it returns. Each test installs a responder that runs for every frame the
 * interface sends and queues replies, which the engine's reads take back in order; the fake also
 * counts sends and reads. The cases cover answer sequences and their error codes, transaction
 * numbering and stray answers, broadcast routing, the byte encoding of each named operation, UID
 * removal by index, the manual-mode send gate, and the command lock shared by all interfaces.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "tests/engine/fake_line.hpp"

using namespace ombrix;
using namespace ombrix::test;

namespace {

// Destination of every request; the discovery-answer case also expects it back as the returned
// value.
const Bytes kFixture = maker_uid(0x00000101);
// Default payload of scripted acknowledgements, so a case that succeeds can compare the returned
// value with it.
const Bytes kData{0xDE, 0xAD};

using Reply = std::function<Bytes(const Bytes& req)>;

// Builds the response from the request itself, so it carries the request's transaction number and
// is accepted on the first read.
Reply answer(uint8_t type = P::E120_RESPONSE_TYPE_ACK, Bytes data = kData) {
  return [=](const Bytes& r) { return rdm_response(r, type, data); };
}
// Forces the transaction number. A fresh interface sends transaction 1, so 77 or 78 never match,
// while the AckWithTransactionZero case shows that 0 is accepted as a match.
Reply with_txn(uint8_t txn, Bytes data) {
  return [=](const Bytes& r) { return rdm_response(r, P::E120_RESPONSE_TYPE_ACK, data, txn); };
}
// A corrupted acknowledgement is read once and gives EC_ERROR, not a second read.
Reply garbled() {
  return [](const Bytes& r) { return corrupt(ack(r, kData)); };
}
// An empty reply is expected to be treated like silence, giving EC_NO_RESPONSE after one read.
Reply timeout_message() {
  return [](const Bytes&) { return Bytes{}; };
}

// One scripted case: the replies to queue, and the error code, value and number of reads the
// transaction must end with.
struct ScriptCase {
  const char* name;
  std::vector<Reply> replies;  // queued for the request, in order
  int error_code;
  std::optional<Bytes> value;
  // Two reads happen only after a transaction-number mismatch; the engine then pauses and reads
  // once more.
  int reads;  // receive() calls the transaction makes
};

// Lets gtest print the case name instead of dumping the lambdas.
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class TransactionScript : public ::testing::TestWithParam<ScriptCase> {};

}  // namespace

// Each scripted answer sequence gives the documented result after at most two reads.
TEST_P(TransactionScript, Result) {
  const auto& c = GetParam();
  VirtualClock vc;
  ScopedClock sc(vc);
  FakeInterface f;
  // All scripted replies are queued at once when the request goes out. In MismatchThenSilence the
  // second read therefore finds an empty queue.
  f.responder = [&](Kind, const Bytes& req) {
    for (auto& r : c.replies) f.replies.push_back(r(req));
  };
  auto t0 = vc.now();
  RETURNVAL r = f.proto().get_device_info_by_uid(kFixture);
  EXPECT_EQ(r.error_code, c.error_code);
  EXPECT_EQ(r.value, c.value);
  EXPECT_EQ(f.receives, c.reads);
  // The virtual clock moves only by the engine's own pauses: one 3 ms mismatch pause plus a small
  // margin.
  EXPECT_LE(vc.now() - t0, seconds(0.0031)) << "only a mismatch pauses, for 3 ms";
}

// Test names come from each case's name, e.g. Result/MismatchThenMatch.
INSTANTIATE_TEST_SUITE_P(
    Engine, TransactionScript,
    ::testing::Values(
        ScriptCase{"Ack", {answer()}, EC_NO_ERROR, kData, 1},
        ScriptCase{"AckWithTransactionZero", {with_txn(0, kData)}, EC_NO_ERROR, kData, 1},
        ScriptCase{"MismatchThenMatch", {with_txn(77, {1}), answer()}, EC_NO_ERROR, kData, 2},
        ScriptCase{"TwoMismatches", {with_txn(77, {1}), with_txn(78, {2})}, EC_ERROR, Bytes{}, 2},
        ScriptCase{"MismatchThenSilence", {with_txn(77, {1})}, EC_ERROR, Bytes{}, 2},
        ScriptCase{"Nack", {answer(P::E120_RESPONSE_TYPE_NACK_REASON, {0x00, 0x06})}, EC_NACK, Bytes{}, 1},
        ScriptCase{"AckTimer", {answer(P::E120_RESPONSE_TYPE_ACK_TIMER, {0x00, 0x10})}, EC_ERROR, Bytes{}, 1},
        ScriptCase{"AckOverflow", {answer(P::E120_RESPONSE_TYPE_ACK_OVERFLOW)}, EC_ERROR, Bytes{}, 1},
        ScriptCase{"Silence", {}, EC_NO_RESPONSE, Bytes{}, 1},
        ScriptCase{"WidgetTimeoutMessage", {timeout_message()}, EC_NO_RESPONSE, Bytes{}, 1},
        ScriptCase{"Garbled", {garbled()}, EC_ERROR, Bytes{}, 1},
        ScriptCase{"DiscoveryAnswerHasNoNumber", {[](const Bytes&) { return encode_discovery_response(kFixture); }},
                   EC_NO_ERROR, kFixture, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The mismatch is logged with both numbers.
TEST(RdmEngine, MismatchIsLogged) {
  log::ScopedCapture cap;
  FakeInterface f;
  f.responder = [&](Kind, const Bytes& req) {
    // A fresh interface expects transaction 1, so this reply numbered 9 is skipped; the matching
    // ack queued after it lets the call succeed.
    f.replies.push_back(rdm_response(req, 0, kData, 9));
    f.replies.push_back(ack(req, kData));
  };
  EXPECT_TRUE(f.proto().get_device_info_by_uid(kFixture).ok());
  EXPECT_TRUE(cap.contains("Transaction number mismatch - Recv 9 != Expected 1. sleeping for 3ms"));
}

// Transaction numbers start at 1, run on across requests and wrap from 255 to 1.
TEST(RdmEngine, TransactionNumbersWrap) {
  FakeInterface f;
  f.responder = [&](Kind, const Bytes& req) { f.replies.push_back(ack(req)); };
  // 256 requests: the first 255 carry 1 to 255, and the 256th wraps to 1, never 0.
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(f.proto().get_identify_by_uid(kFixture).ok()) << i;
  auto frames = f.frames(Kind::RDM);
  ASSERT_EQ(frames.size(), 256u);
  EXPECT_EQ(txn_of(frames[0]), 1);
  EXPECT_EQ(txn_of(frames[254]), 255);
  EXPECT_EQ(txn_of(frames[255]), 1);
  // Source UID, port and sub-device of every request.
  EXPECT_EQ(Bytes(frames[0].begin() + 9, frames[0].begin() + 15), kControllerUid);
  EXPECT_EQ(frames[0][16], 1);
  EXPECT_EQ(frames[0][18], 0);
  EXPECT_EQ(frames[0][19], 0);
}

// Requests to all devices go out as discovery requests; the maker's broadcast UID does not.
TEST(RdmEngine, BroadcastRouting) {
  FakeInterface f;
  // All-0xFF destination goes out as a discovery frame. No responder is set, so only the kind of
  // each sent frame is checked.
  f.proto().get_device_info_by_uid(Bytes(6, 0xFF));
  // The maker's broadcast UID still goes out as an ordinary RDM frame.
  f.proto().get_device_info_by_uid(RdmDmxNetworkBase::_BROADCAST_UID());
  f.proto().get_device_info_by_uid(kFixture);
  ASSERT_EQ(f.sent.size(), 3u);
  EXPECT_EQ(f.sent[0].kind, Kind::DISC);
  EXPECT_EQ(f.sent[1].kind, Kind::RDM);
  EXPECT_EQ(f.sent[2].kind, Kind::RDM);
}

// A frame that did not go out gives an error and nothing is read.
TEST(RdmEngine, SendFailure) {
  FakeInterface f;
  // The send reports failure; the engine must return EC_ERROR without waiting on a read.
  f.send_ok = false;
  RETURNVAL r = f.proto().set_start_addr_by_uid(kFixture, 1);
  EXPECT_EQ(r.error_code, EC_ERROR);
  EXPECT_EQ(f.receives, 0);
}

// Answers that arrive twice, or too late, are skipped by their transaction number and never shift later answers.
TEST(RdmEngine, StrayAnswersDoNotShiftLaterAnswers) {
  FakeInterface f;
  std::vector<Bytes> late;
  int n = 0;
  // Trace: request 1 gets two copies of ack 1; the spare copy is read first by request 2, skipped
  // as a mismatch, then ack 2 is read. Request 3 sees only an empty reply and gives no response;
  // its ack is queued ahead of request 4's, skipped by number, and 4 is read. Request 5 reads its
  // own answer, leaving the queue empty.
  f.responder = [&](Kind, const Bytes& req) {
    ++n;
    for (auto& l : late) f.replies.push_back(l);
    late.clear();
    Bytes data{static_cast<uint8_t>(n)};
    if (n == 1) {  // answers twice
      f.replies.push_back(ack(req, data));
      f.replies.push_back(ack(req, data));
    } else if (n == 3) {  // answers after the read time-out
      f.replies.push_back({});
      late.push_back(ack(req, data));
    } else {
      f.replies.push_back(ack(req, data));
    }
  };
  auto& p = f.proto();
  EXPECT_EQ(p.get_device_label_by_uid(kFixture).value, Bytes{1});
  EXPECT_EQ(p.get_device_label_by_uid(kFixture).value, Bytes{2});
  EXPECT_EQ(p.get_device_label_by_uid(kFixture).error_code, EC_NO_RESPONSE);
  EXPECT_EQ(p.get_device_label_by_uid(kFixture).value, Bytes{4});
  EXPECT_EQ(p.get_device_label_by_uid(kFixture).value, Bytes{5});
  EXPECT_TRUE(f.replies.empty());
}

// A caller that retries three times (as the device model does) gets through when two answers are lost.
TEST(RdmEngine, RetriesUnderAnswerLoss) {
  // Each widget model must behave the same under the loss of two answers.
  for (auto widget : {LineModel::Widget::OLD_FIRMWARE, LineModel::Widget::SILENT_DISCOVERY}) {
    FakeInterface f;
    LineModel line(f, widget);
    int asked = 0;
    // The first two requests get no answer; the third gets "OK". So two calls fail and attempts
    // ends at 2.
    line.on_get_set = [&](const Bytes& req) -> std::optional<Bytes> {
      if (++asked <= 2) return std::nullopt;
      return ack(req, Bytes{'O', 'K'});
    };
    // The loop condition assigns each call's result to r before testing it.
    RETURNVAL r;
    int attempts = 0;
    while (attempts < 3 && !(r = f.proto().get_model_desc_by_uid(kFixture)).ok()) ++attempts;
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.value, (Bytes{'O', 'K'}));
    EXPECT_EQ(attempts, 2);
    EXPECT_TRUE(f.replies.empty());
    // The next transaction is answered by its own answer.
    EXPECT_TRUE(f.proto().get_model_desc_by_uid(kFixture).ok());
  }
}

namespace {
// Expected request for one operation: command class, PID and the exact parameter data bytes.
struct OpCase {
  const char* name;
  std::function<RETURNVAL(RdmDmxProtocol&)> op;
  uint8_t cc;
  uint16_t pid;
  Bytes data;
};
void PrintTo(const OpCase& c, std::ostream* os) { *os << c.name; }
class NamedOperation : public ::testing::TestWithParam<OpCase> {};
}  // namespace

// Each named operation sends exactly one request with its PID and encoded argument, and returns its result.
TEST_P(NamedOperation, Request) {
  // Every operation gets the same one-byte ack, so the returned value must be that byte.
  const auto& c = GetParam();
  FakeInterface f;
  f.responder = [&](Kind, const Bytes& req) { f.replies.push_back(ack(req, Bytes{7})); };
  RETURNVAL r = c.op(f.proto());
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.value, Bytes{7});
  auto frames = f.frames(Kind::RDM);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(dest_of(frames[0]), kFixture);
  EXPECT_EQ(cc_of(frames[0]), c.cc);
  EXPECT_EQ(pid_of(frames[0]), c.pid);
  // Compared as hex lists so that a mismatch prints readable bytes.
  EXPECT_EQ(list_hex(pdata_of(frames[0])), list_hex(c.data));
}

// Short names keep the case table within one line per field.
constexpr uint8_t GET = P::E120_GET_COMMAND;
constexpr uint8_t SET = P::E120_SET_COMMAND;

// Encodings shown here: the sensor argument 0x1FF sends only its low byte 0xFF; 16- and 32-bit
// values go big-endian, e.g. start address 300 as 0x01 0x2C and 3, 200 as 0x03 0xC8.
INSTANTIATE_TEST_SUITE_P(
    Engine, NamedOperation,
    ::testing::Values(
        OpCase{"DeviceInfo", [](auto& p) { return p.get_device_info_by_uid(kFixture); }, GET, P::E120_DEVICE_INFO, {}},
        OpCase{"CommsThroughData", [](auto& p) { return p.get_comms_through_data_relay(kFixture); }, GET,
               P::COMMS_THOUGH_DATA, {}},
        OpCase{"SensorValue", [](auto& p) { return p.get_sensor_value_by_uid(kFixture, 0x1FF); }, GET,
               P::E120_SENSOR_VALUE, {0xFF}},
        OpCase{"PotValue", [](auto& p) { return p.get_pot_value_by_uid(kFixture, 2); }, GET, P::POT_WIPER_VALUE, {2}},
        OpCase{"SlotDesc", [](auto& p) { return p.get_slot_desc_by_uid(kFixture, 0x0203); }, GET,
               P::E120_SLOT_DESCRIPTION, {0x02, 0x03}},
        OpCase{"ParamDesc", [](auto& p) { return p.get_manu_param_desc_by_uid(kFixture, P::WOW_ID); }, GET,
               P::E120_PARAMETER_DESCRIPTION, {0x81, 0x04}},
        OpCase{"DmxTestInfo", [](auto& p) { return p.get_ombrix_dmx_test_info(kFixture); }, GET, P::DMX_TEST_INFO, {0}},
        OpCase{"FactoryModeGarbage", [](auto& p) { return p.get_factory_mode_by_uid_with_garbage_value(kFixture); },
               GET, P::FACTORY_MODE, {0}},
        OpCase{"LaunchBootloader", [](auto& p) { return p.launch_bootloader(kFixture); }, SET, P::LAUNCH_BOOTLOADER,
               {}},
        OpCase{"PowerLimit", [](auto& p) { return p.set_power_limit_by_uid(kFixture, 80); }, SET,
               P::POWER_LIMIT_PERCENT, {80}},
        OpCase{"PwmPinMirrored", [](auto& p) { return p.set_pwm_pin_mirrored_by_uid(kFixture, 1); }, SET,
               P::PWM_PIN_MIRRORED, {1}},
        OpCase{"Reset", [](auto& p) { return p.reset_by_uid(kFixture, 0xFF); }, SET, P::E120_RESET_DEVICE, {0xFF}},
        OpCase{"EraseApp", [](auto& p) { return p.erase_app(kFixture); }, SET, P::FIRMWARE_UPGRADE, {0xF3}},
        OpCase{"StartAddress", [](auto& p) { return p.set_start_addr_by_uid(kFixture, 300); }, SET,
               P::E120_DMX_START_ADDRESS, {0x01, 0x2C}},
        OpCase{"PotValueSet", [](auto& p) { return p.set_pot_value_by_uid(kFixture, 3, 200); }, SET,
               P::POT_WIPER_VALUE, {0x03, 0xC8}},
        OpCase{"StartupMode", [](auto& p) { return p.set_dmx_startup_mode_by_uid(kFixture, 2); }, SET,
               P::E137_1_DMX_STARTUP_MODE, {0x00, 0x02}},
        OpCase{"FactoryLock", [](auto& p) { return p.set_ombrix_factory_lock_by_uid(kFixture, 0xA1B2C3D4); }, SET,
               P::FACTORY_LOCK, {0xA1, 0xB2, 0xC3, 0xD4}},
        OpCase{"NtcThreshold", [](auto& p) { return p.set_ntc_thresh_by_uid(kFixture, 0x00501E0A); }, SET,
               P::NTC_THRESHOLD, {0x00, 0x50, 0x1E, 0x0A}},
        OpCase{"DeviceLabel", [](auto& p) { return p.set_device_label_by_uid(kFixture, Bytes{'A', 'b'}); }, SET,
               P::E120_DEVICE_LABEL, {'A', 'b'}},
        OpCase{"ChannelScale",
               [](auto& p) { return p.set_channel_scale_by_uid(kFixture, Bytes{100, 90, 80, 70, 60}); }, SET,
               P::CHANNEL_SCALE, {100, 90, 80, 70, 60}},
        OpCase{"FwInfo",
               [](auto& p) { return p.set_fw_upgrade_info(kFixture, add_u32(1000), Bytes(32, 'x')); }, SET,
               P::FIRMWARE_UPGRADE,
               [] {
                 // The leading 0xF1 byte is followed by size 1000 as big-endian 00 00 03 E8.
                 Bytes b{0xF1, 0, 0, 0x03, 0xE8};
                 b.insert(b.end(), 32, 'x');
                 // Two trailing zero bytes make 1 + 4 + 32 + 2 = 39 bytes, the size FakeBootLoader
                 // checks.
                 b.insert(b.end(), {0, 0});
                 return b;
               }()},
        OpCase{"FwData192", [](auto& p) { return p.set_fw_upgrade_data(kFixture, add_u32(0x2000), Bytes(192, 5)); },
               SET, P::FIRMWARE_UPGRADE,
               [] {
                 // Address 0x2000 is sent as 00 00 20 00. 192 data bytes is the largest payload
                 // accepted; the next test refuses 193.
                 Bytes b{0xF2, 0, 0, 0x20, 0};
                 b.insert(b.end(), 192, 5);
                 return b;
               }()}),
    [](const auto& info) { return std::string(info.param.name); });

// Firmware data beyond 192 bytes is refused without sending anything.
TEST(RdmEngine, OversizedFirmwareData) {
  log::ScopedCapture cap;
  FakeInterface f;
  // One byte over the 192-byte limit: refused before any frame is sent.
  RETURNVAL r = f.proto().set_fw_upgrade_data(kFixture, add_u32(0x2000), Bytes(193, 5));
  EXPECT_EQ(r.error_code, EC_ERROR);
  EXPECT_EQ(r.value, Bytes{});
  EXPECT_TRUE(f.sent.empty());
  EXPECT_TRUE(cap.contains("Firmware data sent is larger than the limited size."));
}

// Discovered UIDs are removed by index, negative indexes counting from the end (-size is the first).
TEST(RdmEngine, RemoveUidByIndex) {
  FakeInterface f;
  LineModel line(f);
  // Four fixtures on the fake line; discovery returns them as found[0..3].
  for (uint32_t d : {1u, 0x40000000u, 0x80000000u, 0xC0000000u}) line.add(maker_uid(d));
  auto found = f.proto().discover_devices();
  ASSERT_EQ(found.size(), 4u);
  auto& p = f.proto();
  // Valid indexes run from -size to size-1. With four UIDs, 4 and -5 are out of range, and -4 is
  // the first.
  EXPECT_FALSE(p.remove_uid_by_index(4));
  EXPECT_FALSE(p.remove_uid_by_index(-5));
  EXPECT_TRUE(p.remove_uid_by_index(-4));
  EXPECT_EQ(p.discovered_uids(), (std::vector<Bytes>{found[1], found[2], found[3]}));
  EXPECT_TRUE(p.remove_uid_by_index(-1));
  EXPECT_EQ(p.discovered_uids(), (std::vector<Bytes>{found[1], found[2]}));
  // Left {found[1], found[2]}; index 0 removes found[1], after which 1 is out of range.
  EXPECT_TRUE(p.remove_uid_by_index(0));
  EXPECT_EQ(p.discovered_uids(), (std::vector<Bytes>{found[2]}));
  EXPECT_FALSE(p.remove_uid_by_index(1));
  EXPECT_TRUE(p.remove_uid_by_index(-1)) << "the only UID left";
  EXPECT_TRUE(p.discovered_uids().empty());
  EXPECT_FALSE(p.remove_uid_by_index(-1));
  EXPECT_FALSE(p.remove_uid_by_index(0));
}

// In manual mode every request waits for one release of the send gate and closes it behind itself.
TEST(RdmEngine, ManualModeGate) {
  FakeInterface f;
  f.responder = [&](Kind, const Bytes& req) { f.replies.push_back(ack(req)); };
  auto& p = f.proto();
  p.set_debug_mode(true);
  p.set_lock_send_cmd(true);
  std::atomic<int> done{0};
  std::thread worker([&] {
    p.get_identify_by_uid(kFixture);
    done = 1;
    p.get_identify_by_uid(kFixture);
    done = 2;
  });
  auto wait_for = [&](int n) {
    for (int i = 0; i < 500 && done.load() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  // Real time: the worker must still be held at the closed gate, with nothing sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(done.load(), 0);
  EXPECT_TRUE(f.sent.empty());
  p.set_lock_send_cmd(false);
  wait_for(1);
  EXPECT_EQ(done.load(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The first request closed the gate again behind itself, so the second waits.
  EXPECT_EQ(done.load(), 1) << "the gate closed again after one request";
  // Reading true here shows the request re-set the lock, not the test.
  EXPECT_TRUE(p.lock_send_cmd());
  p.set_lock_send_cmd(false);
  wait_for(2);
  worker.join();
  EXPECT_EQ(f.frames(Kind::RDM).size(), 2u);

  // Without manual mode the gate is ignored.
  p.reset_lock_debug_mode();
  // After leaving manual mode, a set lock no longer blocks the request.
  p.set_lock_send_cmd(true);
  EXPECT_TRUE(p.get_identify_by_uid(kFixture).ok());
}

namespace {
// Counts transactions in flight across interfaces: a request opens one, the read of its answer closes it.
struct InFlight {
  // now counts open transactions; most records the highest value now reached.
  std::atomic<int> now{0};
  std::atomic<int> most{0};
};
class CountingInterface : public FakeInterface {
 public:
  explicit CountingInterface(InFlight& c) : c_(c) {
    responder = [this](Kind, const Bytes& req) {
      // The send opens a transaction before its answer is queued.
      int n = ++c_.now;
      int m = c_.most.load();
      // Raises most to n unless another thread already stored a larger value;
      // compare_exchange_weak reloads m on failure.
      while (n > m && !c_.most.compare_exchange_weak(m, n)) {
      }
      // Yields to give the other thread's transaction a chance to start inside this window.
      std::this_thread::yield();
      replies.push_back(ack(req));
    };
  }
  // Closes the transaction only after its answer is read; the yield before the read widens the
  // window too.
  std::pair<int, Bytes> receive(int len = -1) override {
    std::this_thread::yield();
    auto r = FakeInterface::receive(len);
    --c_.now;
    return r;
  }

 private:
  InFlight& c_;
};
}  // namespace

// GET and SET transactions of different interfaces never overlap: the command lock is process-wide.
TEST(RdmEngine, CommandLockSerialisesInterfaces) {
  InFlight c;
  CountingInterface a(c), b(c);
  auto run = [](CountingInterface& i, bool set) {
    for (int k = 0; k < 300; ++k) {
      if (set) {
        i.proto().set_identify_by_uid(kFixture, 1);
      } else {
        i.proto().get_identify_by_uid(kFixture);
      }
    }
  };
  // a and b are separate interfaces with their own protocol objects, one running GETs and the
  // other SETs.
  std::thread t1(run, std::ref(a), false), t2(run, std::ref(b), true);
  t1.join();
  t2.join();
  // A peak of 1 means no request of one interface was sent while the other's answer was still
  // unread.
  EXPECT_EQ(c.most.load(), 1);
  EXPECT_EQ(a.frames(Kind::RDM).size(), 300u);
  EXPECT_EQ(b.frames(Kind::RDM).size(), 300u);
}

// The interface's default protocol object is the serial RDM/DMX protocol, made once.
TEST(RdmEngine, InterfacesGetTheSerialProtocol) {
  FakeInterface f;
  // Both calls must give the same pointer, so the object is made only once.
  auto* p = f.interface_protocol();
  EXPECT_NE(dynamic_cast<RdmDmxProtocol*>(p), nullptr);
  EXPECT_EQ(f.interface_protocol(), p);
  EXPECT_EQ(f.proto().controller_uid(), kControllerUid);
  // The address and port set on the interface can be read back from its protocol object.
  f.set_dest_ip_and_port("10.0.0.5", 3);
  EXPECT_EQ(f.proto().node_ip(), "10.0.0.5");
  EXPECT_EQ(f.proto().port_address(), 3);
}
