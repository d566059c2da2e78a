#pragma once
// Reads the widget's answers one message at a time and keeps count of what
// the widget still owes for the RDM requests already sent. A widget ends each
// RDM request with a received-data message (label 5) or an RDM time-out
// message (label 12); older firmware sends the time-out after a discovery
// answer too, and after an answer that did not check out. A discovery request
// nobody answered ends with the time-out message on every firmware, so it is
// taken as "no answer" at once.
//
// The host waits for that end rather than for a fixed window: while the
// widget repeats DMX, a request waits for the frame in progress, so its end
// can come a whole frame later than on a quiet line. A host that gave up
// earlier would take the late end of one request for the answer of the next,
// and send its next request before the widget is ready for it.

#include <cstdint>
#include <deque>
#include <optional>

#include "OmbrixLib/enttec_pkt_lib/enttec_resp_parser.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/network_interfaces/transport.hpp"

namespace ombrix {

inline constexpr uint8_t ENTTEC_LABEL_RDM_TIMEOUT = 12;

struct WidgetReply {
  uint8_t label = 0;
  Bytes data;  // for labels 5 and 7 without the widget's status byte
};

// A widget message cut out of a byte stream: the whole message, from 7E to E7.
struct WidgetFrames {
  std::vector<Bytes> messages;
  std::size_t missing = 0;  // bytes still to come for a message cut short at the end
  Bytes partial;            // that message's bytes so far
};
WidgetFrames split_widget_messages(ByteView buffer);

// True when `frame` is a whole RDM frame from its 0xCC start code on whose
// length and checksum agree.
bool is_complete_rdm_frame(ByteView frame);

class EnttecReplyReader {
 public:
  enum class Request {
    Rdm,             // label 7 with an RDM frame: ends with label 5 or 12
    Discovery,       // label 11: label 5 then 12, or 12 alone
    QuietDiscovery,  // label 11 on firmware with no time-out after an answer: label 5 alone, or 12
    OtherLabel7,     // label 7 without an RDM frame (DMX stop): the widget still listens and ends it with 12
    Query,           // a widget query (parameters, serial number): answered with its own label, or not at all
  };

  explicit EnttecReplyReader(EnttecRespParser& parser);

  // The longest a working widget takes to end an RDM request: the DMX frame
  // in progress (513 slots with the longest break, about 26 ms), the longest
  // request and answer with the responder's turnaround (about 30 ms) and the
  // USB chip's latency timer (16 ms as shipped), some 70 ms in all. The
  // watchdog only catches a widget that stopped talking, so it is set well
  // above that, as public hosts do (one to two seconds).
  static constexpr double END_WATCHDOG_S = 1.0;
  // A time-out message that follows an answer leaves the widget right after
  // it; only the USB latency timer can hold it back.
  static constexpr double TRAILING_WAIT_S = 0.1;
  // A query is answered without the line: the USB latency timer alone. A
  // widget that does not know the query stays silent, so the wait is short.
  static constexpr double QUERY_WAIT_S = 0.1;

  // The transport's read time-out, which the waits above are counted in: a
  // read that brings nothing took that long.
  void set_read_timeout(double seconds) { read_timeout_s_ = seconds > 0 ? seconds : read_timeout_s_; }

  // Records the request that went out; `frame` is the RDM frame of an Rdm request.
  void request_sent(Request kind, ByteView frame = {});
  // Records a widget query whose answer carries `reply_label`. Only that
  // label answers it, and it answers nothing else.
  void query_sent(uint8_t reply_label);
  // Before anything else goes out: waits for what an earlier request still
  // owes (its end, or a time-out message due after its answer), so that the
  // widget has ended it before the next message, and so that the transport,
  // which drops what waits unread at every send, drops nothing owed.
  void settle(Transport& t);

  // The answer to the open request once the widget has ended it: the
  // received data, the time-out message (label 12) for "no answer", or
  // nothing when the widget stayed silent past the watchdog or the port
  // failed. Messages owed for earlier requests are dropped on the way.
  std::optional<WidgetReply> next(Transport& t);

  // What the widget still owes: time-out messages for requests already
  // answered, and whether the last request is still open.
  int owed_timeouts() const { return owed_timeouts_; }
  bool awaiting_reply() const { return awaiting_; }

 private:
  enum class Verdict { Answer, Drop };
  Verdict classify(const WidgetReply& m);
  enum class Read { Data, Silent, PortFailed };
  // Reads once and appends whole messages to the inbox.
  Read read_into_inbox(Transport& t);
  // How many silent reads make `seconds`.
  int reads_for(double seconds) const;

  EnttecRespParser& parser_;
  log::Logger logger_;
  std::deque<WidgetReply> inbox_;
  Request last_ = Request::Rdm;
  std::optional<uint8_t> last_tn_;  // transaction number of the open RDM request
  uint8_t query_label_ = 0;         // label that answers the open query
  bool awaiting_ = false;
  int owed_timeouts_ = 0;
  double read_timeout_s_ = 0.03;
};

}  // namespace ombrix
