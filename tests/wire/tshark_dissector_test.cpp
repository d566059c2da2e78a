// Built frames are checked by an independent dissector (tshark): it must
// decode every field as we meant it and find no malformed packet or bad
// checksum.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "OmbrixLib/artnet_lib/message_factory.hpp"
#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/pids/pids.hpp"
#include "OmbrixLib/rdm_dmx_pkt_lib/rdm_message.hpp"
#include "OmbrixLib/rdm_dmx_pkt_lib/rdm_message_req_generator.hpp"
#include "artnet_samples.hpp"
#include "pcap_writer.hpp"
#include "platform/process.hpp"

using namespace ombrix;
namespace fs = std::filesystem;

namespace {

using Row = std::map<std::string, std::string>;

// Passed to tshark with "-o" so packets in pcaps written with LINKTYPE_USER0 (147) go to the "rdm"
// dissector; without it tshark would not decode those raw frames as RDM.
const char* kRdmDlt = R"x(uat:user_dlts:"User 0 (DLT=147)","rdm","0","","0","")x";
// Expert severities as tshark prints them; warning and above fail a check.
constexpr unsigned long kSeverityWarning = 0x00600000;

// Appended to every field query by tshark_rows, so each row can be checked by expect_clean
// whatever the test asked for.
const std::vector<std::string> kCommonFields = {"_ws.malformed", "_ws.expert.message", "_ws.expert.severity"};

// The static local runs "tshark -v" once per process and caches the answer; tshark counts as
// present only when the process started and exited with 0, so a hang past the 60 s timeout or a
// non-zero exit also counts as absent.
bool have_tshark() {
  static const bool present = [] {
    platform::ProcessOptions o;
    o.timeout = std::chrono::seconds(60);
    auto r = platform::run_process({"tshark", "-v"}, o);
    return r.started && r.exit_code == 0;
  }();
  return present;
}

// The pcaps go under the build tree and are overwritten on each run, not removed, so they stay on
// disk for opening by hand; create_directories does nothing when the folder already exists.
fs::path out_dir() {
  auto d = fs::path(OMBRIX_BINARY_DIR) / "test_output" / "wire";
  fs::create_directories(d);
  return d;
}

// Empty pieces are kept: "a,,b" gives three items, a trailing separator gives a trailing "", and
// "" gives one "". Column positions therefore stay aligned with the requested field names when
// tshark leaves a field blank.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

// One row per packet: field name to tshark's text of it ("" when absent).
std::vector<Row> tshark_rows(const fs::path& pcap, std::vector<std::string> fields,
                             const std::vector<std::string>& prefs) {
  // The fields are taken by value, so appending the common fields leaves the caller's list alone;
  // they always come last in the column order.
  fields.insert(fields.end(), kCommonFields.begin(), kCommonFields.end());
  std::vector<std::string> argv{"tshark", "-n", "-r", pcap.string()};
  for (const auto& p : prefs) {
    argv.push_back("-o");
    argv.push_back(p);
  }
  // "-T fields" prints one tab-separated line per packet; "occurrence=a" prints every occurrence
  // of a field joined by ",", which is why expert severities and TOD UIDs arrive as comma lists.
  argv.insert(argv.end(), {"-T", "fields", "-E", "separator=/t", "-E", "occurrence=a", "-E", "aggregator=,"});
  for (const auto& f : fields) {
    argv.push_back("-e");
    argv.push_back(f);
  }
  // EXPECT rather than ASSERT, so a failed run is recorded and an empty or short row list comes
  // back; the callers' ASSERT_EQ on the row count then stops the test.
  platform::ProcessOptions o;
  o.timeout = std::chrono::seconds(120);
  auto r = platform::run_process(argv, o);
  EXPECT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.exit_code, 0) << r.output;
  std::vector<Row> rows;
  std::istringstream in(r.output);
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines are skipped; a short line fills its missing columns with "", so row.at never
    // throws for a requested field, and extra columns are ignored.
    if (line.empty()) continue;
    auto cols = split(line, '\t');
    Row row;
    for (std::size_t i = 0; i < fields.size(); ++i) row[fields[i]] = i < cols.size() ? cols[i] : "";
    rows.push_back(row);
  }
  return rows;
}

// Base 0 lets stoul read both tshark's "0x..." hex and plain decimal, e.g. "0x00600000" gives
// 6291456. An absent field maps to 0xFFFFFFFF so it cannot match a small expected value;
// non-numeric text throws.
unsigned long num(const std::string& s) { return s.empty() ? 0xFFFFFFFFul : std::stoul(s, nullptr, 0); }

