// The simulated line in real time, on a virtual clock: line times worked out
// by hand from 250 kbit/s, E1.20's waits and the USB latency timer must be
// what the widget keeps.

#include <gtest/gtest.h>

#include "sim/lib/enttec_widget_sim.hpp"
#include "sim/lib/line_timing.hpp"
#include "sim_test_support.hpp"

using namespace ombrix;
using namespace ombrix::sim;
using namespace ombrix::sim::test;
using P = PidLoader;

namespace {

constexpr double US = 1e-6;

// One widget in real time; every fixture answers `turnaround_us` after a request.
struct RealLine {
  RealLine(WidgetKind kind, std::uint16_t fw, double latency_s, int fixtures = 1, double turnaround_us = 500)
      : line([&] {
          auto c = default_line_config(fixtures);
          c.timing.mode = TimingMode::Real;
          c.timing.usb_latency_s = latency_s;
          for (auto& f : c.fixtures) f.turnaround_s = turnaround_us * US;
          return c;
        }()),
        widget(line, kind, fw, 0x12345678) {
    widget.on_transaction = [this](const LineTransaction& x) { done.push_back(x); };
  }

  // Sends a message at `t` seconds and returns when the widget's reply reaches the host.
  double ask(std::uint8_t label, const Bytes& data, double t) {
    EXPECT_TRUE(widget.feed(build_widget_message(label, data), at(t)).empty()) << "nothing is due at once";
    replies.clear();
    // Step from event to event (the request going out, its reply) until the reply comes.
    for (int steps = 0; replies.empty() && steps < 10; ++steps) {
      auto due = widget.next_event();
      if (!due) break;
      replies = WidgetFramer().feed(widget.poll(*due));
      if (!replies.empty()) return to_seconds(*due - t0());
    }
    ADD_FAILURE() << "no reply";
    return -1;
  }

  SimLine line;
  EnttecWidgetSim widget;
  std::vector<LineTransaction> done;
  std::vector<WidgetMessage> replies;
};

std::vector<std::uint8_t> labels(const std::vector<WidgetMessage>& ms) {
  std::vector<std::uint8_t> l;
  for (const auto& m : ms) l.push_back(m.label);
  return l;
}

double start_of(const LineTransaction& x) { return to_seconds(x.start - t0()); }

}  // namespace

