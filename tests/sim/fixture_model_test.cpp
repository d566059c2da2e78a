#include <gtest/gtest.h>

#include <array>
#include <set>

#include "sim/lib/sim_fixture.hpp"
#include "sim/lib/sim_line.hpp"
#include "sim_test_support.hpp"

using namespace ombrix;
using namespace ombrix::sim;
using namespace ombrix::sim::test;
using P = PidLoader;

namespace {

Uid mk_uid(std::uint32_t dev) { return uid_from_u64(mfr_low() | dev); }

LineConfig line_of(std::vector<std::uint32_t> devs, bool relays_closed = true) {
  LineConfig c = default_line_config(static_cast<int>(devs.size()));
  for (std::size_t i = 0; i < devs.size(); ++i) c.fixtures[i].uid = mk_uid(devs[i]);
  c.relays_closed = relays_closed;
  return c;
}

// Sends one request on the line and returns the parsed answer frame.
std::optional<RdmFrame> transact(SimLine& line, const Bytes& req, double t = 0) {
  auto a = line.rdm(req, at(t));
  if (!a) return std::nullopt;
  return parse_rdm(a->bytes);
}

std::uint16_t nack_reason(const std::optional<RdmFrame>& r) {
  if (!r || r->port_or_type != P::E120_RESPONSE_TYPE_NACK_REASON || r->pd.size() != 2) return 0xFFFF;
  return get_u16(r->pd, 0);
}

}  // namespace

// A single fixture in range answers DISC_UNIQUE_BRANCH with its encoded UID; outside the range or muted it is silent.
TEST(SimFixtureDiscovery, SingleAnswerRangeAndMute) {
  SimLine line(line_of({0x100}));
  auto me = uid_to_u64(mk_uid(0x100));
  auto a = line.rdm(dub(mfr_low(), mfr_high()), at(0));
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->discovery);
  EXPECT_FALSE(a->garbled);
  EXPECT_EQ(a->bytes, encode_dub_response(mk_uid(0x100)));
  EXPECT_FALSE(line.rdm(dub(me + 1, mfr_high()), at(0)));
  EXPECT_TRUE(line.rdm(dub(me, me), at(0)));

  auto mute = transact(line, request(mk_uid(0x100), P::E120_DISCOVERY_COMMAND, P::E120_DISC_MUTE));
  ASSERT_TRUE(mute);
  EXPECT_EQ(mute->cc, P::E120_DISCOVERY_COMMAND_RESPONSE);
  EXPECT_EQ(mute->pd.size(), 2u);
  EXPECT_FALSE(line.rdm(dub(mfr_low(), mfr_high()), at(0)));
  // A broadcast un-mute is processed but never answered.
  EXPECT_FALSE(line.rdm(request(ALL_DEVICES, P::E120_DISCOVERY_COMMAND, P::E120_DISC_UN_MUTE), at(0)));
  EXPECT_TRUE(line.rdm(dub(mfr_low(), mfr_high()), at(0)));
}

// Two fixtures in range garble each other: the controller sees an answer that does not decode.
TEST(SimFixtureDiscovery, CollisionIsGarbled) {
  SimLine line(line_of({0x100, 0x80000000}));
  auto a = line.rdm(dub(mfr_low(), mfr_high()), at(0));
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->garbled);
  EXPECT_FALSE(decode_dub_response(a->bytes));
  // Splitting the range separates them.
  auto lo = line.rdm(dub(mfr_low(), mfr_low() | 0x7FFFFFFF), at(0));
  ASSERT_TRUE(lo);
  EXPECT_EQ(decode_dub_response(lo->bytes), mk_uid(0x100));
}

