#include "OmbrixLib/network_interfaces/enttec_reply_reader.hpp"

#include "OmbrixLib/communication_protocols/enttec_serial_comm.hpp"
#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/stop_point.hpp"

#include <algorithm>
#include <cmath>

namespace ombrix {

namespace {
constexpr uint8_t SOM = 0x7E;
constexpr uint8_t EOM = 0xE7;
constexpr uint8_t LABEL_RECEIVED = 5;
// A start byte announcing more data than any widget message carries is
// noise, not a message.
constexpr std::size_t MAX_DATA = EnttecSerialComm::MAX_DATA_LENGTH;
constexpr std::size_t RDM_TN_OFFSET = 15;
}  // namespace

WidgetFrames split_widget_messages(ByteView buf) {
  WidgetFrames out;
  std::size_t i = 0, n = buf.size();
  while (i < n) {
    if (buf[i] != SOM) {
      ++i;
      continue;
    }
    if (n - i < 4) {
      out.partial.assign(buf.begin() + i, buf.end());
      out.missing = 5 - (n - i);
      break;
    }
    std::size_t len = buf[i + 2] | (std::size_t(buf[i + 3]) << 8);
    if (len > MAX_DATA) {
      ++i;
      continue;
    }
    std::size_t total = 5 + len;
    if (n - i < total) {
      out.partial.assign(buf.begin() + i, buf.end());
      out.missing = total - (n - i);
      break;
    }
    if (buf[i + total - 1] != EOM) {
      ++i;
      continue;
    }
    out.messages.emplace_back(buf.begin() + i, buf.begin() + i + total);
    i += total;
  }
  return out;
}

bool is_complete_rdm_frame(ByteView f) {
  if (f.size() < 3 || f[0] != 0xCC) return false;
  std::size_t len = f[2];
  if (len < 3 || f.size() != len + 2) return false;
  uint16_t sum = get_checksum(f.first(len));
  return (uint16_t(f[len] << 8) | f[len + 1]) == sum;
}

EnttecReplyReader::EnttecReplyReader(EnttecRespParser& parser)
    : parser_(parser), logger_(log::get("EnttecReplyReader")) {}

void EnttecReplyReader::request_sent(Request kind, ByteView frame) {
  last_ = kind;
  awaiting_ = true;
  last_tn_.reset();
  if (kind == Request::Rdm && frame.size() > RDM_TN_OFFSET && frame[0] == 0xCC) last_tn_ = frame[RDM_TN_OFFSET];
}

void EnttecReplyReader::query_sent(uint8_t reply_label) {
  request_sent(Request::Query);
  query_label_ = reply_label;
}

int EnttecReplyReader::reads_for(double seconds) const {
  return std::max(1, static_cast<int>(std::ceil(seconds / read_timeout_s_)));
}

EnttecReplyReader::Read EnttecReplyReader::read_into_inbox(Transport& t) {
  auto got = t.recv();
  if (!got) return Read::PortFailed;
  if (got->empty()) return Read::Silent;
  Bytes buf = std::move(*got);
  WidgetFrames fr = split_widget_messages(buf);
  // A message whose data holds an E7 byte can come in pieces: read the rest
  // by count (a few attempts, each within the read time-out).
  for (int attempt = 0; fr.missing > 0 && attempt < 3; ++attempt) {
    auto more = t.recv(static_cast<int>(fr.missing));
    if (!more || more->empty()) break;
    buf.insert(buf.end(), more->begin(), more->end());
    fr = split_widget_messages(buf);
  }
  if (fr.missing > 0) logger_->debug("Dropping an incomplete widget message: {}", list_hex(fr.partial));
  for (auto& m : fr.messages) {
    if (!parser_.process(m)) continue;
    inbox_.push_back({parser_.label(), parser_.data()});
    if (parser_.data_length() == 0 && parser_.label() != ENTTEC_LABEL_RDM_TIMEOUT) inbox_.back().label = 0;
  }
  return Read::Data;
}

EnttecReplyReader::Verdict EnttecReplyReader::classify(const WidgetReply& m) {
  if (m.label == ENTTEC_LABEL_RDM_TIMEOUT) {
    // A widget ends a request with the time-out message after any answer to
    // it, so one followed by an answer belongs to an earlier request.
    bool answer_behind = false;
    for (auto& later : inbox_) answer_behind = answer_behind || later.label == LABEL_RECEIVED;
    if (owed_timeouts_ > 0 || answer_behind) {
      if (owed_timeouts_ > 0) --owed_timeouts_;
      logger_->debug("Dropping the time-out message of an earlier request");
      return Verdict::Drop;
    }
    if (awaiting_ && last_ != Request::Query) {
      awaiting_ = false;
      return Verdict::Answer;
    }
    logger_->debug("Dropping a time-out message no request is waiting for");
    return Verdict::Drop;
  }
  if (m.label == 0) return Verdict::Drop;  // an empty message: nothing to hand on
  if (m.label == LABEL_RECEIVED) {
    if (!awaiting_ || last_ == Request::Query) {
      logger_->debug("Dropping a late answer: {}", list_hex(m.data));
      return Verdict::Drop;
    }
    bool complete = is_complete_rdm_frame(m.data);
    // Transaction number 0 is accepted for any request, as the engine does.
    if (last_ == Request::Rdm && last_tn_ && complete && m.data.size() > RDM_TN_OFFSET &&
        m.data[RDM_TN_OFFSET] != *last_tn_ && m.data[RDM_TN_OFFSET] != 0) {
      logger_->debug("Dropping the answer of transaction {} while waiting for {}", m.data[RDM_TN_OFFSET], *last_tn_);
      return Verdict::Drop;
    }
    awaiting_ = false;
    // Older firmware ends a discovery with a time-out message even after an
    // answer, and every firmware does so after an answer that did not check out.
    if (last_ == Request::Discovery || (last_ == Request::Rdm && !complete)) owed_timeouts_ = 1;
    return Verdict::Answer;
  }
  // Any other label answers the query that asked for it and nothing else: a
  // late parameter reply is not an RDM answer.
  if (awaiting_ && last_ == Request::Query && m.label == query_label_) {
    awaiting_ = false;
    return Verdict::Answer;
  }
  logger_->debug("Dropping a label {} message nobody asked for: {}", m.label, list_hex(m.data));
  return Verdict::Drop;
}

void EnttecReplyReader::settle(Transport& t) {
  if (!awaiting_ && owed_timeouts_ == 0 && inbox_.empty()) return;
  auto m = next(t);
  if (m && m->label != ENTTEC_LABEL_RDM_TIMEOUT)
    logger_->debug("Dropping a label {} message nobody waited for: {}", m->label, list_hex(m->data));
}

std::optional<WidgetReply> EnttecReplyReader::next(Transport& t) {
  // An answer whose request the widget ends with a time-out message still to come.
  std::optional<WidgetReply> held;
  auto budget = [this, &held] {
    if (held || !awaiting_) return reads_for(TRAILING_WAIT_S);
    return reads_for(last_ == Request::Query ? QUERY_WAIT_S : END_WATCHDOG_S);
  };
  int silent_left = budget();
  // Messages that answer nothing do not hold the wait for ever either.
  int reads_left = 4 * silent_left + 8;
  for (;;) {
    while (!inbox_.empty()) {
      WidgetReply m = std::move(inbox_.front());
      inbox_.pop_front();
      if (classify(m) != Verdict::Answer) continue;
      if (owed_timeouts_ == 0) return m;
      held = std::move(m);
      silent_left = budget();
    }
    if (held && owed_timeouts_ == 0) return held;
    if (!held && !awaiting_ && owed_timeouts_ == 0) return std::nullopt;
    if (silent_left <= 0 || reads_left <= 0) break;
    stop_point();
    --reads_left;
    Read r = read_into_inbox(t);
    if (r == Read::PortFailed) break;
    if (r == Read::Silent) --silent_left;
  }
  if (awaiting_ && last_ != Request::Query && !held)
    logger_->debug("No end of the request from the widget within {} s", END_WATCHDOG_S);
  // Whatever was still due is forgotten: were it counted on, the end of the
  // next request would be taken for it.
  awaiting_ = false;
  owed_timeouts_ = 0;
  return held;
}

}  // namespace ombrix
