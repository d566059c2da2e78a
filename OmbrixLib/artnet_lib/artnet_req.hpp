#pragma once
// Art-Net (protocol version 14) packets the tool sends. Each builder is
// filled with set_...() and generate() gives the datagram; a builder can be
// refilled and generated again.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OmbrixLib/helper.hpp"

namespace ombrix {

// Operation codes; sent little-endian.
enum class OpCodes : uint16_t {
  OpPoll = 0x2000,
  OpPollReply = 0x2100,
  OpDiagData = 0x2300,
  OpCommand = 0x2400,
  OpDmx = 0x5000,
  OpNzs = 0x5100,
  OpSync = 0x5200,
  OpAddress = 0x6000,
  OpInput = 0x7000,
  OpTodRequest = 0x8000,
  OpTodData = 0x8100,
  OpTodControl = 0x8200,
  OpRdm = 0x8300,
  OpRdmSub = 0x8400,
  OpVideoSetup = 0xA010,
  OpVideoPalette = 0xA020,
  OpVideoData = 0xA040,
  OpMacMaster = 0xF000,
  OpMacSlave = 0xF100,
  OpFirmwareMaster = 0xF200,
  OpFirmwareReply = 0xF300,
  OpFileTnMaster = 0xF400,
  OpFileFnMaster = 0xF500,
  OpIpProg = 0xF800,
  OpIpProgReply = 0xF900,
};

inline constexpr uint16_t ARTNET_PORT = 6454;

class MessageReqBase {
 public:
  static constexpr char ID[8] = {'A', 'r', 't', '-', 'N', 'e', 't', '\0'};
  static constexpr uint16_t PROTOCOL_VERS = 14;
  static constexpr std::size_t HEADER_SIZE = 12;

  explicit MessageReqBase(OpCodes opcode) : opcode_(opcode) {}
  virtual ~MessageReqBase() = default;

  // The datagram, or nullopt when a field does not fit its bytes (logged at
  // debug level as "Error generating message: ...").
  std::optional<Bytes> generate();

  OpCodes opcode() const { return opcode_; }

 protected:
  // Appends the fields behind the header; a non-empty result is the fault.
  virtual std::string append_body(Bytes& out) = 0;
  // Appends one byte, or records why it does not fit in one.
  static void put_u8(Bytes& out, int value, const char* field, std::string& fault);

 private:
  OpCodes opcode_;
};

// TalkToMe 0x06 (reply on change, diagnostics, broadcast), priority 0, both
// written as two bytes.
class ArtPollRequest : public MessageReqBase {
 public:
  static constexpr uint16_t TALK_TO_ME = 0x0006;
  ArtPollRequest() : MessageReqBase(OpCodes::OpPoll) {}

 protected:
  std::string append_body(Bytes& out) override;
};

// Always sent as an enquiry (Command 0); set_cmd only records the bits.
class ArtIpProgRequest : public MessageReqBase {
 public:
  static constexpr uint8_t CMD_PROG_ENABLED = 0x80;
  static constexpr uint8_t CMD_DHCP = 0x40;
  static constexpr uint8_t CMD_DEFAULTS = 0x08;
  static constexpr uint8_t CMD_PROG_IP = 0x04;
  static constexpr uint8_t CMD_PROG_SUBNET = 0x02;
  static constexpr uint8_t CMD_PROG_PORT = 0x01;

  ArtIpProgRequest() : MessageReqBase(OpCodes::OpIpProg) {}
  void set_cmd(bool prog_enabled, bool dhcp_enabled, bool default_param, bool prog_ip, bool prog_subnet,
               bool prog_port);
  uint8_t cmd() const { return cmd_; }

 protected:
  std::string append_body(Bytes& out) override;

 private:
  uint8_t cmd_ = 0;
};

// Only the given addresses are sent, not a fixed 32-entry array.
class ArtTodRequest : public MessageReqBase {
 public:
  ArtTodRequest() : MessageReqBase(OpCodes::OpTodRequest) {}
  void set_cmd(int net = 0, int cmd = 0, std::vector<int> addr = {});

 protected:
  std::string append_body(Bytes& out) override;

 private:
  int net_ = 0;
  int cmd_ = 0;
  std::vector<int> addr_;
};

// Command 1 (AtcFlush): the node forgets its TOD and rediscovers.
class ArtTodControlRequest : public MessageReqBase {
 public:
  static constexpr uint8_t ATC_FLUSH = 0x01;
  ArtTodControlRequest() : MessageReqBase(OpCodes::OpTodControl) {}
  void set_cmd(int net, int addr);

 protected:
  std::string append_body(Bytes& out) override;

 private:
  int net_ = 0;
  int addr_ = 0;
};

// DMX slots without start code; the length comes from the data.
class ArtDmxRequest : public MessageReqBase {
 public:
  static constexpr std::size_t MAX_SLOTS = 512;
  ArtDmxRequest() : MessageReqBase(OpCodes::OpDmx) {}
  void set_data(int sequence = 0, int physical = 0, int universe = 0, int net = 0, Bytes data = {});

 protected:
  std::string append_body(Bytes& out) override;

 private:
  int sequence_ = 0;
  int physical_ = 0;
  int universe_ = 0;
  int net_ = 0;
  Bytes data_;
};

// An RDM frame without its start code, from the sub-start code on.
class ArtRdmRequest : public MessageReqBase {
 public:
  ArtRdmRequest() : MessageReqBase(OpCodes::OpRdm) {}
  void set_data(int rdm_ver = 1, int net = 0, int cmd = 0, int port_addr = 0, Bytes data = {});

 protected:
  std::string append_body(Bytes& out) override;

 private:
  int rdm_ver_ = 1;
  int net_ = 0;
  int cmd_ = 0;
  int port_addr_ = 0;
  Bytes data_;
};

}  // namespace ombrix