// Duplicate UIDs collide even on a single-UID range, and a no-mute fixture stays in discovery.
TEST(SimFixtureDiscovery, DuplicateAndNeverMutingFixtures) {
  auto cfg = line_of({0x100, 0x200, 0x300});
  cfg.faults.duplicate_uids = 1;
  cfg.faults.no_mute_uid = mk_uid(0x300);
  SimLine line(cfg);
  auto dup = uid_to_u64(mk_uid(0x100));
  auto a = line.rdm(dub(dup, dup), at(0));
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->garbled);
  auto stubborn = mk_uid(0x300);
  EXPECT_FALSE(line.rdm(request(stubborn, P::E120_DISCOVERY_COMMAND, P::E120_DISC_MUTE), at(0)));
  auto again = line.rdm(dub(uid_to_u64(stubborn), uid_to_u64(stubborn)), at(0));
  ASSERT_TRUE(again);
  EXPECT_EQ(decode_dub_response(again->bytes), stubborn);
}

// Bad requests get the NACK reason a responder owes: unknown PID, wrong size, out of range, wrong command class, sub-device.
TEST(SimFixtureRdm, NackReasons) {
  SimLine line(line_of({0x42}));
  auto u = mk_uid(0x42);
  struct Case {
    const char* what;
    Bytes req;
    std::uint16_t reason;
  };
  std::vector<Case> cases = {
      {"unknown PID", request(u, P::E120_GET_COMMAND, 0x7FF0), P::E120_NR_UNKNOWN_PID},
      {"start address too big", request(u, P::E120_SET_COMMAND, P::E120_DMX_START_ADDRESS, {0x02, 0x01}),
       P::E120_NR_DATA_OUT_OF_RANGE},
      {"start address zero", request(u, P::E120_SET_COMMAND, P::E120_DMX_START_ADDRESS, {0, 0}),
       P::E120_NR_DATA_OUT_OF_RANGE},
      {"start address one byte", request(u, P::E120_SET_COMMAND, P::E120_DMX_START_ADDRESS, {1}),
       P::E120_NR_FORMAT_ERROR},
      {"label too long", request(u, P::E120_SET_COMMAND, P::E120_DEVICE_LABEL, Bytes(33, 'x')), P::E120_NR_FORMAT_ERROR},
      {"personality 9", request(u, P::E120_SET_COMMAND, P::E120_DMX_PERSONALITY, {9}), P::E120_NR_DATA_OUT_OF_RANGE},
      {"set of a get-only PID", request(u, P::E120_SET_COMMAND, P::E120_DEVICE_INFO), P::E120_NR_UNSUPPORTED_COMMAND_CLASS},
      {"sub-device", request(u, P::E120_GET_COMMAND, P::E120_DEVICE_INFO, {}, 1, 3), P::E120_NR_SUB_DEVICE_OUT_OF_RANGE},
      {"power limit 101", request(u, P::E120_SET_COMMAND, P::POWER_LIMIT_PERCENT, {101}), P::E120_NR_DATA_OUT_OF_RANGE},
      {"panel type 10", request(u, P::E120_SET_COMMAND, P::LED_PANEL_TYPE, {10}), P::E120_NR_DATA_OUT_OF_RANGE},
      {"fitting length 0", request(u, P::E120_SET_COMMAND, P::FITTING_LENGTH, {0}), P::E120_NR_DATA_OUT_OF_RANGE},
      {"channel scale 101", request(u, P::E120_SET_COMMAND, P::CHANNEL_SCALE, {0, 100, 50, 50, 101}),
       P::E120_NR_DATA_OUT_OF_RANGE},
      {"pot channel 17", request(u, P::E120_GET_COMMAND, P::POT_WIPER_VALUE, {17}), P::E120_NR_DATA_OUT_OF_RANGE},
      {"identify 2", request(u, P::E120_SET_COMMAND, P::E120_IDENTIFY_DEVICE, {2}), P::E120_NR_DATA_OUT_OF_RANGE},
      {"maker PID description of a standard PID", request(u, P::E120_GET_COMMAND, P::E120_PARAMETER_DESCRIPTION, {0, 0x60}),
       P::E120_NR_DATA_OUT_OF_RANGE},
  };
  for (const auto& c : cases) EXPECT_EQ(nack_reason(transact(line, c.req)), c.reason) << c.what;
  // Nothing was changed by the refused requests.
  auto sa = transact(line, request(u, P::E120_GET_COMMAND, P::E120_DMX_START_ADDRESS));
  ASSERT_TRUE(sa);
  EXPECT_EQ(sa->port_or_type, P::E120_RESPONSE_TYPE_ACK);
  EXPECT_EQ(get_u16(sa->pd, 0), line.fixtures()[0]->start_address());
}

