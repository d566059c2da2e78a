/*
 * Builds the bytes of the Art-Net requests the tool sends. generate() writes the 12-byte header
 * (the ID, the opcode low byte first, then the protocol version high byte first) and hands the
 * rest to each class's append_body(). A whole Port-Address is split into a Net, which is
 * everything above the low 8 bits, and its low byte, and port_address() joins them again. A field
 * that does not fit is written as zero so that later fields keep their offsets, and only the first
 * fault is kept. Any fault makes generate() return nullopt.
 */
#include "OmbrixLib/artnet_lib/artnet_req.hpp"

#include <fmt/format.h>

#include "OmbrixLib/artnet_lib/port_address.hpp"
#include "OmbrixLib/logging_config.hpp"

namespace ombrix {

namespace {
void put_zeros(Bytes& out, std::size_t n) { out.insert(out.end(), n, 0); }
void put_le16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
// The Net part is not masked: a Port-Address beyond 15 bits (or below 0)
// gives a Net that put_net refuses, so it is never sent as another one.
int net_of(int port_address) { return port_address >> 8; }
}  // namespace

// Writes 0 in place of a value outside 0..255 and records only the first fault, so the message
// names the first bad field.
void MessageReqBase::put_u8(Bytes& out, int value, const char* field, std::string& fault) {
  if (value < 0 || value > 0xFF) {
    if (fault.empty()) fault = fmt::format("{} {} does not fit in one byte", field, value);
    out.push_back(0);
    return;
  }
  out.push_back(static_cast<uint8_t>(value));
}

void MessageReqBase::put_net(Bytes& out, int net, std::string& fault) {
  if (net < 0 || net > 0x7F) {
    if (fault.empty()) fault = fmt::format("Net {} is not within 0..127", net);
    out.push_back(0);
    return;
  }
  out.push_back(static_cast<uint8_t>(net));
}

std::optional<Bytes> MessageReqBase::generate() {
  Bytes out(std::begin(ID), std::end(ID));
  put_le16(out, static_cast<uint16_t>(opcode_));
  // Version 14 goes out as 00 0E, unlike the opcode: OpPoll 0x2000 is written as 00 20.
  out.push_back(static_cast<uint8_t>(PROTOCOL_VERS >> 8));
  out.push_back(static_cast<uint8_t>(PROTOCOL_VERS & 0xFF));
  auto fault = append_body(out);
  if (!fault.empty()) {
    log::get("MessageReqBase")->debug("Error generating message: {}", fault);
    return std::nullopt;
  }
  return out;
}

std::string ArtPollRequest::append_body(Bytes& out) {
  // TalkToMe 0x0006 goes out as 06 00, followed by two zero bytes of priority.
  put_le16(out, TALK_TO_ME);
  put_le16(out, 0);  // priority
  return {};
}

void ArtIpProgRequest::set_cmd(bool prog_enabled, bool dhcp_enabled, bool default_param, bool prog_ip,
                               bool prog_subnet, bool prog_port) {
  cmd_ = static_cast<uint8_t>((prog_enabled ? CMD_PROG_ENABLED : 0) | (dhcp_enabled ? CMD_DHCP : 0) |
                              (default_param ? CMD_DEFAULTS : 0) | (prog_ip ? CMD_PROG_IP : 0) |
                              (prog_subnet ? CMD_PROG_SUBNET : 0) | (prog_port ? CMD_PROG_PORT : 0));
}

std::string ArtIpProgRequest::append_body(Bytes& out) {
  // The tool only ever asks; it never reprograms a node's address.
  cmd_ = 0;
  // The body is 22 bytes: 2 filler, the command, 1 filler, 4 IP, 4 mask, 2 port and 8 spare.
  put_zeros(out, 2);  // Filler1, Filler2
  out.push_back(cmd_);
  put_zeros(out, 1);  // Filler4
  put_zeros(out, 4);  // ProgIp
  put_zeros(out, 4);  // ProgSm
  put_zeros(out, 2);  // ProgPort
  put_zeros(out, 8);  // Spare
  return {};
}

void ArtTodRequest::set_cmd(int net, int cmd, std::vector<int> addr) {
  net_ = net;
  cmd_ = cmd;
  addr_ = std::move(addr);
  fault_.clear();
}

void ArtTodRequest::set_port_addresses(const std::vector<int>& port_addresses, int cmd) {
  cmd_ = cmd;
  addr_.clear();
  fault_.clear();
  // The Net comes from the first Port-Address: 0x123 gives Net 1 and Address 0x23. A later 0x245
  // (Net 2) records the fault but is still listed.
  net_ = port_addresses.empty() ? 0 : net_of(port_addresses.front());
  if (port_addresses.empty()) fault_ = "no Port-Address to ask for";
  for (int pa : port_addresses) {
    if (net_of(pa) != net_ && fault_.empty()) {
      fault_ = fmt::format("Port-Addresses {} and {} are in different Nets", port_addresses.front(), pa);
    }
    addr_.push_back(port_low_byte(pa));
  }
}

void ArtTodRequest::set_sub_net(int net, int sub_net, int cmd) {
  std::vector<int> all;
  // Net 1 and Sub-Net 2 give 0x120 to 0x12F. The Sub-Net is masked here, so its range is checked
  // after set_port_addresses(), which clears fault_. An earlier fault stays first.
  for (int u = 0; u <= 0x0F; ++u) all.push_back(net << 8 | (sub_net & 0x0F) << 4 | u);
  set_port_addresses(all, cmd);
  if (fault_.empty() && (sub_net < 0 || sub_net > 0x0F)) {
    fault_ = fmt::format("Sub-Net {} is not within 0..15", sub_net);
  }
}

std::string ArtTodRequest::append_body(Bytes& out) {
  std::string fault = fault_;
  // Too many addresses are still written; the fault only stops generate() from returning them.
  if (addr_.size() > MAX_ADDRESSES && fault.empty()) {
    fault = fmt::format("{} addresses, at most {}", addr_.size(), MAX_ADDRESSES);
  }
  put_zeros(out, 9);  // Filler1, Filler2, Spare1..7
  put_net(out, net_, fault);
  put_u8(out, cmd_, "Command", fault);
  put_u8(out, static_cast<int>(addr_.size()), "AdCount", fault);
  for (int a : addr_) put_u8(out, a, "Address", fault);
  return fault;
}

void ArtTodControlRequest::set_cmd(int net, int addr) {
  net_ = net;
  addr_ = addr;
  // The command is always reset to AtcFlush, which undoes the command from an earlier
  // set_port_address().
  cmd_ = ATC_FLUSH;
}

void ArtTodControlRequest::set_port_address(int port_address, int cmd) {
  net_ = net_of(port_address);
  addr_ = port_low_byte(port_address);
  cmd_ = cmd;
}

int ArtTodControlRequest::port_address() const { return port_address_of(net_, addr_); }

std::string ArtTodControlRequest::append_body(Bytes& out) {
  std::string fault;
  put_zeros(out, 9);
  put_net(out, net_, fault);
  put_u8(out, cmd_, "Command", fault);
  put_u8(out, addr_, "Address", fault);
  return fault;
}

void ArtDmxRequest::set_data(int sequence, int physical, int universe, int net, Bytes data) {
  sequence_ = sequence;
  physical_ = physical;
  universe_ = universe;
  net_ = net;
  data_ = std::move(data);
}

void ArtDmxRequest::set_port_data(int port_address, int sequence, Bytes data, int physical) {
  // set_data() sets SubUni and Net to zero, and set_port_address() then fills them from the
  // Port-Address.
  set_data(sequence, physical, 0, 0, std::move(data));
  set_port_address(port_address);
}

void ArtDmxRequest::set_port_address(int port_address) {
  net_ = net_of(port_address);
  universe_ = port_low_byte(port_address);
}

int ArtDmxRequest::port_address() const { return port_address_of(net_, universe_); }

std::string ArtDmxRequest::append_body(Bytes& out) {
  std::string fault;
  put_u8(out, sequence_, "Sequence", fault);
  put_u8(out, physical_, "Physical", fault);
  put_u8(out, universe_, "SubUni", fault);
  put_net(out, net_, fault);
  // More than 512 slots is a fault, yet the length and the data are still appended.
  if (data_.size() > MAX_SLOTS && fault.empty()) {
    fault = fmt::format("{} DMX slots, at most {}", data_.size(), MAX_SLOTS);
  }
  // The length is written high byte first: 512 slots gives 02 00.
  out.push_back(static_cast<uint8_t>((data_.size() >> 8) & 0xFF));
  out.push_back(static_cast<uint8_t>(data_.size() & 0xFF));
  out.insert(out.end(), data_.begin(), data_.end());
  return fault;
}

void ArtRdmRequest::set_data(int rdm_ver, int net, int cmd, int port_addr, Bytes data) {
  rdm_ver_ = rdm_ver;
  net_ = net;
  cmd_ = cmd;
  port_addr_ = port_addr;
  data_ = std::move(data);
}

void ArtRdmRequest::set_port_data(int port_address, Bytes data, int cmd, int rdm_ver) {
  set_data(rdm_ver, net_of(port_address), cmd, port_low_byte(port_address), std::move(data));
}

int ArtRdmRequest::port_address() const { return port_address_of(net_, port_addr_); }

std::string ArtRdmRequest::append_body(Bytes& out) {
  std::string fault;
  put_u8(out, rdm_ver_, "RdmVer", fault);
  put_zeros(out, 8);  // Filler2, Spare1..7
  put_net(out, net_, fault);
  put_u8(out, cmd_, "Command", fault);
  put_u8(out, port_addr_, "Address", fault);
  // The frame is appended as given, with no length field and no size check.
  out.insert(out.end(), data_.begin(), data_.end());
  return fault;
}

}  // namespace ombrix
