// How transactions end on the widget: answers, RDM time-out messages (label
// 12) that may come late, and firmware that sends none after a discovery answer.

#include <gtest/gtest.h>

#include <cmath>

#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "tests/enttec/enttec_test_support.hpp"

using namespace ombrix;
using namespace ombrix::test;

namespace {

struct WidgetModel {
  uint8_t fw_major = 2, fw_minor = 4;
  bool mk2 = false;
  // What the line answers to a discovery request; empty: nobody.
  Bytes dub_answer;
  // How the time-out message after a discovery answer arrives.
  Chunk::When dub_timeout = Chunk::Now;
  // GET answers; false: no fixture answers.
  bool answer_gets = true;
  Chunk::When get_timing = Chunk::Now;
  // Ends a discovery request nobody answered by silence instead of a time-out message (no
  // widget firmware is known to; the host must still cope).
  bool silent_discovery = false;

  bool quiet() const { return mk2 && (fw_major > 4 || (fw_major == 4 && fw_minor >= 15)); }

  std::vector<Chunk> operator()(const Bytes& m) const {
    switch (m[1]) {
      case 3: return {{params_reply(fw_minor, fw_major)}};
      case 10: return {{widget_msg(10, {1, 2, 3, 4})}};
      case 11: {
        std::vector<Chunk> out;
        if (!dub_answer.empty()) out.push_back({received(dub_answer)});
        // Newer Mk2 firmware leaves the time-out message out only after an answer.
        if (dub_answer.empty() ? !silent_discovery : !quiet())
          out.push_back({TIMEOUT_MSG, dub_answer.empty() ? Chunk::Now : dub_timeout});
        return out;
      }
      case 7: {
        Bytes req = inner(m);
        if (req[0] != 0xCC) return {{TIMEOUT_MSG}};
        if (!answer_gets) return {{TIMEOUT_MSG, get_timing}};
        return {{received(rdm_answer(req, {req[15]})), get_timing}};
      }
    }
    return {};
  }
};

template <class T>
std::pair<int, Bytes> get(Scripted<T>& w, uint8_t tn) {
  EXPECT_TRUE(w.iface->send_rdm_req(rdm_frame(tn)));
  return w.iface->receive();
}

}  // namespace

// A GET nobody answers ends with the widget's time-out message at once, not after the read time-out.
TEST(EnttecLabel12, UnansweredGetEndsOnTimeoutMessage) {
  WidgetModel m;
  m.answer_gets = false;
  Scripted<EnttecUSBPro> w(m);
  auto [n, data] = get(w, 1);
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(data.empty());
  EXPECT_EQ(w.script->waits, 0);
  EXPECT_FALSE(w.iface->reply_reader().awaiting_reply());
  EXPECT_EQ(w.iface->reply_reader().owed_timeouts(), 0);
}

// Older firmware sends a time-out message after every discovery answer; the next request waits for it,
// and every later answer belongs to its own request.
TEST(EnttecLabel12, TimeoutAfterDiscoveryAnswerIsAwaitedBeforeNextRequest) {
  for (auto timing : {Chunk::Now, Chunk::Late}) {
    SCOPED_TRACE(timing == Chunk::Now ? "joined" : "late");
    WidgetModel m;
    m.dub_answer = DUB_ANSWER;
    m.dub_timeout = timing;
    Scripted<EnttecUSBPro> w(m);
    for (int round = 0; round < 3; ++round) {
      ASSERT_TRUE(w.iface->send_disc_req(rdm_frame(0, 0x10, 0x0001)));
      auto [n, data] = w.iface->receive();
      EXPECT_EQ(data, DUB_ANSWER);
      for (uint8_t tn = 1; tn <= 2; ++tn) {
        auto [gn, gdata] = get(w, static_cast<uint8_t>(round * 10 + tn));
        ASSERT_GT(gn, 0);
        EXPECT_EQ(gdata.at(15), round * 10 + tn) << "answer of another transaction";
      }
    }
    EXPECT_EQ(w.script->early_writes, 0) << "a request went out before the widget ended the previous one";
    EXPECT_EQ(w.script->waits, 0);
  }
}