// GET and SET round trips of standard and maker PIDs keep their data layouts.
TEST(SimFixtureRdm, GetSetRoundTrips) {
  SimLine line(line_of({0x42}));
  auto u = mk_uid(0x42);
  auto get = [&](std::uint16_t pid, Bytes pd = {}) {
    auto r = transact(line, request(u, P::E120_GET_COMMAND, pid, pd));
    EXPECT_TRUE(r && r->port_or_type == P::E120_RESPONSE_TYPE_ACK) << std::hex << pid;
    EXPECT_EQ(r->tn, 1);
    EXPECT_EQ(r->dest, CONTROLLER);
    return r ? r->pd : Bytes{};
  };
  auto set = [&](std::uint16_t pid, Bytes pd) {
    auto r = transact(line, request(u, P::E120_SET_COMMAND, pid, pd));
    return r && r->port_or_type == P::E120_RESPONSE_TYPE_ACK && r->cc == P::E120_SET_COMMAND_RESPONSE;
  };
  auto info = get(P::E120_DEVICE_INFO);
  ASSERT_EQ(info.size(), 19u);
  EXPECT_EQ(info[0], 1);
  EXPECT_EQ(info[13], 3);  // personalities
  EXPECT_EQ(info[18], 2);  // sensors

  EXPECT_TRUE(set(P::E120_DEVICE_LABEL, {'H', 'a', 'l', 'l'}));
  EXPECT_EQ(get(P::E120_DEVICE_LABEL), (Bytes{'H', 'a', 'l', 'l'}));
  EXPECT_TRUE(set(P::E120_DMX_START_ADDRESS, {0x01, 0x00}));
  EXPECT_EQ(get(P::E120_DMX_START_ADDRESS), (Bytes{0x01, 0x00}));
  EXPECT_TRUE(set(P::E120_DMX_PERSONALITY, {2}));
  EXPECT_EQ(get(P::E120_DMX_PERSONALITY), (Bytes{2, 3}));
  EXPECT_EQ(get(P::E120_DEVICE_INFO)[11], 8);  // footprint of personality 2
  auto pdesc = get(P::E120_DMX_PERSONALITY_DESCRIPTION, {1});
  EXPECT_EQ(std::string(pdesc.begin() + 3, pdesc.end()), "RGBW 8 bit");
  auto slot = get(P::E120_SLOT_DESCRIPTION, {0, 1});
  EXPECT_EQ(std::string(slot.begin() + 2, slot.end()), "Red Fine");

  EXPECT_TRUE(set(P::NTC_THRESHOLD, {10, 8, 12, 11}));
  EXPECT_EQ(get(P::NTC_THRESHOLD), (Bytes{10, 8, 12, 11}));
  EXPECT_TRUE(set(P::CHANNEL_SCALE, {0, 100, 50, 50, 50}));
  EXPECT_EQ(get(P::CHANNEL_SCALE), (Bytes{0, 100, 50, 50, 50}));
  EXPECT_TRUE(set(P::POT_WIPER_VALUE, {3, 200}));
  EXPECT_EQ(get(P::POT_WIPER_VALUE, {3}), Bytes{200});
  EXPECT_TRUE(set(P::PWM_FREQUENCY, {0x0F, 0xA0}));
  EXPECT_EQ(get(P::PWM_FREQUENCY), (Bytes{0x0F, 0xA0}));
  EXPECT_TRUE(set(P::E137_1_DMX_STARTUP_MODE, {0, 1}));
  EXPECT_EQ(get_u16(get(P::E137_1_DMX_STARTUP_MODE), 0), 1);
  EXPECT_EQ(get(P::FACTORY_MODE, {0}), Bytes{0});
  EXPECT_TRUE(set(P::FACTORY_MODE, {1}));
  EXPECT_EQ(get(P::FACTORY_MODE), Bytes{1});
  EXPECT_EQ(get(P::DMX_TEST_INFO, {0}).size(), 8u);
  EXPECT_EQ(get(P::SIP_INFO).size(), 12u);
  EXPECT_EQ(get(P::MONITOR_VALUES, {0}).size(), 2u);
  EXPECT_EQ(get(P::CPU_ID).size(), 16u);
  auto desc = get(P::E120_PARAMETER_DESCRIPTION, {0x81, 0x04});
  ASSERT_GE(desc.size(), 20u);
  EXPECT_EQ(get_u16(desc, 0), P::WOW_ID);

  // Every PID the fixture lists answers a GET or refuses it by command class, never as unknown.
  auto pids = get(P::E120_SUPPORTED_PARAMETERS);
  for (std::size_t i = 0; i + 1 < pids.size(); i += 2) {
    auto r = transact(line, request(u, P::E120_GET_COMMAND, get_u16(pids, i)));
    EXPECT_NE(nack_reason(r), P::E120_NR_UNKNOWN_PID) << std::hex << get_u16(pids, i);
  }
}

