#include "OmbrixLib/pkt_lib/message_resp.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace ombrix {

namespace {

// Strict UTF-8 check (no overlongs, no surrogates, nothing above U+10FFFF).
bool valid_utf8(ByteView s) {
  std::size_t i = 0;
  while (i < s.size()) {
    uint8_t c = s[i];
    std::size_t n;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (s.size() - i <= n) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

std::string value_text(const PropertyValue& v) {
  if (auto n = std::get_if<uint64_t>(&v)) return fmt::format("{:#x}", *n);
  if (auto s = std::get_if<std::string>(&v)) return *s;
  const auto& b = std::get<Bytes>(v);
  std::string out = "[";
  for (std::size_t i = 0; i < b.size(); ++i) out += fmt::format("{}{:#x}", i ? ", " : "", b[i]);
  return out + "]";
}

}  // namespace

const PropertyValue* PropertyMap::find(std::string_view name) const {
  for (const auto& [k, v] : items_) {
    if (k == name) return &v;
  }
  return nullptr;
}

void PropertyMap::set(std::string_view name, PropertyValue value) {
  for (auto& [k, v] : items_) {
    if (k == name) {
      v = std::move(value);
      return;
    }
  }
  items_.emplace_back(std::string(name), std::move(value));
}

uint64_t PropertyMap::number(std::string_view name, uint64_t def) const {
  auto v = find(name);
  if (!v) return def;
  if (auto n = std::get_if<uint64_t>(v)) return *n;
  return def;
}

Bytes PropertyMap::bytes(std::string_view name) const {
  auto v = find(name);
  if (!v) return {};
  if (auto b = std::get_if<Bytes>(v)) return *b;
  return {};
}

std::string PropertyMap::text(std::string_view name) const {
  auto v = find(name);
  if (!v) return {};
  if (auto s = std::get_if<std::string>(v)) return *s;
  return {};
}

MessageRespBase::MessageRespBase(const PacketFormatBase& fmt, std::string class_name, Bytes packet)
    : packet_(std::move(packet)), fmt_(&fmt), class_name_(std::move(class_name)) {}

std::size_t MessageRespBase::calculate_packet_sz(std::span<const std::string> formats) {
  std::size_t total = 0;
  for (const auto& f : formats) total += format_size(f);
  return total;
}

bool MessageRespBase::parse() {
  properties_.clear();
  if (!is_valid()) return false;
  parse_fields_();
  return true;
}

void MessageRespBase::parse_fields_() {
  using K = FieldFormat::Kind;
  auto formats = fmt_->get_formats();
  // Short packets are zero-filled up to the fixed fields, never for data.
  Bytes work = packet_;
  auto fixed = calculate_packet_sz(formats);
  if (work.size() < fixed) work.resize(fixed, 0);
  const ByteView buf = as_view(work);

  std::size_t offset = 0;
  for (const auto& field : fmt_->get_info()) {
    auto ff = parse_format(field.format);
    if (!ff) {
      logger()->error("Error parsing packet: {}", fmt::format("bad format '{}' of field {}", field.format, field.name));
      return;
    }
    if (ff->kind == K::Data) {
      if (field.name != data_property_name()) {
        logger()->error("Error parsing packet: {}",
                        fmt::format("field {} has no size but is not the data field", field.name));
        return;
      }
      std::size_t want = data_length();
      std::size_t avail = offset <= buf.size() ? buf.size() - offset : 0;
      std::size_t take = std::min(want, avail);
      Bytes value;
      if (take > 0) value.assign(buf.begin() + static_cast<std::ptrdiff_t>(offset),
                                 buf.begin() + static_cast<std::ptrdiff_t>(offset + take));
      properties_.set(field.name, std::move(value));
      // The offset moves by the announced length even when the packet ended
      // first, so that the fields behind the data cannot be read.
      offset = want > avail ? buf.size() + 1 : offset + want;
      continue;
    }
    if (offset > buf.size() || buf.size() - offset < ff->size) {
      logger()->error("Error parsing packet: {}",
                      fmt::format("field {} needs {} bytes, packet has {} of {}", field.name, ff->size,
                                  offset > buf.size() ? 0 : buf.size() - offset, buf.size()));
      return;
    }
    auto raw = buf.subspan(offset, ff->size);
    switch (ff->kind) {
      case K::Number:
        properties_.set(field.name, get_number_from_list(raw));
        break;
      case K::ByteList:
        properties_.set(field.name, Bytes(raw.begin(), raw.end()));
        break;
      case K::Text:
        if (!valid_utf8(raw)) {
          logger()->error("Error parsing packet: {}", fmt::format("field {} is not valid UTF-8", field.name));
          return;
        }
        properties_.set(field.name, std::string(raw.begin(), raw.end()));
        break;
      case K::Data:
        break;
    }
    offset += ff->size;
  }
}

std::string MessageRespBase::to_string() const {
  std::string out;
  for (const auto& [name, value] : properties_) {
    if (!out.empty()) out += '\n';
    out += name + ": " + value_text(value);
  }
  return out;
}

}  // namespace ombrix