// A time-out message that arrives only after the next request went out is not taken for that request's answer.
TEST(EnttecLabel12, TimeoutArrivingAfterNextRequestIsSkipped) {
  WidgetModel m;
  m.dub_answer = DUB_ANSWER;
  m.dub_timeout = Chunk::AfterNextWrite;
  Scripted<EnttecUSBPro> w(m);
  ASSERT_TRUE(w.iface->send_disc_req(rdm_frame(0, 0x10, 0x0001)));
  EXPECT_EQ(w.iface->receive().second, DUB_ANSWER);
  for (uint8_t tn = 1; tn <= 3; ++tn) {
    auto [n, data] = get(w, tn);
    ASSERT_GT(n, 16);
    EXPECT_EQ(data[15], tn);
  }
  EXPECT_EQ(w.iface->reply_reader().owed_timeouts(), 0);
}

// An answer that comes after the host gave up on its request is not handed to the next request.
TEST(EnttecLabel12, LateAnswerOfEarlierTransactionIsDropped) {
  Scripted<EnttecUSBProMk2> w([](const Bytes& m) -> std::vector<Chunk> {
    if (m[1] == 3) return {{params_reply(16, 4)}};
    if (m[1] != 7) return {};
    Bytes req = inner(m);
    // The first answer shows up only after the host has sent its next request.
    return {{received(rdm_answer(req, {req[15]})), req[15] == 1 ? Chunk::AfterNextWrite : Chunk::Now}};
  });
  EXPECT_EQ(get(w, 1).first, 0);  // nothing within the read time-out
  EXPECT_EQ(w.iface->receive().first, 0);
  for (uint8_t tn = 2; tn <= 3; ++tn) {
    auto [n, data] = get(w, tn);
    ASSERT_GT(n, 16);
    EXPECT_EQ(data[15], tn) << "the late answer of transaction 1 was handed out";
  }
}

// A discovery request nobody answers ends with the widget's time-out message at once on every firmware (Mk2 4.15
// and later included), and the next request goes out without waiting. A widget that ended it by silence instead
// would cost one read time-out, and the next request would not wait again for a message that never comes.
TEST(EnttecLabel12, UnansweredDiscoveryEndsOnTimeoutMessage) {
  struct Case {
    bool mk2;
    uint8_t major, minor;
    bool silent;
    int waits;
  };
  // A widget that stays silent is waited for up to the watchdog, counted in read time-outs, as public hosts
  // do; then the next request goes out and is answered.
  const int watchdog_reads = static_cast<int>(std::ceil(EnttecReplyReader::END_WATCHDOG_S / 0.03));
  for (auto c : {Case{false, 2, 4, false, 0}, Case{true, 4, 14, false, 0}, Case{true, 4, 15, false, 0},
                 Case{true, 4, 16, false, 0}, Case{true, 4, 16, true, watchdog_reads}}) {
    SCOPED_TRACE(fmt::format("{} {}.{}{}", c.mk2 ? "Mk2" : "Pro", c.major, c.minor, c.silent ? " silent" : ""));
    WidgetModel m;
    m.mk2 = c.mk2;
    m.fw_major = c.major;
    m.fw_minor = c.minor;
    m.silent_discovery = c.silent;
    auto run = [&](auto& w) {
      ASSERT_TRUE(w.iface->send_disc_req(rdm_frame(0, 0x10, 0x0001)));
      EXPECT_EQ(w.iface->receive().first, 0);
      EXPECT_FALSE(w.iface->reply_reader().awaiting_reply());
      auto [n, data] = get(w, 5);
      ASSERT_GT(n, 16);
      EXPECT_EQ(data[15], 5);
      EXPECT_EQ(w.script->waits, c.waits) << "reads that ran into the read time-out";
      EXPECT_EQ(w.script->early_writes, 0);
    };
    if (c.mk2) {
      Scripted<EnttecUSBProMk2> w(m);
      run(w);
    } else {
      Scripted<EnttecUSBPro> w(m);
      run(w);
    }
  }
}

