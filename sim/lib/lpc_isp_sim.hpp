#pragma once
// An NXP LPC111x sitting in its serial in-system-programming boot loader, as
// a production programmer meets it on a UART (the maker's Vantrel device in
// its mode 9 passes its port through to one). It answers the ISP command set
// of NXP's user manual for the part: auto-baud synchronisation on "?", the
// crystal frequency, echo, unlock, part ID, boot code version, prepare,
// erase, blank check, write to RAM in UU-encoded lines with a checksum every
// twenty lines, copy RAM to flash, compare, read memory and go.
//
// Flash is what matters to a test: it lives in a store that outlasts the
// device (an unplugged board keeps its flash) and, when given a file, is
// kept there after every change, so another process can look at it.
//
// A pty has no modem-control lines: a programmer's toggling of DTR and RTS
// to reset the chip into its boot loader fails and changes nothing here.
// The chip starts in its boot loader when it is plugged in, and leaves it
// only for "G"; plugging it in again (a replug of the pty server) brings it
// back with its flash as it was.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/lib/sim_device.hpp"

namespace ombrix::sim {

// What the boot loader tells about the part and the memory it guards.
struct LpcPart {
  std::string name;           // as given on the command line, "LPC1114"
  std::string full_name;      // "LPC1114FBD48/302"
  std::uint32_t part_id = 0;  // answer to "J"
  std::uint32_t flash_size = 0;
  std::uint32_t sector_size = 0;
  std::uint32_t ram_base = 0;
  std::uint32_t ram_size = 0;
  // The boot loader keeps RAM below this for itself; writes start here.
  std::uint32_t ram_user_floor = 0;
  int boot_major = 0;
  int boot_minor = 0;

  std::uint32_t sectors() const { return flash_size / sector_size; }
};

// The parts the simulator knows, by name; nothing for an unknown one.
std::optional<LpcPart> lpc_part(const std::string& name);
std::vector<std::string> lpc_part_names();

// The part's flash, shared by every device made for the same board.
class LpcFlashStore {
 public:
  // Blank flash of `size` bytes; with a file, its content where it exists
  // (cut or padded with blank bytes to the size), and every change saved
  // there.
  explicit LpcFlashStore(std::uint32_t size, std::filesystem::path file = {});

  Bytes snapshot() const;
  std::uint8_t at(std::uint32_t address) const;
  std::uint32_t size() const { return size_; }
  const std::filesystem::path& file() const { return file_; }
  // Every byte of [first, first + count) reads 0xFF.
  bool blank(std::uint32_t first, std::uint32_t count) const;

  void erase(std::uint32_t first, std::uint32_t count);
  // Flash cells only lose bits when programmed: the result is old AND new.
  void program(std::uint32_t address, std::span<const std::uint8_t> data);

 private:
  void save_() const;

  mutable std::mutex m_;
  std::uint32_t size_;
  Bytes bytes_;
  std::filesystem::path file_;
};

struct LpcIspSettings {
  std::string part = "LPC1114";
  // The chip never answers "?": not in its boot loader, not powered, or the
  // wrong port.
  bool silent = false;
  // The first this many data checksums are answered "RESEND", as after a
  // line disturbance.
  int resend_first = 0;
  std::uint32_t uid[4] = {0x1A2B3C4D, 0x00010203, 0x5E6F7081, 0x92A3B4C5};
};

class LpcIspSim final : public SimDevice {
 public:
  enum class State { Unsynced, AwaitSynchronized, AwaitClock, Commands, WritingRam, ReadingOut, Running };
  static constexpr const char* PRODUCT = "NXP LPC ISP";
  static constexpr std::uint32_t UNLOCK_CODE = 23130;

