// Arbitrary bytes from a widget, cut into arbitrary pieces, after an
// arbitrary sequence of requests: the message splitter cuts out only whole
// messages and never reads outside its buffer, and the reply reader never
// hangs (a silent port ends every wait after its watchdog of reads), never hands an RDM request anything but a received-data or time-out
// message, never hands a query another label than its own, and never hands
// on the answer of another transaction.
//
// The input is one stream read from the front: an operation byte (and a
// transaction number after an RDM request), and wherever the reader reads
// the port, a length byte and that many bytes of the widget's answer.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "OmbrixLib/communication_protocols/enttec_serial_comm.hpp"
#include "OmbrixLib/enttec_pkt_lib/enttec_resp_parser.hpp"
#include "OmbrixLib/network_interfaces/enttec_reply_reader.hpp"

namespace {

using namespace ombrix;

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  uint8_t byte() { return empty() ? 0 : data_[pos_++]; }
  Bytes take(size_t n) {
    n = std::min(n, size_ - pos_);
    Bytes b(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return b;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// The port: each read plays the next piece of the input; nothing once it is used up.
class Playback final : public Transport {
 public:
  explicit Playback(Input& in) : in_(in) {}
  bool capture() override { return true; }
  void release() override {}
  bool transmit(std::span<const uint8_t>) override { return true; }
  std::optional<Bytes> recv(int expected_data_len) override {
    if (in_.empty()) return Bytes{};
    size_t n = in_.byte();
    if (expected_data_len > 0) n = std::min(n, static_cast<size_t>(expected_data_len));
    return in_.take(n);
  }
  bool is_open() const override { return true; }

 private:
  Input& in_;
};

void check_split(ByteView buf) {
  WidgetFrames fr = split_widget_messages(buf);
  size_t total = 0;
  for (const auto& m : fr.messages) {
    if (m.size() < 5 || m.front() != 0x7E || m.back() != 0xE7) std::abort();
    size_t len = m[2] | (size_t(m[3]) << 8);
    if (m.size() != len + 5 || len > EnttecSerialComm::MAX_DATA_LENGTH) std::abort();
    total += m.size();
  }
  if (total + fr.partial.size() > buf.size()) std::abort();
  if (fr.missing > 0 && (fr.partial.empty() || fr.partial.front() != 0x7E)) std::abort();
  if (fr.missing == 0 && !fr.partial.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check_split(ByteView(data, size));

  Input in(data, size);
  Playback port(in);
  EnttecRespParser parser;
  EnttecReplyReader reader(parser);
  EnttecReplyReader::Request last = EnttecReplyReader::Request::Rdm;
  uint8_t query_label = 0;
  int tn = -1;
  while (!in.empty()) {
    uint8_t op = in.byte();
    switch (op % 8) {
      case 0: {
        tn = in.byte();
        Bytes frame(26, 0);
        frame[0] = 0xCC;
        frame[15] = static_cast<uint8_t>(tn);
        last = EnttecReplyReader::Request::Rdm;
        reader.request_sent(last, frame);
        break;
      }
      case 1:
        last = EnttecReplyReader::Request::Discovery;
        reader.request_sent(last);
        break;
      case 2:
        last = EnttecReplyReader::Request::QuietDiscovery;
        reader.request_sent(last);
        break;
      case 3:
        last = EnttecReplyReader::Request::OtherLabel7;
        reader.request_sent(last);
        break;
      case 4:
        last = EnttecReplyReader::Request::Query;
        query_label = static_cast<uint8_t>(op >> 3);
        reader.query_sent(query_label);
        break;
      case 5:
        reader.settle(port);
        break;
      case 6:
        // Another read time-out: the waits are counted in reads of it.
        reader.set_read_timeout((op >> 3) % 2 ? 0.5 : 0.03);
        break;
      default: {
        auto reply = reader.next(port);
        if (!reply) break;
        if (last == EnttecReplyReader::Request::Query) {
          if (reply->label != query_label) std::abort();
        } else if (reply->label != 5 && reply->label != ENTTEC_LABEL_RDM_TIMEOUT) {
          std::abort();
        }
        // The answer of another transaction is never handed to an RDM request.
        if (last == EnttecReplyReader::Request::Rdm && tn >= 0 && reply->label == 5 &&
            is_complete_rdm_frame(reply->data) && reply->data.size() > 15 && reply->data[15] != tn &&
            reply->data[15] != 0)
          std::abort();
        break;
      }
    }
    if (reader.owed_timeouts() < 0) std::abort();
  }
  return 0;
}