// Firmware that keeps four channel scales (no amber) answers four bytes,
// describes the parameter as four bytes long and refuses a SET of five.
TEST(SimFixtureRdm, FourChannelScaleFirmware) {
  auto config = line_of({0x42});
  config.fixtures[0].channel_scale_channels = 4;
  SimLine line(config);
  auto u = mk_uid(0x42);
  auto ask = [&](std::uint8_t cc, std::uint16_t pid, Bytes pd) { return transact(line, request(u, cc, pid, pd)); };

  auto r = ask(P::E120_GET_COMMAND, P::CHANNEL_SCALE, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->pd, (Bytes{100, 100, 100, 100}));
  EXPECT_EQ(nack_reason(ask(P::E120_SET_COMMAND, P::CHANNEL_SCALE, {10, 20, 30, 40, 50})), P::E120_NR_FORMAT_ERROR);
  r = ask(P::E120_SET_COMMAND, P::CHANNEL_SCALE, {10, 20, 30, 40});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->port_or_type, P::E120_RESPONSE_TYPE_ACK);
  EXPECT_EQ(ask(P::E120_GET_COMMAND, P::CHANNEL_SCALE, {})->pd, (Bytes{10, 20, 30, 40}));
  auto desc = ask(P::E120_GET_COMMAND, P::E120_PARAMETER_DESCRIPTION, {0x81, 0x14});
  ASSERT_TRUE(desc && desc->pd.size() > 2);
  EXPECT_EQ(desc->pd[2], 4);
}

// Sensor values change over time and stay inside the sensor's range.
TEST(SimFixtureRdm, SensorValuesChange) {
  SimLine line(line_of({0x42}));
  auto u = mk_uid(0x42);
  std::set<std::int16_t> seen;
  for (int s = 0; s < 20; ++s) {
    auto r = transact(line, request(u, P::E120_GET_COMMAND, P::E120_SENSOR_VALUE, {0}), s * 1.7);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->pd.size(), 9u);
    auto v = static_cast<std::int16_t>(get_u16(r->pd, 1));
    EXPECT_GE(v, -4000);
    EXPECT_LE(v, 12500);
    seen.insert(v);
  }
  EXPECT_GT(seen.size(), 5u);
}

