#pragma once
// A serial transport (SerialCommBase and its kin) as an interface's Transport.

#include <memory>

#include "OmbrixLib/communication_protocols/serial_comm_base.hpp"
#include "OmbrixLib/network_interfaces/transport.hpp"

namespace ombrix {

class SerialTransport final : public Transport {
 public:
  explicit SerialTransport(std::unique_ptr<SerialCommBase> comm) : comm_(std::move(comm)) {}
  bool capture() override { return comm_->capture(); }
  void release() override { comm_->release(); }
  bool transmit(std::span<const uint8_t> message) override { return comm_->transmit(message); }
  std::optional<Bytes> recv(int expected_data_len = -1) override { return comm_->recv(expected_data_len); }
  bool is_open() const override { return comm_->is_connected(); }
  SerialCommBase& comm() { return *comm_; }

 private:
  std::unique_ptr<SerialCommBase> comm_;
};

}  // namespace ombrix
