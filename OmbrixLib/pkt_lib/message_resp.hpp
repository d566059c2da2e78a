#pragma once
// A received message parsed against its packet format into a property map
// (field name to value, in wire order).

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/pkt_lib/packet_format.hpp"

namespace ombrix {

// A number ("B", "H", "I", "Q"), a text ("ns", kept byte for byte, zero
// bytes included) or a list of bytes ("nB" and the data field).
using PropertyValue = std::variant<uint64_t, std::string, Bytes>;

class PropertyMap {
 public:
  using Item = std::pair<std::string, PropertyValue>;
  const PropertyValue* find(std::string_view name) const;
  void set(std::string_view name, PropertyValue value);
  void clear() { items_.clear(); }
  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

  // Typed reads; the default when absent or of another kind.
  uint64_t number(std::string_view name, uint64_t def = 0) const;
  Bytes bytes(std::string_view name) const;
  std::string text(std::string_view name) const;

 private:
  std::vector<Item> items_;
};

class MessageRespBase {
 public:
  static constexpr std::string_view DATA_PROPERTY_NAME = "DATA";

  // `fmt` must outlive the message (formats are process-wide constants).
  MessageRespBase(const PacketFormatBase& fmt, std::string class_name, Bytes packet = {});
  virtual ~MessageRespBase() = default;
  MessageRespBase(const MessageRespBase&) = default;
  MessageRespBase& operator=(const MessageRespBase&) = default;
  MessageRespBase(MessageRespBase&&) = default;
  MessageRespBase& operator=(MessageRespBase&&) = default;

  // Parses when is_valid(); false (and an empty map) otherwise. Still true
  // when a field could not be decoded: the fields before it stay in the map
  // and "Error parsing packet: ..." is logged.
  bool parse();

  virtual bool is_valid() const { return true; }
  // Bytes of the data field; read while parsing, after the fields before it.
  virtual std::size_t data_length() const { return 0; }
  virtual std::string_view data_property_name() const { return DATA_PROPERTY_NAME; }

  const PacketFormatBase& packet_fmt() const { return *fmt_; }
  const Bytes& packet() const { return packet_; }
  const PropertyMap& properties() const { return properties_; }

  // Size of the fixed fields (the data field counts 0).
  static std::size_t calculate_packet_sz(std::span<const std::string> formats);

  // One "NAME: value" line per property; numbers as lower-case 0x hex.
  std::string to_string() const;

 protected:
  void set_packet_fmt(const PacketFormatBase& fmt) { fmt_ = &fmt; }
  void reset_packet(Bytes packet) {
    packet_ = std::move(packet);
    properties_.clear();
  }
  log::Logger logger() const { return log::get(class_name_); }

  Bytes packet_;
  PropertyMap properties_;

 private:
  void parse_fields_();

  const PacketFormatBase* fmt_;
  std::string class_name_;
};

}  // namespace ombrix
