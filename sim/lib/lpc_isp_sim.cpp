#include "sim/lib/lpc_isp_sim.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "OmbrixLib/logging_config.hpp"

namespace ombrix::sim {

namespace {

auto isp_logger() {
  static auto l = ombrix::log::get("LpcIspSim");
  return l;
}

// The ISP takes at most 45 data bytes in one UU-encoded line and wants a
// checksum after every twenty lines.
constexpr std::size_t ISP_LINE_BYTES = 45;
constexpr int ISP_LINES_PER_CHECKSUM = 20;

std::vector<std::string> split_words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// A decimal number as the ISP takes it; nothing for anything else.
std::optional<std::uint32_t> isp_number(const std::string& text) {
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

char uu_char(std::uint8_t sextet) { return sextet == 0 ? '`' : static_cast<char>(sextet + 0x20); }
std::uint8_t uu_value(char c) { return static_cast<std::uint8_t>((c - 0x20) & 0x3F); }

}  // namespace

std::optional<LpcPart> lpc_part(const std::string& name) {
  if (name == "LPC1114") {
    LpcPart p;
    p.name = "LPC1114";
    p.full_name = "LPC1114FBD48/302";
    p.part_id = 0x0444102B;
    p.flash_size = 32 * 1024;
    p.sector_size = 4096;
    p.ram_base = 0x10000000;
    p.ram_size = 8 * 1024;
    p.ram_user_floor = 0x10000300;
    p.boot_major = 7;
    p.boot_minor = 1;
    return p;
  }
  return std::nullopt;
}

std::vector<std::string> lpc_part_names() { return {"LPC1114"}; }

// ---- flash store ------------------------------------------------------------

LpcFlashStore::LpcFlashStore(std::uint32_t size, std::filesystem::path file)
    : size_(size), bytes_(size, 0xFF), file_(std::move(file)) {
  if (file_.empty()) return;
  std::ifstream in(file_, std::ios::binary);
  if (in) {
    Bytes had((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::copy_n(had.begin(), std::min<std::size_t>(had.size(), size_), bytes_.begin());
  }
  save_();
}

Bytes LpcFlashStore::snapshot() const {
  std::lock_guard lk(m_);
  return bytes_;
}

std::uint8_t LpcFlashStore::at(std::uint32_t address) const {
  std::lock_guard lk(m_);
  return bytes_.at(address);
}

bool LpcFlashStore::blank(std::uint32_t first, std::uint32_t count) const {
  std::lock_guard lk(m_);
  return std::all_of(bytes_.begin() + first, bytes_.begin() + first + count, [](std::uint8_t b) { return b == 0xFF; });
}

void LpcFlashStore::erase(std::uint32_t first, std::uint32_t count) {
  std::lock_guard lk(m_);
  std::fill_n(bytes_.begin() + first, count, std::uint8_t{0xFF});
  save_();
}

void LpcFlashStore::program(std::uint32_t address, std::span<const std::uint8_t> data) {
  std::lock_guard lk(m_);
  for (std::size_t i = 0; i < data.size(); ++i) bytes_[address + i] &= data[i];
  save_();
}

void LpcFlashStore::save_() const {
  if (file_.empty()) return;
  // Whole or not at all: a reader never sees half an update.
  auto tmp = file_;
  tmp += ".new";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
    if (!out) {
      isp_logger()->error("cannot write the flash to {}", tmp.string());
      return;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, file_, ec);
  if (ec) isp_logger()->error("cannot keep the flash in {}: {}", file_.string(), ec.message());
}

// ---- UU-encoding -------------------------------------------------------------

std::string lpc_uuencode_line(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.push_back(uu_char(static_cast<std::uint8_t>(bytes.size())));
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint8_t b[3] = {0, 0, 0};
    for (std::size_t k = 0; k < 3 && i + k < bytes.size(); ++k) b[k] = bytes[i + k];
    out.push_back(uu_char(b[0] >> 2));
    out.push_back(uu_char(static_cast<std::uint8_t>(((b[0] & 0x03) << 4) | (b[1] >> 4))));
    out.push_back(uu_char(static_cast<std::uint8_t>(((b[1] & 0x0F) << 2) | (b[2] >> 6))));
    out.push_back(uu_char(b[2] & 0x3F));
  }
  return out;
}

std::optional<Bytes> lpc_uudecode_line(const std::string& line) {
  if (line.empty()) return std::nullopt;
  const std::size_t count = uu_value(line[0]);
  const std::size_t groups = (count + 2) / 3;
  if (count > ISP_LINE_BYTES || line.size() < 1 + groups * 4) return std::nullopt;
  Bytes out;
  for (std::size_t g = 0; g < groups; ++g) {
    std::uint8_t v[4];
    for (int k = 0; k < 4; ++k) {
      const char c = line[1 + g * 4 + static_cast<std::size_t>(k)];
      if (c < 0x20 || c > 0x60) return std::nullopt;
      v[k] = uu_value(c);
    }
    const std::uint8_t b[3] = {static_cast<std::uint8_t>((v[0] << 2) | (v[1] >> 4)),
                               static_cast<std::uint8_t>((v[1] << 4) | (v[2] >> 2)),
                               static_cast<std::uint8_t>((v[2] << 6) | v[3])};
    for (int k = 0; k < 3 && out.size() < count; ++k) out.push_back(b[k]);
  }
  return out;
}

// ---- the boot loader --------------------------------------------------------

LpcIspSim::LpcIspSim(LpcIspSettings settings, std::shared_ptr<LpcFlashStore> flash)
    : settings_(std::move(settings)), flash_(std::move(flash)) {
  auto p = lpc_part(settings_.part);
  if (!p) throw std::invalid_argument("unknown LPC part '" + settings_.part + "'");
  part_ = *p;
  if (!flash_) flash_ = std::make_shared<LpcFlashStore>(part_.flash_size);
  if (flash_->size() != part_.flash_size) throw std::invalid_argument("the flash store does not fit " + part_.name);
  // RAM holds whatever it held at power-up.
  ram_.assign(part_.ram_size, 0);
}

Bytes LpcIspSim::feed(std::span<const std::uint8_t> bytes, TimePoint) {
  for (auto c : bytes) byte_(c);
  // A line ended by CR alone is due now: the host waits for its answer.
  end_line_();
  return std::exchange(out_, {});
}

void LpcIspSim::end_line_() {
  line_end_pending_ = false;
  if (!line_buffer_.empty()) line_(std::exchange(line_buffer_, {}));
}

Bytes LpcIspSim::poll(TimePoint) { return std::exchange(out_, {}); }

void LpcIspSim::send_(const std::string& text) { out_.insert(out_.end(), text.begin(), text.end()); }

void LpcIspSim::code_(int code) { send_(std::to_string(code) + "\r\n"); }

void LpcIspSim::byte_(std::uint8_t c) {
  // A line ends in CR, LF or both; with both, the answer follows the LF's
  // echo. Extra line ends are ignored.
  if (line_end_pending_ && c != '\n') end_line_();
  switch (state_) {
    case State::Running:
      // The application owns the UART now; it has nothing to say here.
      return;
    case State::Unsynced:
      // Auto-baud: only a "?" is heard, and it is not echoed.
      if (c == '?' && !settings_.silent) {
        send_("Synchronized\r\n");
        state_ = State::AwaitSynchronized;
        line_buffer_.clear();
      }
      return;
    default:
      break;
  }
  if (echo_) out_.push_back(c);
  if (c == '\r') {
    line_end_pending_ = true;
    return;
  }
  if (c == '\n') {
    end_line_();
    return;
  }
  line_buffer_.push_back(static_cast<char>(c));
}

void LpcIspSim::line_(const std::string& line) {
  switch (state_) {
    case State::AwaitSynchronized:
      if (line == "Synchronized") {
        send_("OK\r\n");
        state_ = State::AwaitClock;
      } else {
        // Anything else starts the auto-baud over.
        state_ = State::Unsynced;
      }
      return;
    case State::AwaitClock:
      if (auto khz = isp_number(line); khz && *khz > 0) {
        send_("OK\r\n");
        state_ = State::Commands;
        isp_logger()->debug("synchronised, crystal {} kHz", *khz);
      }
      return;
    case State::Commands:
      command_(line);
      return;
    case State::WritingRam:
      data_line_(line);
      return;
    case State::ReadingOut:
      read_reply_(line);
      return;
    default:
      return;
  }
}

void LpcIspSim::command_(const std::string& line) {
  commands_.push_back(line);
  isp_logger()->debug("command '{}'", line);
  auto words = split_words(line);
  if (words.empty() || words[0].size() != 1) {
    code_(INVALID_COMMAND);
    return;
  }
  const char cmd = words[0][0];
  std::vector<std::string> args(words.begin() + 1, words.end());
  switch (cmd) {
    case 'U': {
      if (args.size() != 1) return code_(PARAM_ERROR);
      auto v = isp_number(args[0]);
      if (!v || *v != UNLOCK_CODE) return code_(INVALID_CODE);
      unlocked_ = true;
      return code_(CMD_SUCCESS);
    }
    case 'A': {
      if (args.size() != 1 || (args[0] != "0" && args[0] != "1")) return code_(PARAM_ERROR);
      // The command itself is echoed with the old setting.
      code_(CMD_SUCCESS);
      echo_ = args[0] == "1";
      return;
    }
    case 'B': {
      if (args.size() != 2) return code_(PARAM_ERROR);
      auto baud = isp_number(args[0]);
      auto stop = isp_number(args[1]);
      static constexpr std::uint32_t rates[] = {9600, 19200, 38400, 57600, 115200};
      if (!baud || std::find(std::begin(rates), std::end(rates), *baud) == std::end(rates))
        return code_(INVALID_BAUD_RATE);
      if (!stop || (*stop != 1 && *stop != 2)) return code_(INVALID_STOP_BIT);
      return code_(CMD_SUCCESS);
    }
    case 'J':
      code_(CMD_SUCCESS);
      return send_(std::to_string(part_.part_id) + "\r\n");
    case 'K':
      code_(CMD_SUCCESS);
      return send_(std::to_string(part_.boot_major) + "\r\n" + std::to_string(part_.boot_minor) + "\r\n");
    case 'N':
      code_(CMD_SUCCESS);
      for (auto w : settings_.uid) send_(std::to_string(w) + "\r\n");
      return;
    case 'W':
      return write_ram_(args);
    case 'R':
      return read_memory_(args);
    case 'P':
      return prepare_(args);
    case 'E':
      return erase_(args);
    case 'I':
      return blank_check_(args);
    case 'C':
      return copy_(args);
    case 'M':
      return compare_(args);
    case 'G':
      return go_(args);
    default:
      return code_(INVALID_COMMAND);
  }
}

bool LpcIspSim::in_ram_(std::uint32_t address, std::uint32_t count) const {
  return address >= part_.ram_base && count <= part_.ram_size && address - part_.ram_base <= part_.ram_size - count;
}

bool LpcIspSim::in_flash_(std::uint32_t address, std::uint32_t count) const {
  return count <= part_.flash_size && address <= part_.flash_size - count;
}

std::uint8_t LpcIspSim::peek_(std::uint32_t address) const {
  if (address >= part_.ram_base) return ram_[address - part_.ram_base];
  return flash_->at(address);
}

bool LpcIspSim::sectors_prepared_(std::uint32_t first_sector, std::uint32_t last_sector) const {
  return prepared_ && prepared_->first <= first_sector && last_sector <= prepared_->second;
}

void LpcIspSim::write_ram_(const std::vector<std::string>& args) {
  if (args.size() != 2) return code_(PARAM_ERROR);
  auto address = isp_number(args[0]);
  auto count = isp_number(args[1]);
  if (!address || !count) return code_(PARAM_ERROR);
  if (*address % 4) return code_(ADDR_ERROR);
  if (*count % 4) return code_(COUNT_ERROR);
  // The boot loader's own RAM is not the host's to write.
  if (!in_ram_(*address, *count) || *address < part_.ram_user_floor) return code_(ADDR_NOT_MAPPED);
  code_(CMD_SUCCESS);
  if (*count == 0) return;
  write_at_ = *address;
  write_left_ = *count;
  block_start_ = *address;
  block_left_at_start_ = *count;
  block_.clear();
  block_lines_ = 0;
  await_checksum_ = false;
  state_ = State::WritingRam;
}

void LpcIspSim::data_line_(const std::string& line) {
  if (!await_checksum_) {
    // A line that does not decode still counts: its checksum will not match.
    auto bytes = lpc_uudecode_line(line);
    if (bytes) block_.insert(block_.end(), bytes->begin(), bytes->end());
    ++block_lines_;
    if (block_lines_ == ISP_LINES_PER_CHECKSUM || block_.size() >= write_left_) await_checksum_ = true;
    return;
  }
  std::uint32_t sum = 0;
  for (auto b : block_) sum += b;
  auto given = isp_number(line);
  const bool good = given && *given == sum && block_.size() <= write_left_;
  if (!good || resends_ < settings_.resend_first) {
    ++resends_;
    isp_logger()->debug("checksum {} of {} bytes at 0x{:08X}: RESEND", line, block_.size(), block_start_);
    // The host sends the same lines again.
    write_at_ = block_start_;
    write_left_ = block_left_at_start_;
    block_.clear();
    block_lines_ = 0;
    await_checksum_ = false;
    send_("RESEND\r\n");
    return;
  }
  std::copy(block_.begin(), block_.end(), ram_.begin() + (write_at_ - part_.ram_base));
  write_at_ += static_cast<std::uint32_t>(block_.size());
  write_left_ -= static_cast<std::uint32_t>(block_.size());
  block_start_ = write_at_;
  block_left_at_start_ = write_left_;
  block_.clear();
  block_lines_ = 0;
  await_checksum_ = false;
  send_("OK\r\n");
  if (write_left_ == 0) state_ = State::Commands;
}

void LpcIspSim::read_memory_(const std::vector<std::string>& args) {
  if (args.size() != 2) return code_(PARAM_ERROR);
  auto address = isp_number(args[0]);
  auto count = isp_number(args[1]);
  if (!address || !count) return code_(PARAM_ERROR);
  if (*address % 4) return code_(ADDR_ERROR);
  if (*count % 4) return code_(COUNT_ERROR);
  if (!in_ram_(*address, *count) && !in_flash_(*address, *count)) return code_(ADDR_NOT_MAPPED);
  code_(CMD_SUCCESS);
  if (*count == 0) return;
  read_at_ = *address;
  read_left_ = *count;
  state_ = State::ReadingOut;
  send_read_block_();
}

void LpcIspSim::send_read_block_() {
  std::uint32_t sum = 0;
  std::uint32_t sent = 0;
  for (int line = 0; line < ISP_LINES_PER_CHECKSUM && sent < read_left_; ++line) {
    Bytes chunk;
    for (std::size_t i = 0; i < ISP_LINE_BYTES && sent < read_left_; ++i, ++sent) {
      chunk.push_back(peek_(read_at_ + sent));
      sum += chunk.back();
    }
    send_(lpc_uuencode_line(chunk) + "\r\n");
  }
  send_(std::to_string(sum) + "\r\n");
  read_block_bytes_ = sent;
}

void LpcIspSim::read_reply_(const std::string& line) {
  if (line == "RESEND") return send_read_block_();
  if (line != "OK") return;
  read_at_ += read_block_bytes_;
  read_left_ -= read_block_bytes_;
  if (read_left_ == 0) {
    state_ = State::Commands;
    return;
  }
  send_read_block_();
}

void LpcIspSim::prepare_(const std::vector<std::string>& args) {
  if (args.size() != 2) return code_(PARAM_ERROR);
  auto first = isp_number(args[0]);
  auto last = isp_number(args[1]);
  if (!first || !last) return code_(PARAM_ERROR);
  if (*first > *last || *last >= part_.sectors()) return code_(INVALID_SECTOR);
  prepared_ = std::make_pair(*first, *last);
  code_(CMD_SUCCESS);
}

void LpcIspSim::erase_(const std::vector<std::string>& args) {
  if (args.size() != 2) return code_(PARAM_ERROR);
  auto first = isp_number(args[0]);
  auto last = isp_number(args[1]);
  if (!first || !last) return code_(PARAM_ERROR);
  if (!unlocked_) return code_(CMD_LOCKED);
  if (*first > *last || *last >= part_.sectors()) return code_(INVALID_SECTOR);
  if (!sectors_prepared_(*first, *last)) return code_(SECTOR_NOT_PREPARED_FOR_WRITE_OPERATION);
  flash_->erase(*first * part_.sector_size, (*last - *first + 1) * part_.sector_size);
  // Every erase or write locks the sectors again.
  prepared_.reset();
  code_(CMD_SUCCESS);
}

void LpcIspSim::blank_check_(const std::vector<std::string>& args) {
  if (args.size() != 2) return code_(PARAM_ERROR);
  auto first = isp_number(args[0]);
  auto last = isp_number(args[1]);
  if (!first || !last) return code_(PARAM_ERROR);
  if (*first > *last || *last >= part_.sectors()) return code_(INVALID_SECTOR);
  const std::uint32_t begin = *first * part_.sector_size;
  const std::uint32_t end = (*last + 1) * part_.sector_size;
  if (flash_->blank(begin, end - begin)) return code_(CMD_SUCCESS);
  const Bytes f = flash_->snapshot();
  std::uint32_t at = begin;
  while (at < end && f[at] == 0xFF && f[at + 1] == 0xFF && f[at + 2] == 0xFF && f[at + 3] == 0xFF) at += 4;
  const std::uint32_t word = f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) | (static_cast<std::uint32_t>(f[at + 3]) << 24);
  code_(SECTOR_NOT_BLANK);
  send_(std::to_string(at) + "\r\n" + std::to_string(word) + "\r\n");
}

void LpcIspSim::copy_(const std::vector<std::string>& args) {
  if (args.size() != 3) return code_(PARAM_ERROR);
  auto flash_address = isp_number(args[0]);
  auto ram_address = isp_number(args[1]);
  auto count = isp_number(args[2]);
  if (!flash_address || !ram_address || !count) return code_(PARAM_ERROR);
  if (!unlocked_) return code_(CMD_LOCKED);
  if (*flash_address % 256) return code_(DST_ADDR_ERROR);
  if (*ram_address % 4) return code_(SRC_ADDR_ERROR);
  if (*count != 256 && *count != 512 && *count != 1024 && *count != 4096) return code_(COUNT_ERROR);
  if (!in_flash_(*flash_address, *count)) return code_(DST_ADDR_NOT_MAPPED);
  if (!in_ram_(*ram_address, *count)) return code_(SRC_ADDR_NOT_MAPPED);
  const std::uint32_t first = *flash_address / part_.sector_size;
  const std::uint32_t last = (*flash_address + *count - 1) / part_.sector_size;
  if (!sectors_prepared_(first, last)) return code_(SECTOR_NOT_PREPARED_FOR_WRITE_OPERATION);
  const auto from = ram_.begin() + (*ram_address - part_.ram_base);
  flash_->program(*flash_address, Bytes(from, from + *count));
  prepared_.reset();
  code_(CMD_SUCCESS);
}

void LpcIspSim::compare_(const std::vector<std::string>& args) {
  if (args.size() != 3) return code_(PARAM_ERROR);
  auto a = isp_number(args[0]);
  auto b = isp_number(args[1]);
  auto count = isp_number(args[2]);
  if (!a || !b || !count) return code_(PARAM_ERROR);
  if (*a % 4 || *b % 4) return code_(ADDR_ERROR);
  if (*count % 4) return code_(COUNT_ERROR);
  auto mapped = [&](std::uint32_t x) { return in_ram_(x, *count) || in_flash_(x, *count); };
  if (!mapped(*a) || !mapped(*b)) return code_(ADDR_NOT_MAPPED);
  for (std::uint32_t i = 0; i < *count; ++i) {
    if (peek_(*a + i) != peek_(*b + i)) {
      code_(COMPARE_ERROR);
      send_(std::to_string(i & ~3u) + "\r\n");
      return;
    }
  }
  code_(CMD_SUCCESS);
}

void LpcIspSim::go_(const std::vector<std::string>& args) {
  if (args.size() != 2) return code_(PARAM_ERROR);
  auto address = isp_number(args[0]);
  if (!address) return code_(PARAM_ERROR);
  if (!unlocked_) return code_(CMD_LOCKED);
  // A Cortex-M0 runs Thumb code only.
  if (args[1] != "T") return code_(PARAM_ERROR);
  if (*address % 2 || (!in_flash_(*address, 2) && !in_ram_(*address, 2))) return code_(ADDR_ERROR);
  code_(CMD_SUCCESS);
  started_at_ = *address;
  state_ = State::Running;
  isp_logger()->info("application started at 0x{:08X}", *address);
}

}  // namespace ombrix::sim