// The factory lock opens only with the CRC-32 of the obfuscated CPU ID seeded with the key, and guards the boot loader launch.
TEST(SimFixtureLock, UnlockWithSeededCrc) {
  auto cfg = line_of({0x42});
  SimLine line(cfg);
  auto u = mk_uid(0x42);
  auto* fx = line.fixtures()[0].get();
  auto key_r = transact(line, request(u, P::E120_GET_COMMAND, P::FACTORY_KEY));
  ASSERT_TRUE(key_r);
  std::uint32_t key = get_u32(key_r->pd, 0);
  ASSERT_NE(key, 0u);
  auto cpu = transact(line, request(u, P::E120_GET_COMMAND, P::CPU_ID))->pd;
  Bytes phrase(16);
  for (int i = 0; i < 16; ++i) phrase[i] = cpu[i] ^ cfg.pass_phrase_obfuscate[i];
  std::uint32_t answer = crc32_seeded(key, phrase);

  auto lock = [&](std::uint32_t v) {
    Bytes pd;
    put_u32(pd, v);
    return transact(line, request(u, P::E120_SET_COMMAND, P::FACTORY_LOCK, pd));
  };
  EXPECT_EQ(nack_reason(transact(line, request(u, P::E120_SET_COMMAND, P::LAUNCH_BOOTLOADER))), P::E120_NR_WRITE_PROTECT);
  EXPECT_EQ(nack_reason(lock(crc32_seeded(0, phrase))), P::E120_NR_DATA_OUT_OF_RANGE);  // unseeded CRC
  EXPECT_FALSE(fx->unlocked());
  auto ok = lock(answer);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->port_or_type, P::E120_RESPONSE_TYPE_ACK);
  EXPECT_TRUE(fx->unlocked());
  auto launch = transact(line, request(u, P::E120_SET_COMMAND, P::LAUNCH_BOOTLOADER));
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->port_or_type, P::E120_RESPONSE_TYPE_ACK);
  // After the restart it reports its boot loader and is locked again.
  auto model = transact(line, request(u, P::E120_GET_COMMAND, P::E120_DEVICE_MODEL_DESCRIPTION), 1);
  ASSERT_TRUE(model);
  EXPECT_NE(std::string(model->pd.begin(), model->pd.end()).find("Bootloader"), std::string::npos);
  EXPECT_FALSE(fx->unlocked());
}

// A fixture with key 0 has no lock: its key reads 0 and nothing is refused for want of an unlock.
TEST(SimFixtureLock, KeyZeroMeansNoLock) {
  auto cfg = line_of({0x42});
  cfg.fixtures[0].factory_key = 0;
  SimLine line(cfg);
  auto u = mk_uid(0x42);
  EXPECT_EQ(get_u32(transact(line, request(u, P::E120_GET_COMMAND, P::FACTORY_KEY))->pd, 0), 0u);
  Bytes wow{'A', 'B', '1', '2'};
  EXPECT_EQ(transact(line, request(u, P::E120_SET_COMMAND, P::WOW_ID, wow))->port_or_type, P::E120_RESPONSE_TYPE_ACK);
  EXPECT_EQ(transact(line, request(u, P::E120_GET_COMMAND, P::WOW_ID))->pd, wow);
  EXPECT_EQ(transact(line, request(u, P::E120_SET_COMMAND, P::WOW_ID, Bytes(31, 0xFF)))->port_or_type,
            P::E120_RESPONSE_TYPE_ACK);
  EXPECT_EQ(transact(line, request(u, P::E120_GET_COMMAND, P::WOW_ID))->pd, Bytes(31, 0xFF));
}

// The fixtures' DMX and SIP reception counters count the frames the line
// carried, good and bad, in total and since test mode began; and the fault
// that silences a fixture after a number of answered GETs.

namespace {

constexpr std::uint8_t kSipStart = 0xCF;

// A System Information Packet of `len` bytes before its checksum.
Bytes sip_packet(std::uint8_t len, bool good_sum) {
  Bytes f(static_cast<std::size_t>(len) + 1, 0);
  f[0] = kSipStart;
  f[1] = len;
  for (std::size_t i = 2; i < len; ++i) f[i] = static_cast<std::uint8_t>(i * 7);
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < len; ++i) sum = static_cast<std::uint8_t>(sum + f[i]);
  f[len] = good_sum ? sum : static_cast<std::uint8_t>(sum + 1);
  return f;
}

Bytes test_fixed(std::uint8_t level) {
  Bytes f{P::E120_SC_MFR, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, P::BOOT_SC_MODE::TEST_FIXED, level};
  auto id = P::MFR_OMBRIX_ID;
  f[1] = static_cast<std::uint8_t>(id >> 8);
  f[2] = static_cast<std::uint8_t>(id);
  return f;
}

