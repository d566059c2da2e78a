#pragma once
// Reads the widget's answers one message at a time and keeps count of what
// the widget still owes for the RDM requests already sent. A widget ends each
// RDM request with a received-data message (label 5) or an RDM time-out
// message (label 12); older firmware sends the time-out after a discovery
// answer too, and after an answer that did not check out. A discovery request
// nobody answered ends with the time-out message on every firmware, so it is
// taken as "no answer" at once. When such a
// time-out arrives after the host has moved on, it must not be taken for the
// answer to the next request, and the next request must not go out before
// it, or every later answer is off by one.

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

  // Records the request that went out; `frame` is the RDM frame of an Rdm request.
  void request_sent(Request kind, ByteView frame = {});
  // Records a widget query whose answer carries `reply_label`. Only that
  // label answers it, and it answers nothing else.
  void query_sent(uint8_t reply_label);
  // Before a new RDM request: collects what an earlier request still owes,
  // reading at most once (one read time-out), so that the widget has ended
  // the earlier request before the next one goes out.
  void settle(Transport& t);
  // Takes up what was already read before a send that is not an RDM request
  // (the transport drops what waits unread at every send).
  void flush();

  // The next answer for the caller; nothing when none came within the
  // transport's read time-out. Messages owed for earlier requests are
  // dropped on the way.
  std::optional<WidgetReply> next(Transport& t);

  // What the widget still owes: time-out messages for requests already
  // answered, and whether the last request is still open.
  int owed_timeouts() const { return owed_timeouts_; }
  bool awaiting_reply() const { return awaiting_; }

 private:
  enum class Verdict { Answer, Drop };
  Verdict classify(const WidgetReply& m);
  // Reads once and appends whole messages to the inbox; false when nothing came.
  bool read_into_inbox(Transport& t);
  void consume_inbox_without_answer();

  EnttecRespParser& parser_;
  log::Logger logger_;
  std::deque<WidgetReply> inbox_;
  Request last_ = Request::Rdm;
  std::optional<uint8_t> last_tn_;  // transaction number of the open RDM request
  uint8_t query_label_ = 0;         // label that answers the open query
  bool awaiting_ = false;
  int owed_timeouts_ = 0;
};

}  // namespace ombrix