// Frame times and E1.20's least transaction times, worked out slot by slot.
TEST(LineTiming, FramesAndExchanges) {
  EXPECT_NEAR(rdm_packet_time(26), (176 + 12 + 26 * 44) * US, 1e-9);
  EXPECT_NEAR(rdm_answer_time(24, true), 24 * 44 * US, 1e-9);
  EXPECT_NEAR(rdm_answer_time(45, false), (176 + 12 + 45 * 44) * US, 1e-9);
  EXPECT_NEAR(dmx_frame_time(513, 9, 1), 10 * 10.67 * US + 513 * 44 * US, 1e-9);

  struct Case {
    const char* what;
    RdmExchange x;
    double expected_us;
  };
  using K = RdmExchange::Kind;
  for (const auto& c : {
           Case{"branch, answered or not", {K::DiscoveryBranch, 38, 24, 300 * US}, 176 + 12 + 38 * 44 + 5800},
           Case{"branch nobody answers", {K::DiscoveryBranch, 38, std::nullopt, 0}, 176 + 12 + 38 * 44 + 5800},
           Case{"broadcast", {K::Broadcast, 26, std::nullopt, 0}, 176 + 12 + 26 * 44 + 176},
           Case{"GET nobody answers", {K::Unicast, 26, std::nullopt, 0}, 176 + 12 + 26 * 44 + 3000},
           Case{"GET DEVICE_INFO", {K::Unicast, 26, 45, 500 * US},
                (176 + 12 + 26 * 44) + 500 + (176 + 12 + 45 * 44) + 176},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(min_exchange_time(c.x), c.expected_us * US, 1e-9);
  }
}

// The widget's DMX output goes out at its refresh rate, never faster than a frame takes or a break-to-break allows.
TEST(LineTiming, DmxRefreshRate) {
  struct Case {
    std::uint8_t rate;
    std::size_t slots;
    double period_s;
  };
  for (auto c : {Case{40, 513, 1.0 / 40}, Case{20, 513, 1.0 / 20}, Case{0, 513, dmx_frame_time(513, 9, 1)},
                 Case{0, 3, line::MIN_BREAK_TO_BREAK_S}}) {
    SCOPED_TRACE(static_cast<int>(c.rate));
    EXPECT_NEAR(dmx_frame_period(c.slots, 9, 1, c.rate), c.period_s, 1e-12);
    RealLine r(WidgetKind::Mk2, 0x0410, 0.016);
    r.widget.feed(build_widget_message(LABEL_SET_WIDGET_PARAMETERS, Bytes{0, 0, 9, 1, c.rate}), at(0));
    Bytes frame(c.slots, 0);
    r.widget.feed(build_widget_message(LABEL_OUTPUT_ONLY_SEND_DMX, frame), at(0));
    // Frames start at 0, period, 2 period, ... up to one second.
    for (int ms = 0; ms <= 1000; ms += 10) r.widget.poll(at(ms / 1000.0));
    EXPECT_EQ(r.widget.dmx_frames_sent(), static_cast<std::size_t>(1.0 / c.period_s + 1e-9) + 1);
  }
}

// A GET is answered after its request, the fixture's turnaround and the answer; the answer reaches the host on
// the next tick of the USB latency timer.
TEST(WidgetRealTime, GetAnsweredAfterLineTimeAndUsbLatency) {
  for (double latency : {0.0, 0.001, 0.016}) {
    SCOPED_TRACE(latency);
    RealLine r(WidgetKind::Mk2, 0x0410, latency);
    auto uid = r.line.fixtures()[0]->uid();
    Bytes get = request(uid, P::E120_GET_COMMAND, P::E120_DEVICE_INFO);
    double got = r.ask(LABEL_RDM_SEND_DMX, get, 0);
    ASSERT_EQ(labels(r.replies), std::vector<std::uint8_t>{LABEL_RECEIVED_DMX});
    std::size_t answer_slots = r.replies[0].data.size() - 1;
    EXPECT_EQ(answer_slots, 45u);
    double answered = rdm_packet_time(get.size()) + 500 * US + rdm_answer_time(answer_slots, false);
    double expected = latency > 0 ? std::ceil(answered / latency - 1e-9) * latency : answered;
    EXPECT_NEAR(got, expected, 1e-6);
    ASSERT_EQ(r.done.size(), 1u);
    EXPECT_EQ(r.done[0].kind, LineTransaction::Kind::Get);
    EXPECT_TRUE(r.done[0].answered);
    EXPECT_NEAR(r.done[0].min_line_s, answered + line::RESPONSE_BACKOFF_S, 1e-9);
    EXPECT_NEAR(to_seconds(r.done[0].ready - t0()), answered, 1e-6);
    EXPECT_NEAR(to_seconds(r.done[0].line_free - t0()), answered + line::RESPONSE_BACKOFF_S, 1e-6);
    EXPECT_NEAR(to_seconds(r.done[0].reply_at - t0()), got, 1e-6);
  }
}

// A branch nobody answers ends with the time-out message once the widget stopped listening, on every widget;
// the next branch waits on the line for the 5.8 ms back-off, however soon the host sends it.
TEST(WidgetRealTime, UnansweredBranchAndBackOff) {
  for (auto [kind, fw] : {std::pair{WidgetKind::Pro, 0x0204}, std::pair{WidgetKind::Mk2, 0x0410}}) {
    RealLine r(kind, static_cast<std::uint16_t>(fw), 0);
    auto uid = r.line.fixtures()[0]->uid();
    Bytes empty_range = dub(uid_to_u64(uid) + 1, mfr_high());
    double request = rdm_packet_time(empty_range.size());
    double first = r.ask(LABEL_DISCOVERY_REQUEST, empty_range, 0);
    EXPECT_EQ(labels(r.replies), std::vector<std::uint8_t>{LABEL_RDM_TIMEOUT});
    EXPECT_NEAR(first, request + line::RESPONSE_WAIT_S, 1e-6);
    double second = r.ask(LABEL_DISCOVERY_REQUEST, empty_range, first);
    ASSERT_EQ(r.done.size(), 2u);
    EXPECT_NEAR(start_of(r.done[1]), request + line::DUB_BACKOFF_S, 1e-6);
    EXPECT_NEAR(second, start_of(r.done[1]) + request + line::RESPONSE_WAIT_S, 1e-6);
    EXPECT_NEAR(r.done[0].min_line_s, request + line::DUB_BACKOFF_S, 1e-9);
  }
}

// A discovery answer has no break: it is there after the turnaround and 24 slots; older firmware sends the
// time-out message with it, Mk2 firmware 4.16 does not.
TEST(WidgetRealTime, AnsweredBranch) {
  for (auto [kind, fw, timeout] :
       {std::tuple{WidgetKind::Pro, 0x0204, true}, std::tuple{WidgetKind::Mk2, 0x0410, false}}) {
    RealLine r(kind, static_cast<std::uint16_t>(fw), 0, 1, 250);
    Bytes all = dub(mfr_low(), mfr_high());
    double got = r.ask(LABEL_DISCOVERY_REQUEST, all, 0);
    auto expected = timeout ? std::vector<std::uint8_t>{LABEL_RECEIVED_DMX, LABEL_RDM_TIMEOUT}
                            : std::vector<std::uint8_t>{LABEL_RECEIVED_DMX};
    EXPECT_EQ(labels(r.replies), expected);
    EXPECT_NEAR(got, rdm_packet_time(all.size()) + 250 * US + 24 * line::SLOT_S, 1e-6);
  }
}

// The widget takes one message after the other: a parameter request sent behind a GET is answered after the GET.
TEST(WidgetRealTime, MessagesInOrder) {
  RealLine r(WidgetKind::Mk2, 0x0410, 0);
  auto uid = r.line.fixtures()[0]->uid();
  Bytes get = request(uid, P::E120_GET_COMMAND, P::E120_DEVICE_INFO);
  Bytes both = build_widget_message(LABEL_RDM_SEND_DMX, get);
  auto params = build_widget_message(LABEL_GET_WIDGET_PARAMETERS, Bytes{0, 0});
  both.insert(both.end(), params.begin(), params.end());
  EXPECT_TRUE(r.widget.feed(both, at(0)).empty());
  double answered = rdm_packet_time(get.size()) + 500 * US + rdm_answer_time(45, false);
  EXPECT_TRUE(r.widget.poll(at(answered - 1e-6)).empty());
  EXPECT_EQ(labels(WidgetFramer().feed(r.widget.poll(at(answered + 1e-6)))),
            (std::vector<std::uint8_t>{LABEL_RECEIVED_DMX, LABEL_GET_WIDGET_PARAMETERS}));
}

// An RDM request that comes while a DMX frame is on the line goes out after the frame and the wait behind it.
TEST(WidgetRealTime, RdmWaitsForDmxFrame) {
  RealLine r(WidgetKind::Mk2, 0x0410, 0);
  r.widget.feed(build_widget_message(LABEL_OUTPUT_ONLY_SEND_DMX, Bytes(513, 0)), at(0));
  auto uid = r.line.fixtures()[0]->uid();
  r.widget.feed(build_widget_message(LABEL_RDM_SEND_DMX, request(uid, P::E120_GET_COMMAND, P::E120_DEVICE_INFO)),
                at(0.005));
  r.widget.poll(at(0.1));
  ASSERT_FALSE(r.done.empty());
  EXPECT_NEAR(start_of(r.done[0]), dmx_frame_time(513, 9, 1) + line::NON_RDM_BACKOFF_S, 1e-6);
}

// A message of whole USB packets leaves at once; the latency timer holds only a partly filled packet.
TEST(LineTiming, UsbLatencyTimer) {
  UsbLatencyTimer usb(0.016);
  EXPECT_EQ(usb.delivery(at(0.0032), 37), at(0.016));
  EXPECT_EQ(usb.delivery(at(0.0200), 62), at(0.0200));
  // Never ahead of what became ready before it.
  EXPECT_EQ(usb.delivery(at(0.0190), 124), at(0.0200));
  EXPECT_EQ(usb.delivery(at(0.0320), 5), at(0.032));
  UsbLatencyTimer none(0);
  EXPECT_EQ(none.delivery(at(0.0032), 37), at(0.0032));
}