std::vector<std::uint32_t> counters(SimLine& line, const Uid& u, std::uint16_t pid, Bytes pd = {}) {
  auto a = line.rdm(request(u, P::E120_GET_COMMAND, pid, std::move(pd)), at(1));
  EXPECT_TRUE(a);
  std::vector<std::uint32_t> out;
  if (!a) return out;
  auto r = parse_rdm(a->bytes);
  EXPECT_TRUE(r);
  for (std::size_t i = 0; r && i + 3 < r->pd.size(); i += 4) out.push_back(get_u32(r->pd, i));
  return out;
}

}  // namespace

TEST(SimFixtureCounters, CountGoodAndBadFramesInTotalAndInTestMode) {
  LineConfig c = default_line_config(2);
  SimLine line(c);
  const Uid u = c.fixtures[1].uid;
  Bytes dmx(513, 0x40);
  dmx[0] = 0;
  line.dmx(dmx, at(0));
  line.dmx(sip_packet(10, true), at(0));
  line.dmx(test_fixed(127), at(0.1));  // test mode begins: its counters start from zero
  for (int i = 0; i < 3; ++i) line.dmx(dmx, at(0.2));
  line.dmx(sip_packet(10, true), at(0.3));
  line.dmx(sip_packet(10, false), at(0.3));
  line.dmx(sip_packet(12, false), at(0.3));
  Bytes short_sip{kSipStart, 40, 1, 2};  // says 40 bytes, carries 4
  line.dmx(short_sip, at(0.3));

  EXPECT_EQ(counters(line, u, P::DMX_INFO), (std::vector<std::uint32_t>{4, 0}));
  EXPECT_EQ(counters(line, u, P::SIP_INFO), (std::vector<std::uint32_t>{5, 2, 1}));
  EXPECT_EQ(counters(line, u, P::DMX_TEST_INFO, {0}), (std::vector<std::uint32_t>{3, 0}));
  EXPECT_EQ(counters(line, u, P::SIP_TEST_INFO, {0}), (std::vector<std::uint32_t>{4, 2, 1}));
}

TEST(SimFixtureCounters, QuitAfterGetsSilencesTheFixtureForGood) {
  LineConfig c = default_line_config(3);
  c.faults.quit_fixture = 2;
  c.faults.quit_after_gets = 2;
  SimLine line(c);
  const Uid u = c.fixtures[1].uid;
  auto get = [&](const Uid& who) { return line.rdm(request(who, P::E120_GET_COMMAND, P::DMX_INFO), at(1)); };
  auto set = [&](const Uid& who) {
    return line.rdm(request(who, P::E120_SET_COMMAND, P::POWER_LIMIT_PERCENT, {50}), at(1));
  };
  EXPECT_TRUE(set(u)) << "SETs are not counted";
  EXPECT_TRUE(get(u));
  EXPECT_TRUE(get(u));
  EXPECT_FALSE(get(u));
  EXPECT_FALSE(set(u));
  EXPECT_TRUE(get(c.fixtures[0].uid)) << "the others still answer";
  EXPECT_TRUE(get(c.fixtures[2].uid));
}

constexpr std::uint16_t kRecordSensors = 0x0202;  // E1.20 RECORD_SENSORS