// No malformed mark and no expert item of warning level or above.
void expect_clean(const Row& row, const std::string& what) {
  // tshark fills _ws.malformed only when a dissector ran off the end of or misread a packet.
  EXPECT_EQ(row.at("_ws.malformed"), "") << what;
  // Each expert item's severity is checked on its own; empty entries are skipped so the
  // absent-field value from num cannot fail the check.
  for (const auto& sev : split(row.at("_ws.expert.severity"), ',')) {
    if (sev.empty()) continue;
    EXPECT_LT(num(sev), kSeverityWarning) << what << ": " << row.at("_ws.expert.message");
  }
}

// The frame starts with the RDM start code, so the generator's INDEX_ constants apply to it
// directly; tests drop that first byte before writing the pcap.
struct RdmCase {
  std::string what;
  Bytes frame;  // with start code
};

// kController sends the requests, kDissected is their target and the responder, kBroadcast is the
// all-FF destination used for broadcast discovery.
const Uid kController{0x7A, 0x70, 0xFF, 0xFF, 0xFF, 0xFE};
const Uid kDissected{0x7A, 0x70, 0x12, 0x34, 0x56, 0x78};
const Uid kBroadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Three generators: requests on port 1 to sub-device 0, the same to sub-device 3, and a responder
// built with 0 in the port byte, which responses read as response type ACK. Each generator counts
// its own transaction numbers; expect_rdm_fields reads them back from the frames, so call order
// needs no matching.
std::vector<RdmCase> rdm_cases() {
  using P = PidLoader;
  RdmMessageReqGenerator req(1, 0, kController);
  RdmMessageReqGenerator sub(1, 3, kController);
  RdmMessageReqGenerator resp(0, 0, kDissected);
  // Lower bound of six zero bytes and upper bound of six FF bytes: the whole UID range.
  Bytes branch{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  Bytes label{'O', 'm', 'b', 'r', 'i', 'x', ' ', 'w', 'a', 's', 'h'};
  Bytes info{0x01, 0x00, 0x00, 0x01, 0x05, 0x08, 0x01, 0x02, 0x03, 0x04, 0x00, 0x10,
             0x01, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00};
  std::vector<RdmCase> cases;
  // A missing frame records a failure and is dropped, so the remaining cases still run and cases
  // stays in step with the packets written from it.
  auto add = [&](std::string what, std::optional<Bytes> f) {
    EXPECT_TRUE(f) << what;
    if (f) cases.push_back({std::move(what), *f});
  };
  add("GET DEVICE_INFO", req.generate(kDissected, P::E120_GET_COMMAND, P::E120_DEVICE_INFO));
  add("GET SENSOR_VALUE with data", req.generate(kDissected, P::E120_GET_COMMAND, P::E120_SENSOR_VALUE, Bytes{0x00}));
  add("SET DMX_START_ADDRESS", req.generate(kDissected, P::E120_SET_COMMAND, P::E120_DMX_START_ADDRESS, Bytes{0x01, 0xFF}));
  add("SET DEVICE_LABEL", req.generate(kDissected, P::E120_SET_COMMAND, P::E120_DEVICE_LABEL, label));
  add("SET RESET_DEVICE to sub-device 3", sub.generate(kDissected, P::E120_SET_COMMAND, P::E120_RESET_DEVICE, Bytes{0x01}));
  add("SET without data", req.generate(kDissected, P::E120_SET_COMMAND, P::E120_FACTORY_DEFAULTS));
  add("DISC_UNIQUE_BRANCH", req.generate(kBroadcast, P::E120_DISCOVERY_COMMAND, P::E120_DISC_UNIQUE_BRANCH, branch));
  add("DISC_MUTE", req.generate(kDissected, P::E120_DISCOVERY_COMMAND, P::E120_DISC_MUTE));
  add("DISC_UN_MUTE broadcast", req.generate(kBroadcast, P::E120_DISCOVERY_COMMAND, P::E120_DISC_UN_MUTE));
  // 0x8100 lies in the E1.20 manufacturer PID range; 200 data bytes give a message length of 224
  // and a 226-byte frame.
  add("maker PID, long data", req.generate(kDissected, P::E120_SET_COMMAND, 0x8100, Bytes(200, 0x5A)));
  add("GET DEVICE_INFO response", resp.generate(kController, P::E120_GET_COMMAND_RESPONSE, P::E120_DEVICE_INFO, info));
  add("SET response", resp.generate(kController, P::E120_SET_COMMAND_RESPONSE, P::E120_DMX_START_ADDRESS));
  add("DISC_MUTE response", resp.generate(kController, P::E120_DISCOVERY_COMMAND_RESPONSE, P::E120_DISC_MUTE, Bytes{0x00, 0x00}));
  return cases;
}

// Order does not matter here: tshark_rows keys each row by field name.
const std::vector<std::string> kRdmFields = {"rdm.ssc", "rdm.len", "rdm.dst", "rdm.src", "rdm.tn", "rdm.port_id",
                                             "rdm.rt", "rdm.mc", "rdm.sd", "rdm.cc", "rdm.pid", "rdm.pdl",
                                             "rdm.checksum", "rdm.checksum.status"};

// Fields tshark decoded from one RDM frame against the frame as built.
void expect_rdm_fields(const Row& row, const Bytes& f, const std::string& what) {
  using G = RdmMessageReqGenerator;
  // A frame is 24 header bytes including the start code, then pdl data bytes, then a 2-byte
  // checksum, so its size must be 26 + pdl; e.g. SET DMX_START_ADDRESS with pdl 2 has 28 bytes and
  // its checksum at 26 and 27.
  auto pdl = f[G::INDEX_PARAM_DATA_LEN];
  EXPECT_EQ(num(row.at("rdm.ssc")), 0x01u) << what;
  EXPECT_EQ(num(row.at("rdm.len")), f[G::INDEX_MESSAGE_LENGTH]) << what;
  // UIDs are compared as text: uid_str formats the frame's six bytes, expected to match tshark's
  // printing of rdm.dst and rdm.src.
  EXPECT_EQ(row.at("rdm.dst"), uid_str(ByteView(f).subspan(G::INDEX_UID_DEST, 6))) << what;
  EXPECT_EQ(row.at("rdm.src"), uid_str(ByteView(f).subspan(G::INDEX_UID_SOURCE, 6))) << what;
  EXPECT_EQ(num(row.at("rdm.tn")), f[G::INDEX_TRANSACTION_NUMBER]) << what;
  // Command classes with the low bit set (0x11, 0x21, 0x31) are responses; there the byte at
  // INDEX_PORT_ID holds the response type, so it is compared against rdm.rt instead of
  // rdm.port_id.
  bool response = f[G::INDEX_COMMAND_CLASS] & 0x01;
  EXPECT_EQ(num(row.at(response ? "rdm.rt" : "rdm.port_id")), f[G::INDEX_PORT_ID]) << what;
  EXPECT_EQ(num(row.at("rdm.sd")), (f[G::INDEX_SUB_DEVICE] << 8u) | f[G::INDEX_SUB_DEVICE + 1]) << what;
  EXPECT_EQ(num(row.at("rdm.cc")), f[G::INDEX_COMMAND_CLASS]) << what;
  EXPECT_EQ(num(row.at("rdm.pid")), (f[G::INDEX_PARAM_ID] << 8u) | f[G::INDEX_PARAM_ID + 1]) << what;
  EXPECT_EQ(num(row.at("rdm.pdl")), pdl) << what;
  EXPECT_EQ(f.size(), 26u + pdl) << what;
  // The checksum sits big-endian right after the data, at bytes 24 and 25 when pdl is 0.
  EXPECT_EQ(num(row.at("rdm.checksum")), (f[24u + pdl] << 8u) | f[25u + pdl]) << what;
  EXPECT_EQ(row.at("rdm.checksum.status"), "1") << what;  // good
  expect_clean(row, what);
}

}  // namespace

