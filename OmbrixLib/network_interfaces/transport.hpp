#pragma once
// What an interface needs of the transport it attaches while active: open,
// close, send. Serial and datagram transports implement it.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ombrix {

using Bytes = std::vector<uint8_t>;

class Transport {
 public:
  virtual ~Transport() = default;
  virtual bool capture() = 0;  // (re)opens the port; false when it cannot be opened
  // Closes the port for good: the interface lets go of the transport. A call
  // still in flight on another thread returns first; later calls fail at once.
  virtual void release() = 0;
  virtual bool transmit(std::span<const uint8_t> message) = 0;
  // The answer; nothing when the port is not open. A length above 0 reads at most that many bytes.
  virtual std::optional<Bytes> recv(int expected_data_len = -1) = 0;
  virtual bool is_open() const = 0;
};

// Stands in where an interface has no port (the null interface): never opens.
class NoPortTransport final : public Transport {
 public:
  explicit NoPortTransport(std::string port = {}) : port_(std::move(port)) {}
  bool capture() override { return false; }
  void release() override {}
  bool transmit(std::span<const uint8_t>) override { return false; }
  std::optional<Bytes> recv(int) override { return std::nullopt; }
  bool is_open() const override { return false; }

 private:
  std::string port_;
};

}  // namespace ombrix