// On quiet firmware a discovery answer ends the request by itself; the following GET needs no wait.
TEST(EnttecLabel12, QuietDiscoveryWithAnswer) {
  WidgetModel m;
  m.mk2 = true;
  m.fw_major = 4;
  m.fw_minor = 16;
  m.dub_answer = DUB_ANSWER;
  Scripted<EnttecUSBProMk2> w(m);
  ASSERT_TRUE(w.iface->send_disc_req(rdm_frame(0, 0x10, 0x0001)));
  EXPECT_EQ(w.iface->receive().second, DUB_ANSWER);
  EXPECT_EQ(w.iface->reply_reader().owed_timeouts(), 0);
  EXPECT_EQ(get(w, 9).second.at(15), 9);
  EXPECT_EQ(w.script->waits, 0);
}

// An answer that does not check out is followed by a time-out message, which must not end the next GET.
TEST(EnttecLabel12, GarbledAnswerThenTimeout) {
  Bytes first_req;
  Scripted<EnttecUSBProMk2> w([&](const Bytes& m) -> std::vector<Chunk> {
    if (m[1] == 3) return {{params_reply(16, 4)}};
    if (m[1] != 7) return {};
    Bytes req = inner(m);
    if (req[15] == 1) {
      Bytes bad = rdm_answer(req);
      bad.back() ^= 0x5A;
      return {{received(bad)}, {TIMEOUT_MSG, Chunk::AfterNextWrite}};
    }
    return {{received(rdm_answer(req, {req[15]}))}};
  });
  EXPECT_GT(get(w, 1).first, 0);  // handed on as it came: the engine checks it
  auto [n, data] = get(w, 2);
  ASSERT_GT(n, 16);
  EXPECT_EQ(data[15], 2);
}

// A received-data message cut at an E7 inside its data is completed from what follows.
TEST(EnttecLabel12, MessageSplitAtEndByteInData) {
  Bytes answer;
  Scripted<EnttecUSBProMk2> w([&](const Bytes& m) -> std::vector<Chunk> {
    if (m[1] == 3) return {{params_reply(16, 4)}};
    if (m[1] != 7) return {};
    answer = rdm_answer(inner(m), {0x01, 0xE7, 0x02, 0x03});
    Bytes msg = received(answer);
    auto cut = std::find(msg.begin() + 4, msg.end(), 0xE7) + 1;
    return {{Bytes(msg.begin(), cut)}, {Bytes(cut, msg.end()), Chunk::Late}};
  });
  auto [n, data] = get(w, 4);
  EXPECT_EQ(data, answer) << list_hex(data);
}

// A DMX stop is a label 7 message the widget ends with a time-out; that one does not answer the next GET.
TEST(EnttecLabel12, DmxStopTimeoutDoesNotAnswerNextGet) {
  WidgetModel m;
  m.mk2 = true;
  m.fw_major = 4;
  m.fw_minor = 16;
  m.get_timing = Chunk::Now;
  Scripted<EnttecUSBProMk2> w([m](const Bytes& msg) {
    auto out = m(msg);
    if (msg[1] == 7 && msg[4] == 0x08) out[0].when = Chunk::Late;
    return out;
  });
  w.iface->stop_dmx(true);
  auto [n, data] = get(w, 6);
  ASSERT_GT(n, 16);
  EXPECT_EQ(data[15], 6);
  EXPECT_EQ(w.script->early_writes, 0);
}

// The time-out message that ends a DMX stop, early or late, is never taken for the widget's parameters or serial number.
TEST(EnttecLabel12, DmxStopTimeoutDoesNotAnswerWidgetQueries) {
  for (auto when : {Chunk::Now, Chunk::Late}) {
    SCOPED_TRACE(when == Chunk::Now ? "time-out at once" : "time-out late");
    WidgetModel m;
    m.mk2 = true;
    m.fw_major = 4;
    m.fw_minor = 16;
    Scripted<EnttecUSBProMk2> w([m, when](const Bytes& msg) {
      auto out = m(msg);
      if (msg[1] == 7 && msg[4] == 0x08) out[0].when = when;
      return out;
    });
    w.iface->stop_dmx(true);
    auto p = w.iface->read_widget_params(false);
    EXPECT_TRUE(p.valid());
    EXPECT_EQ(p.firmware_version, "4.16");
    w.iface->stop_dmx(false);
    EXPECT_EQ(w.iface->get_uid(), (Bytes{0x45, 0x4E, 4, 3, 2, 1}));
    EXPECT_EQ(w.script->early_writes, 0);
  }
}