  // ISP return codes.
  enum Code : int {
    CMD_SUCCESS = 0,
    INVALID_COMMAND = 1,
    SRC_ADDR_ERROR = 2,
    DST_ADDR_ERROR = 3,
    SRC_ADDR_NOT_MAPPED = 4,
    DST_ADDR_NOT_MAPPED = 5,
    COUNT_ERROR = 6,
    INVALID_SECTOR = 7,
    SECTOR_NOT_BLANK = 8,
    SECTOR_NOT_PREPARED_FOR_WRITE_OPERATION = 9,
    COMPARE_ERROR = 10,
    BUSY = 11,
    PARAM_ERROR = 12,
    ADDR_ERROR = 13,
    ADDR_NOT_MAPPED = 14,
    CMD_LOCKED = 15,
    INVALID_CODE = 16,
    INVALID_BAUD_RATE = 17,
    INVALID_STOP_BIT = 18,
  };

  // `flash` is the board's; a new blank one when not given. Throws
  // std::invalid_argument for an unknown part or a store of the wrong size.
  explicit LpcIspSim(LpcIspSettings settings = {}, std::shared_ptr<LpcFlashStore> flash = nullptr);

  Bytes feed(std::span<const std::uint8_t> bytes, TimePoint now) override;
  Bytes poll(TimePoint now) override;
  std::optional<TimePoint> next_event() const override { return std::nullopt; }

  const LpcPart& part() const { return part_; }
  State state() const { return state_; }
  LpcFlashStore& flash() { return *flash_; }
  const std::shared_ptr<LpcFlashStore>& flash_store() const { return flash_; }
  // Where "G" started the application, once it has.
  std::optional<std::uint32_t> started_at() const { return started_at_; }
  int resends() const { return resends_; }
  // Every command line taken, in order (without its line end).
  const std::vector<std::string>& commands() const { return commands_; }

 private:
  void byte_(std::uint8_t c);
  void line_(const std::string& line);
  void end_line_();
  void command_(const std::string& line);
  void data_line_(const std::string& line);
  void read_reply_(const std::string& line);
  void send_(const std::string& text);
  void code_(int code);
  void send_read_block_();

  // Command handlers; each sends its own return code.
  void write_ram_(const std::vector<std::string>& args);
  void read_memory_(const std::vector<std::string>& args);
  void prepare_(const std::vector<std::string>& args);
  void erase_(const std::vector<std::string>& args);
  void blank_check_(const std::vector<std::string>& args);
  void copy_(const std::vector<std::string>& args);
  void compare_(const std::vector<std::string>& args);
  void go_(const std::vector<std::string>& args);

  bool in_ram_(std::uint32_t address, std::uint32_t count) const;
  bool in_flash_(std::uint32_t address, std::uint32_t count) const;
  // A byte of RAM or flash; only for mapped addresses.
  std::uint8_t peek_(std::uint32_t address) const;
  bool sectors_prepared_(std::uint32_t first_sector, std::uint32_t last_sector) const;

  LpcIspSettings settings_;
  LpcPart part_;
  std::shared_ptr<LpcFlashStore> flash_;
  Bytes ram_;
  State state_ = State::Unsynced;
  bool echo_ = true;
  bool unlocked_ = false;
  // Sectors prepared for the next erase or copy (one range, as the boot
  // loader keeps it).
  std::optional<std::pair<std::uint32_t, std::uint32_t>> prepared_;
  std::string line_buffer_;
  bool line_end_pending_ = false;
  Bytes out_;

  // Write to RAM in progress: where the next byte goes, how many are left,
  // and the block since the last checksum (kept until it is accepted).
  std::uint32_t write_at_ = 0;
  std::uint32_t write_left_ = 0;
  std::uint32_t block_start_ = 0;
  std::uint32_t block_left_at_start_ = 0;
  Bytes block_;
  int block_lines_ = 0;
  bool await_checksum_ = false;

  // Read memory in progress.
  std::uint32_t read_at_ = 0;
  std::uint32_t read_left_ = 0;
  std::uint32_t read_block_bytes_ = 0;

  std::optional<std::uint32_t> started_at_;
  int resends_ = 0;
  std::vector<std::string> commands_;
};

// UU-encoding as the ISP uses it: a length character, then four characters
// per three bytes, a zero sextet written as '`'.
std::string lpc_uuencode_line(std::span<const std::uint8_t> bytes);
// The bytes of one line; nothing when it is not a well-formed line.
std::optional<Bytes> lpc_uudecode_line(const std::string& line);

}  // namespace ombrix::sim
