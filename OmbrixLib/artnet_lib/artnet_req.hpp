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
  // Appends a Net byte (the top 7 bits of a Port-Address), or records why
  // it is none; a Port-Address above 15 bits shows up here.
  static void put_net(Bytes& out, int net, std::string& fault);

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

// Asks a node for the TOD of the listed output ports: one Net for all and
// one Address (the low byte of the Port-Address) per port, at most 32.
// Only the given addresses are sent, not a fixed 32-entry array.
class ArtTodRequest : public MessageReqBase {
 public:
  static constexpr uint8_t TOD_FULL = 0x00;
  static constexpr std::size_t MAX_ADDRESSES = 32;
  ArtTodRequest() : MessageReqBase(OpCodes::OpTodRequest) {}
  // Net and the low bytes as sent. An empty list sends AdCount 0, which no
  // node answers.
  void set_cmd(int net = 0, int cmd = 0, std::vector<int> addr = {});
  // Whole Port-Addresses, which must share one Net; an empty list or a
  // second Net fails generate().
  void set_port_addresses(const std::vector<int>& port_addresses, int cmd = TOD_FULL);
  // The 16 Universes of one Sub-Net: Art-Net has no "whole Sub-Net"
  // request, a node answers for each listed Address it outputs.
  void set_sub_net(int net, int sub_net, int cmd = TOD_FULL);

  int net() const { return net_; }
  const std::vector<int>& addresses() const { return addr_; }

 protected:
  std::string append_body(Bytes& out) override;

 private:
  int net_ = 0;
  int cmd_ = 0;
  std::vector<int> addr_;
  std::string fault_;
};

// AtcFlush by default: the node forgets its TOD and rediscovers.
class ArtTodControlRequest : public MessageReqBase {
 public:
  static constexpr uint8_t ATC_NONE = 0x00;
  static constexpr uint8_t ATC_FLUSH = 0x01;
  static constexpr uint8_t ATC_END = 0x02;
  static constexpr uint8_t ATC_INC_ON = 0x03;
  static constexpr uint8_t ATC_INC_OFF = 0x04;
  ArtTodControlRequest() : MessageReqBase(OpCodes::OpTodControl) {}
  // Net and the low byte as sent; the command is AtcFlush.
  void set_cmd(int net, int addr);
  void set_port_address(int port_address, int cmd = ATC_FLUSH);

  int net() const { return net_; }
  int address() const { return addr_; }
  int port_address() const;

 protected:
  std::string append_body(Bytes& out) override;

 private:
  int net_ = 0;
  int cmd_ = ATC_FLUSH;
  int addr_ = 0;
};

// DMX slots without start code; the length comes from the data.
class ArtDmxRequest : public MessageReqBase {
 public:
  static constexpr std::size_t MAX_SLOTS = 512;
  ArtDmxRequest() : MessageReqBase(OpCodes::OpDmx) {}
  // `universe` is SubUni, the low byte of the Port-Address.
  void set_data(int sequence = 0, int physical = 0, int universe = 0, int net = 0, Bytes data = {});
  // SubUni and Net from the whole Port-Address.
  void set_port_data(int port_address, int sequence, Bytes data, int physical = 0);
  // Changes only SubUni and Net.
  void set_port_address(int port_address);

  int net() const { return net_; }
  int sub_uni() const { return universe_; }
  int port_address() const;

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
  static constexpr uint8_t RDM_VERSION_STANDARD = 0x01;
  static constexpr uint8_t AR_PROCESS = 0x00;
  ArtRdmRequest() : MessageReqBase(OpCodes::OpRdm) {}
  // `port_addr` is Address, the low byte of the Port-Address.
  void set_data(int rdm_ver = 1, int net = 0, int cmd = 0, int port_addr = 0, Bytes data = {});
  // Net and Address from the whole Port-Address.
  void set_port_data(int port_address, Bytes data, int cmd = AR_PROCESS, int rdm_ver = RDM_VERSION_STANDARD);

  int net() const { return net_; }
  int address() const { return port_addr_; }
  int port_address() const;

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
