#pragma once
// Builds RDM request frames (start code to checksum), numbering the
// transactions of one sender.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/pids/pids.hpp"

namespace ombrix {

namespace rdm_wire {
// Size of the header in front of the parameter data.
inline constexpr std::size_t HEADER_SIZE = 24;
// Largest parameter data that keeps the message length in one byte.
inline constexpr std::size_t MAX_PARAM_DATA = 231;
}  // namespace rdm_wire

class RdmMessageReqGenerator {
 public:
  static constexpr std::size_t INDEX_START_CODE = 0;
  static constexpr std::size_t INDEX_SUB_START_CODE = 1;
  static constexpr std::size_t INDEX_MESSAGE_LENGTH = 2;
  static constexpr std::size_t INDEX_UID_DEST = 3;
  static constexpr std::size_t INDEX_UID_SOURCE = 9;
  static constexpr std::size_t INDEX_TRANSACTION_NUMBER = 15;
  static constexpr std::size_t INDEX_PORT_ID = 16;
  static constexpr std::size_t INDEX_RESPONSE_TYPE = 16;
  static constexpr std::size_t INDEX_MSG_COUNT = 17;
  static constexpr std::size_t INDEX_SUB_DEVICE = 18;
  static constexpr std::size_t INDEX_COMMAND_CLASS = 20;
  static constexpr std::size_t INDEX_PARAM_ID = 21;
  static constexpr std::size_t INDEX_PARAM_DATA_LEN = 23;
  static constexpr std::size_t INDEX_PARAM_DATA = 24;
  static constexpr std::size_t SIZE_UID = ombrix::SIZE_UID;

  RdmMessageReqGenerator(uint8_t port_id, uint16_t sub_device, ByteView interface_uid);

  // The complete frame, or nullopt (logged at debug level as "Error
  // generating message: ...") when a UID is not six bytes or the data is
  // too long for one frame. The transaction number is used up either way.
  std::optional<Bytes> generate(ByteView uid, uint8_t cmd_class, uint16_t pid, ByteView data = {});

  // The number carried by the last generate() call; 0 before the first.
  uint8_t transaction_number() const { return transaction_number_; }

  uint8_t port_id() const { return port_id_; }
  uint16_t sub_device() const { return sub_device_; }
  const Bytes& interface_uid() const { return interface_uid_; }
  // The source UID of the next frames.
  void set_interface_uid(ByteView uid) { interface_uid_.assign(uid.begin(), uid.end()); }

 private:
  uint8_t port_id_;
  uint16_t sub_device_;
  Bytes interface_uid_;
  uint8_t transaction_number_ = 0;
};

}  // namespace ombrix