// Every test of this fixture is skipped, not failed, on machines without tshark.
class TsharkDissector : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_tshark()) GTEST_SKIP() << "tshark is not installed: the independent dissector check is skipped";
  }
};

// Every kind of RDM frame the builder makes decodes as built, with a good
// checksum.
TEST_F(TsharkDissector, RdmFramesDecodeAsBuilt) {
  auto cases = rdm_cases();
  std::vector<Bytes> packets;
  // Each pcap packet begins at the byte after the start code, which the dissector reads as rdm.ssc
  // (checked as 0x01).
  for (const auto& c : cases) packets.emplace_back(c.frame.begin() + 1, c.frame.end());
  auto pcap = out_dir() / "rdm_frames.pcap";
  test::write_pcap(pcap, test::LINKTYPE_USER0, packets);
  auto rows = tshark_rows(pcap, kRdmFields, {kRdmDlt});
  // tshark keeps pcap order, so rows[i] belongs to cases[i].
  ASSERT_EQ(rows.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) expect_rdm_fields(rows[i], cases[i].frame, cases[i].what);
}

// The check bites: a wrong checksum, or a changed byte under a kept
// checksum, is flagged as a bad checksum at error level.
TEST_F(TsharkDissector, BadChecksumIsFlagged) {
  // wrong_sum flips the low bit of the last checksum byte; changed_byte flips bit 4 of the
  // transaction number under the old checksum, so the stored sum no longer matches the bytes.
  auto good = rdm_cases().front().frame;
  auto wrong_sum = good;
  wrong_sum.back() ^= 0x01;
  auto changed_byte = good;
  changed_byte[RdmMessageReqGenerator::INDEX_TRANSACTION_NUMBER] ^= 0x10;
  std::vector<Bytes> packets;
  for (const auto& f : {good, wrong_sum, changed_byte}) packets.emplace_back(f.begin() + 1, f.end());
  auto pcap = out_dir() / "rdm_bad_checksum.pcap";
  test::write_pcap(pcap, test::LINKTYPE_USER0, packets);
  auto rows = tshark_rows(pcap, {"rdm.checksum.status"}, {kRdmDlt});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].at("rdm.checksum.status"), "1");
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(rows[i].at("rdm.checksum.status"), "0") << i;  // bad
    EXPECT_NE(rows[i].at("_ws.expert.message").find("checksum"), std::string::npos) << i;
    // Only the first expert severity is checked; it must be warning level or above.
    EXPECT_GE(num(split(rows[i].at("_ws.expert.severity"), ',').front()), kSeverityWarning) << i;
    // Our own parser agrees.
    EXPECT_FALSE(RdmMessage(i == 1 ? wrong_sum : changed_byte).parse());
  }
}

