#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "OmbrixLib/enttec_pkt_lib/enttec_req_generator.hpp"
#include "OmbrixLib/enttec_pkt_lib/enttec_resp_parser.hpp"
#include "OmbrixLib/logging_config.hpp"

using namespace ombrix;

// The fixed requests, byte for byte; the DMX-stop messages are label 7.
TEST(EnttecRequests, FixedRequests) {
  EnttecReqGenerator g;
  EXPECT_EQ(g.get_widget_req(), (Bytes{0x7E, 0x03, 0x02, 0x00, 0x00, 0x00, 0xE7}));
  EXPECT_EQ(g.serial_no_req(), (Bytes{0x7E, 0x0A, 0x00, 0x00, 0xE7}));
  EXPECT_EQ(g.reprog_fw_req(), (Bytes{0x7E, 0x01, 0x00, 0x00, 0xE7}));
  EXPECT_EQ(g.stop_dmx_req(), (Bytes{0x7E, 0x07, 0x02, 0x00, 0x08, 0x01, 0xE7}));
  EXPECT_EQ(g.recv_dmx_stream(), (Bytes{0x7E, 0x07, 0x02, 0x00, 0x08, 0x00, 0xE7}));
}

// Each builder wraps its data under its label, length low byte first.
TEST(EnttecRequests, LabelsAndLittleEndianLength) {
  EnttecReqGenerator g;
  EXPECT_EQ(g.generate_set_params_req(Bytes{0, 0, 9, 1, 40}),
            (Bytes{0x7E, 0x04, 0x05, 0x00, 0x00, 0x00, 0x09, 0x01, 0x28, 0xE7}));
  Bytes dmx(513, 0);
  auto m = g.generate_dmx_send(dmx);
  ASSERT_EQ(m.size(), 518u);
  EXPECT_EQ((Bytes{m[0], m[1], m[2], m[3]}), (Bytes{0x7E, 0x06, 0x01, 0x02}));
  EXPECT_EQ(m.back(), 0xE7);
  EXPECT_EQ(g.generate_rdm_req(Bytes{0xCC})[1], 7);
  EXPECT_EQ(g.generate_rdm_disc_req(Bytes{0xCC})[1], 11);
  EXPECT_EQ(g.generate_program_flash_page(Bytes(64, 1)).size(), 69u);
  EXPECT_EQ(g.generate_program_flash_page(Bytes(64, 1))[1], 2);
  EXPECT_EQ(g.generate_rdm_req(), (Bytes{0x7E, 0x07, 0x00, 0x00, 0xE7}));
}

struct ParseCase {
  const char* what;
  Bytes packet;
  bool valid;
  uint8_t label;
  Bytes data;
};

// Answers: labels 5 and 7 lose their status byte, the others keep all.
TEST(EnttecParser, ParsesAnswers) {
  const std::vector<ParseCase> cases = {
      {"received RDM", {0x7E, 0x05, 0x04, 0x00, 0x00, 0xCC, 0x01, 0x18, 0xE7}, true, 5, {0xCC, 0x01, 0x18}},
      {"flash page TRUE", {0x7E, 0x02, 0x04, 0x00, 0x54, 0x52, 0x55, 0x45, 0xE7}, true, 2, {0x54, 0x52, 0x55, 0x45}},
      {"serial number", {0x7E, 0x0A, 0x04, 0x00, 0x78, 0x56, 0x34, 0x12, 0xE7}, true, 10, {0x78, 0x56, 0x34, 0x12}},
      {"label 7 echo", {0x7E, 0x07, 0x02, 0x00, 0x00, 0x08, 0xE7}, true, 7, {0x08}},
      {"label 5 without data", {0x7E, 0x05, 0x00, 0x00, 0xE7}, true, 5, {}},
      {"time-out then answer: first only", {0x7E, 0x0C, 0x00, 0x00, 0xE7, 0x7E, 0x05, 0x01, 0x00, 0x00, 0xE7}, true, 12, {}},
      {"no start", {0x7D, 0x05, 0x00, 0x00, 0xE7}, false, 0, {}},
      {"no end", {0x7E, 0x05, 0x00, 0x00, 0xE6}, false, 0, {}},
      {"empty", {}, false, 0, {}},
      {"single byte", {0x7E}, false, 0, {}},
      {"just the ends", {0x7E, 0xE7}, true, 0xE7, {}},
  };
  EnttecRespParser p;
  for (const auto& c : cases) {
    EXPECT_EQ(p.process(c.packet), c.valid) << c.what;
    EXPECT_EQ(p.label(), c.label) << c.what;
    EXPECT_EQ(p.data(), c.data) << c.what;
    if (!c.valid) EXPECT_EQ(p.data_length(), 0u) << c.what;
  }
}

// A length past the end of the buffer: the data is cut, the end byte is
// not parsed, and process() still succeeds.
TEST(EnttecParser, LengthPastEndIsCut) {
  log::ScopedCapture cap;
  EnttecRespParser p;
  ASSERT_TRUE(p.process({0x7E, 0x02, 0x10, 0x00, 0x54, 0x52, 0xE7}));
  EXPECT_EQ(p.data_length(), 16u);
  EXPECT_EQ(p.data(), (Bytes{0x54, 0x52, 0xE7}));
  EXPECT_FALSE(p.properties().contains("END"));
  EXPECT_TRUE(cap.contains("Error parsing packet: "));
}

// One parser serves many answers: nothing carries over from the last one.
TEST(EnttecParser, ReuseForgetsPreviousAnswer) {
  EnttecRespParser p;
  ASSERT_TRUE(p.process({0x7E, 0x0A, 0x04, 0x00, 0x78, 0x56, 0x34, 0x12, 0xE7}));
  EXPECT_FALSE(p.process({0x00}));
  EXPECT_EQ(p.label(), 0);
  EXPECT_TRUE(p.data().empty());
  EXPECT_TRUE(p.properties().empty());
}

// show() logs the text form at debug level.
TEST(EnttecParser, ShowLogsTextForm) {
  log::ScopedCapture cap;
  EnttecRespParser p;
  p.process({0x7E, 0x0A, 0x04, 0x00, 0x78, 0x56, 0x34, 0x12, 0xE7});
  p.show();
  EXPECT_TRUE(cap.contains("Enttec Packet: START: 0x7e\nLABEL: 0xa\n"));
}

// Builder and parser agree on every length that matters, up to 600 bytes.
TEST(EnttecParser, RoundTripsBuilderOutput) {
  for (std::size_t n : {0u, 1u, 255u, 256u, 513u, 600u}) {
    Bytes data(n);
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i * 7);
    EnttecRespParser p;
    ASSERT_TRUE(p.process(EnttecReqGenerator::generate(EnttecLabel::LABEL_GET_WIDGET_SERIAL_NUMBER, data)));
    EXPECT_EQ(p.data(), data) << n;
    EXPECT_EQ(p.properties().number("END"), 0xE7u);
  }
}

// The stored sample answers (also the fuzzers' seeds) are valid messages.
TEST(EnttecParser, StoredSamplesParse) {
  auto dir = std::filesystem::path(OMBRIX_TEST_DATA) / "wire" / "fuzz_seeds" / "fuzz_enttec_resp";
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::ifstream f(e.path(), std::ios::binary);
    Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EnttecRespParser p;
    EXPECT_TRUE(p.process(b)) << e.path();
    EXPECT_TRUE(p.properties().contains("END")) << e.path();
    ++n;
  }
  EXPECT_GE(n, 4);
}