// A fixture whose sensor definition offers a recorded value supports RECORD_SENSORS: it records the present
// reading, which GET SENSOR_VALUE then reports, and a sensor that keeps no recorded value refuses it and
// reports zero for what it does not keep.
TEST(SimFixtureRdm, RecordSensorsKeepsTheReading) {
  auto config = line_of({0x42, 0x43});
  ASSERT_FALSE(config.fixtures[0].sensors.empty());
  config.fixtures[0].sensors.resize(1);
  config.fixtures[0].sensors[0].recorded_support = 0x03;  // recorded value, lowest and highest
  config.fixtures[0].sensors.push_back(config.fixtures[0].sensors[0]);
  config.fixtures[0].sensors[1].recorded_support = 0x00;
  config.fixtures[1].sensors.resize(1);
  config.fixtures[1].sensors[0].recorded_support = 0x02;  // lowest and highest only
  SimLine line(config);
  auto u = mk_uid(0x42), plain = mk_uid(0x43);
  double t = 0;
  auto ask = [&](const Uid& uid, std::uint8_t cc, std::uint16_t pid, Bytes pd) {
    t += 1.3;  // readings wander with time
    return transact(line, request(uid, cc, pid, pd), t);
  };
  auto acked = [](const std::optional<RdmFrame>& r) { return r && r->port_or_type == P::E120_RESPONSE_TYPE_ACK; };
  auto supports = [&](const Uid& uid) {
    auto r = ask(uid, P::E120_GET_COMMAND, P::E120_SUPPORTED_PARAMETERS, {});
    EXPECT_TRUE(r);
    for (std::size_t i = 0; r && i + 1 < r->pd.size(); i += 2)
      if (get_u16(r->pd, i) == kRecordSensors) return true;
    return false;
  };
  auto value = [&](const Uid& uid, std::uint8_t sensor) {
    auto r = ask(uid, P::E120_GET_COMMAND, P::E120_SENSOR_VALUE, {sensor});
    EXPECT_TRUE(r && r->pd.size() == 9);
    std::array<std::int16_t, 4> v{};  // present, lowest, highest, recorded
    for (int k = 0; r && r->pd.size() == 9 && k < 4; ++k) v[k] = static_cast<std::int16_t>(get_u16(r->pd, 1 + 2 * k));
    return v;
  };

  EXPECT_TRUE(supports(u));
  EXPECT_FALSE(supports(plain)) << "no sensor keeps a recorded value: RECORD_SENSORS is not advertised";

  // Record sensor 0, then the readings move on while the recorded value stays.
  ASSERT_TRUE(acked(ask(u, P::E120_SET_COMMAND, kRecordSensors, {0})));
  auto first = value(u, 0);
  std::set<std::int16_t> present;
  for (int k = 0; k < 12; ++k) {
    auto v = value(u, 0);
    present.insert(v[0]);
    EXPECT_EQ(v[3], first[3]) << "the recorded value holds until the next recording";
    EXPECT_LE(v[1], v[0]);
    EXPECT_GE(v[2], v[0]);
  }
  EXPECT_GT(present.size(), 3u);
  // Recording again takes the present reading.
  ASSERT_TRUE(acked(ask(u, P::E120_SET_COMMAND, kRecordSensors, {0xFF})));
  auto after = value(u, 0);
  EXPECT_GE(after[3], config.fixtures[0].sensors[0].range_min);
  EXPECT_LE(after[3], config.fixtures[0].sensors[0].range_max);

  // Refusals: a sensor without a recorded value, one that does not exist, GET, a bad length.
  EXPECT_EQ(nack_reason(ask(u, P::E120_SET_COMMAND, kRecordSensors, {1})), P::E120_NR_DATA_OUT_OF_RANGE);
  EXPECT_EQ(nack_reason(ask(u, P::E120_SET_COMMAND, kRecordSensors, {7})), P::E120_NR_DATA_OUT_OF_RANGE);
  EXPECT_EQ(nack_reason(ask(u, P::E120_GET_COMMAND, kRecordSensors, {})),
            P::E120_NR_UNSUPPORTED_COMMAND_CLASS);
  EXPECT_EQ(nack_reason(ask(u, P::E120_SET_COMMAND, kRecordSensors, {0, 0})), P::E120_NR_FORMAT_ERROR);
  EXPECT_EQ(nack_reason(ask(plain, P::E120_SET_COMMAND, kRecordSensors, {0xFF})), P::E120_NR_UNKNOWN_PID)
      << "not advertised, not known";
  // What a sensor does not keep reads as zero.
  EXPECT_EQ(value(u, 1)[3], 0);
  auto p = value(plain, 0);
  EXPECT_EQ(p[3], 0);
  EXPECT_NE(p[1], 0);
}