// Every Art-Net packet kind, requests as built and replies as nodes send
// them, decodes with the fields we built or parsed.
TEST_F(TsharkDissector, ArtNetPacketsDecodeAsBuilt) {
  RdmMessageReqGenerator gen(1, 0, kController);
  // rdm_req travels inside the ArtRdm request; rdm_resp, a response carrying 0x002A, travels
  // inside the ArtRdm reply.
  auto rdm_req = *gen.generate(kDissected, PidLoader::E120_GET_COMMAND, PidLoader::E120_DEVICE_INFO);
  RdmMessageReqGenerator fixture(0, 0, kDissected);
  auto rdm_resp = *fixture.generate(kController, PidLoader::E120_GET_COMMAND_RESPONSE, PidLoader::E120_DMX_START_ADDRESS,
                                    Bytes{0x00, 0x2A});

  ArtPollRequest poll;
  ArtIpProgRequest ipprog;
  ArtTodRequest todreq;
  // Both addresses share net 1, so tshark shows one net and the low bytes 03 and 13 joined as
  // "0313".
  todreq.set_port_addresses({0x0103, 0x0113});
  ArtTodControlRequest todctl;
  todctl.set_port_address(0x0113);
  ArtDmxRequest dmx;
  Bytes levels(512);
  for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<uint8_t>(i);
  // Universe 0x0123, sequence 7, and 512 levels counting 0 to 255 twice.
  dmx.set_port_data(0x0123, 7, levels);
  ArtRdmRequest rdm;
  // ArtRdm carries the RDM frame without its start code.
  rdm.set_port_data(0x0113, Bytes(rdm_req.begin() + 1, rdm_req.end()));

  // Net 1, Sub-Net 2: output ports 1:2:1 to 1:2:4.
  test::PollReplySample node;
  // Port address is net << 8 | sub << 4 | sw_out, so with net 1 and sub 2, sw_out 1 gives 0x0121
  // and sw_out 4 gives 0x0124, as checked on the reply below.
  node.sub = 2;
  node.sw_out = {0x01, 0x02, 0x03, 0x04};
  node.status1 = 0xD2;
  node.good_output = {0x80, 0x82, 0x00, 0x80};
  node.style = 0x01;
  node.mac = {0x02, 0xAB, 0x00, 0xCD, 0x10, 0xEF};
  node.bind_ip = {127, 0, 0, 9};
  node.bind_index = 2;
  std::vector<Uid> tod_uids{{0x7A, 0x70, 0, 0, 0, 1}, {0x7A, 0x70, 0x12, 0x34, 0x56, 0x78}, {0x45, 0x4E, 1, 2, 3, 4}};
  std::vector<Bytes> payloads = {
      *poll.generate(),
      *ipprog.generate(),
      *todreq.generate(),
      *todctl.generate(),
      *dmx.generate(),
      *rdm.generate(),
      node.bytes(),
      test::ip_prog_reply_bytes({127, 0, 0, 2}, {255, 0, 0, 0}, 6454),
      test::tod_data_bytes(1, 0x13, tod_uids, 403, 2),  // the third block of a long TOD
      test::art_rdm_bytes(1, 0x13, rdm_resp),
  };
  std::vector<Bytes> frames;
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    // Requests from 127.0.0.1 to the node at 127.0.0.2, replies back.
    bool reply = i >= 6;
    std::array<uint8_t, 4> a{127, 0, 0, 1}, b{127, 0, 0, 2};
    frames.push_back(test::udp_frame(payloads[i], reply ? b : a, reply ? a : b, ARTNET_PORT, ARTNET_PORT));
  }
  auto pcap = out_dir() / "artnet.pcap";
  test::write_pcap(pcap, test::LINKTYPE_ETHERNET, frames);

  std::vector<std::string> fields = {
      "ip.checksum.status", "udp.dstport", "artnet.header.id", "artnet.header.opcode", "artnet.header.protver",
      "artnet.poll.talktome", "artnet.ip_prog.command", "artnet.tod_request.net", "artnet.tod_request.command",
      "artnet.tod_request.ad_count", "artnet.tod_request.address", "artnet.tod_control.net",
      "artnet.tod_control.command", "artnet.tod_control.address", "artnet.output.sequence",
      "artnet.output.physical", "artnet.output.universe", "artnet.output.length", "artnet.rdm.rdmver",
      "artnet.rdm.net", "artnet.rdm.command", "artnet.rdm.address", "rdm.dst", "rdm.src", "rdm.pid", "rdm.cc",
      "rdm.pdl", "rdm.checksum.status", "artnet.poll_reply.ip_address", "artnet.poll_reply.short_name",
      "artnet.poll_reply.long_name", "artnet.poll_reply.num_ports", "artnet.poll_reply.netswitch",
      "artnet.poll_reply.subswitch", "artnet.poll_reply.swout_1", "artnet.poll_reply.swout_4",
      "artnet.poll_reply.versinfo", "artnet.poll_reply.bind_index", "artnet.poll_reply.node_report",
      "artnet.poll_reply.oem", "artnet.poll_reply.esta_man", "artnet.poll_reply.rdm_supported",
      "artnet.poll_reply.port_types_1", "artnet.poll_reply.good_output_2", "artnet.poll_reply.style",
      "artnet.poll_reply.mac", "artnet.poll_reply.bind_ip_address", "artnet.poll_reply.status2",
      "artnet.poll_reply.addrsupport", "artnet.poll_reply.swout_1_universe", "artnet.poll_reply.swout_4_universe",
      "artnet.tod_control.universe", "artnet.tod_data.block_count", "artnet.ip_prog_reply.ip",
      "artnet.ip_prog_reply.sm", "artnet.tod_data.net", "artnet.tod_data.address", "artnet.tod_data.uid_total",
      "artnet.tod_data.uid_count", "artnet.tod_data.tod", "artnet.tod_data.command_response"};
  // Turns on IPv4 header checksum checking so ip.checksum.status gives a verdict on the sum
  // udp_frame computed.
  auto rows = tshark_rows(pcap, fields, {"ip.check_checksum:TRUE"});
  ASSERT_EQ(rows.size(), payloads.size());

  // Opcodes in payload order; 0x2100 is ArtPollReply, which has no protocol version field, so
  // protver is skipped for it.
  const uint16_t opcodes[] = {0x2000, 0xF800, 0x8000, 0x8200, 0x5000, 0x8300, 0x2100, 0xF900, 0x8100, 0x8300};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    auto what = "packet " + std::to_string(i);
    expect_clean(r, what);
    EXPECT_EQ(r.at("ip.checksum.status"), "1") << what;
    EXPECT_EQ(num(r.at("udp.dstport")), 6454u) << what;
    EXPECT_EQ(r.at("artnet.header.id"), "Art-Net") << what;
    EXPECT_EQ(num(r.at("artnet.header.opcode")), opcodes[i]) << what;
    if (opcodes[i] != 0x2100) EXPECT_EQ(num(r.at("artnet.header.protver")), 14u) << what;
  }
  // Requests as built.
  EXPECT_EQ(num(rows[0].at("artnet.poll.talktome")), 0x06u);
  EXPECT_EQ(num(rows[1].at("artnet.ip_prog.command")), 0u);
  EXPECT_EQ(num(rows[2].at("artnet.tod_request.net")), 1u);
  EXPECT_EQ(num(rows[2].at("artnet.tod_request.command")), 0u);
  EXPECT_EQ(num(rows[2].at("artnet.tod_request.ad_count")), 2u);
  EXPECT_EQ(rows[2].at("artnet.tod_request.address"), "0313");
  EXPECT_EQ(num(rows[3].at("artnet.tod_control.net")), 1u);
  EXPECT_EQ(num(rows[3].at("artnet.tod_control.command")), 1u);
  EXPECT_EQ(num(rows[3].at("artnet.tod_control.address")), 0x13u);
  EXPECT_EQ(num(rows[3].at("artnet.tod_control.universe")), 0x0113u);
  EXPECT_EQ(num(rows[4].at("artnet.output.sequence")), 7u);
  EXPECT_EQ(num(rows[4].at("artnet.output.physical")), 0u);
  EXPECT_EQ(num(rows[4].at("artnet.output.universe")), 0x0123u);  // Net 1, SubUni 0x23
  EXPECT_EQ(num(rows[4].at("artnet.output.length")), 512u);
  EXPECT_EQ(num(rows[5].at("artnet.rdm.rdmver")), 1u);
  EXPECT_EQ(num(rows[5].at("artnet.rdm.net")), 1u);
  EXPECT_EQ(num(rows[5].at("artnet.rdm.command")), 0u);
  EXPECT_EQ(num(rows[5].at("artnet.rdm.address")), 0x13u);
  EXPECT_EQ(rows[5].at("rdm.dst"), uid_str(kDissected));
  EXPECT_EQ(rows[5].at("rdm.src"), uid_str(kController));
  EXPECT_EQ(num(rows[5].at("rdm.pid")), PidLoader::E120_DEVICE_INFO);
  EXPECT_EQ(num(rows[5].at("rdm.cc")), PidLoader::E120_GET_COMMAND);
  EXPECT_EQ(rows[5].at("rdm.checksum.status"), "1");

  // Replies: tshark and our parsers read the same values.
  auto poll_reply = std::get<ArtPollResponse>(*MessageFactory::parse_packet(payloads[6]));
  EXPECT_EQ(rows[6].at("artnet.poll_reply.ip_address"), "127.0.0.2");
  EXPECT_EQ(poll_reply.get_ip_addr(), 0x7F000002u);
  EXPECT_EQ(rows[6].at("artnet.poll_reply.short_name"), "Node A");
  EXPECT_EQ(poll_reply.get_short_name(), "Node A");
  EXPECT_EQ(rows[6].at("artnet.poll_reply.long_name"), "Loopback node A");
  EXPECT_EQ(num(rows[6].at("artnet.poll_reply.num_ports")), poll_reply.get_num_ports());
  EXPECT_EQ(num(rows[6].at("artnet.poll_reply.netswitch")), poll_reply.get_net_switch());
  EXPECT_EQ(num(rows[6].at("artnet.poll_reply.subswitch")), poll_reply.get_sub_switch());
  EXPECT_EQ(num(rows[6].at("artnet.poll_reply.swout_1")), poll_reply.get_sw_out()[0]);
  EXPECT_EQ(num(rows[6].at("artnet.poll_reply.swout_4")), poll_reply.get_sw_out()[3]);
  EXPECT_EQ(num(rows[6].at("artnet.poll_reply.versinfo")), poll_reply.get_fw_version());
  EXPECT_EQ(num(rows[6].at("artnet.poll_reply.bind_index")), poll_reply.get_bind_index());
  EXPECT_EQ(rows[6].at("artnet.poll_reply.long_name"), poll_reply.get_long_name());
  EXPECT_EQ(rows[6].at("artnet.poll_reply.node_report"), poll_reply.get_node_report());
  EXPECT_EQ(num(rows[6].at("artnet.poll_reply.oem")), poll_reply.get_oem());
  EXPECT_EQ(num(rows[6].at("artnet.poll_reply.esta_man")), poll_reply.get_esta_code());
  EXPECT_EQ(rows[6].at("artnet.poll_reply.rdm_supported"), "1");
  EXPECT_TRUE(poll_reply.supports_rdm());
  EXPECT_EQ(num(rows[6].at("artnet.poll_reply.port_types_1")), poll_reply.get_port_type(0));
  EXPECT_EQ(num(rows[6].at("artnet.poll_reply.good_output_2")), poll_reply.get_good_output()[1]);
  EXPECT_EQ(num(rows[6].at("artnet.poll_reply.style")), poll_reply.get_style());
  EXPECT_EQ(rows[6].at("artnet.poll_reply.mac"), poll_reply.get_mac_text());
  EXPECT_EQ(rows[6].at("artnet.poll_reply.bind_ip_address"), poll_reply.get_bind_ip_text());
  EXPECT_EQ(num(rows[6].at("artnet.poll_reply.status2")), poll_reply.get_status2());
  EXPECT_EQ(num(rows[6].at("artnet.poll_reply.addrsupport")), 1u);  // 15-bit
  EXPECT_TRUE(poll_reply.supports_15bit_port_address());
  EXPECT_EQ(num(rows[6].at("artnet.poll_reply.swout_1_universe")), 0x0121u);
  EXPECT_EQ(poll_reply.get_output_port_address(0), 0x0121);
  EXPECT_EQ(num(rows[6].at("artnet.poll_reply.swout_4_universe")), 0x0124u);
  EXPECT_EQ(poll_reply.get_output_port_address(3), 0x0124);

  // std::get throws if the factory parsed the payload as another packet kind, which fails the
  // test.
  auto ipr = std::get<ArtIPProgResponse>(*MessageFactory::parse_packet(payloads[7]));
  EXPECT_EQ(rows[7].at("artnet.ip_prog_reply.ip"), "127.0.0.2");
  EXPECT_EQ(ipr.get_ip_addr(), 0x7F000002u);
  EXPECT_EQ(rows[7].at("artnet.ip_prog_reply.sm"), "255.0.0.0");
  EXPECT_EQ(ipr.get_subnet_mask(), 0xFF000000u);

  auto tod = std::get<ArtTodData>(*MessageFactory::parse_packet(payloads[8]));
  EXPECT_EQ(num(rows[8].at("artnet.tod_data.net")), tod.get_net());
  EXPECT_EQ(tod.get_port_address(), 0x0113);
  EXPECT_EQ(num(rows[8].at("artnet.tod_data.block_count")), tod.get_block_count());
  EXPECT_EQ(num(rows[8].at("artnet.tod_data.address")), tod.get_port_addr());
  EXPECT_EQ(num(rows[8].at("artnet.tod_data.uid_total")), tod.get_uid_total());
  EXPECT_EQ(num(rows[8].at("artnet.tod_data.uid_count")), tod.get_uid_count());
  EXPECT_EQ(num(rows[8].at("artnet.tod_data.command_response")), tod.get_cmd_response());
  std::vector<std::string> parsed_uids;
  for (const auto& u : tod.get_tod()) parsed_uids.push_back(uid_str(u));
  ASSERT_EQ(parsed_uids.size(), 3u);
  // tshark joins the TOD's UIDs with the "," aggregator; splitting gives a list compared in order
  // with the parsed UIDs.
  EXPECT_EQ(split(rows[8].at("artnet.tod_data.tod"), ','), parsed_uids);

  auto rdm_reply = std::get<ArtRdmResponse>(*MessageFactory::parse_packet(payloads[9]));
  // parse must succeed first, since a failed parse leaves every accessor at its default.
  RdmMessage m(rdm_reply.get_rdm_packet());
  ASSERT_TRUE(m.parse());
  EXPECT_EQ(rows[9].at("rdm.src"), m.uid_str());
  EXPECT_EQ(num(rows[9].at("rdm.pid")), m.pid());
  EXPECT_EQ(num(rows[9].at("rdm.pdl")), m.data_length());
  EXPECT_EQ(num(rows[9].at("artnet.rdm.address")), rdm_reply.get_port_addr());
  EXPECT_EQ(num(rows[9].at("artnet.rdm.net")), rdm_reply.get_net());
  EXPECT_EQ(rows[9].at("rdm.checksum.status"), "1");
}
