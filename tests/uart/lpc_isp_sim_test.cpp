// The simulated LPC1114 boot loader against the ISP command set of NXP's
// user manual for the part, byte for byte: synchronisation and echo, the
// return codes of commands given in the wrong order or with bad arguments,
// UU-encoded writes with their checksums (and RESEND), copy to flash with
// flash's bit-clearing, compare, read back, and go.

#include <gtest/gtest.h>

#include <numeric>

#include "sim/lib/lpc_isp_sim.hpp"
#include "tests/uart/isp_board.hpp"

using namespace ombrix::sim;

namespace {

constexpr std::uint32_t RAM = 0x10000300;  // the first RAM address the host may write

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A chip and what it answers to each line the host sends.
struct Host {
  explicit Host(LpcIspSettings s = {}) : chip(std::move(s)) {}
  std::string send(const std::string& raw) {
    Bytes in(raw.begin(), raw.end());
    return text(chip.feed(in, {}));
  }
  std::string line(const std::string& l) { return send(l + "\r\n"); }
  // Synchronised, echo off.
  void ready() {
    ASSERT_EQ(send("?"), "Synchronized\r\n");
    ASSERT_EQ(line("Synchronized"), "Synchronized\r\nOK\r\n");
    ASSERT_EQ(line("12000"), "12000\r\nOK\r\n");
    ASSERT_EQ(line("A 0"), "A 0\r\n0\r\n");
  }
  // Write to RAM in UU-encoded lines, a checksum after every twenty; the
  // answers to the checksums.
  std::vector<std::string> write_ram(std::uint32_t address, const Bytes& data, int bad_checksums = 0) {
    std::vector<std::string> answers;
    EXPECT_EQ(line("W " + std::to_string(address) + " " + std::to_string(data.size())), "0\r\n");
    std::size_t at = 0;
    // Bounded: a chip that never says OK must not hold the test.
    while (at < data.size() && answers.size() < 50) {
      std::size_t block_end = std::min(data.size(), at + 20 * 45);
      std::uint32_t sum = 0;
      std::string lines;
      for (std::size_t i = at; i < block_end; i += 45) {
        std::span<const std::uint8_t> chunk(data.data() + i, std::min<std::size_t>(45, block_end - i));
        for (auto b : chunk) sum += b;
        lines += lpc_uuencode_line(chunk) + "\r\n";
      }
      EXPECT_EQ(send(lines), "");
      const bool spoil = bad_checksums-- > 0;
      answers.push_back(line(std::to_string(spoil ? sum + 1 : sum)));
      if (answers.back() == "OK\r\n") at = block_end;
    }
    return answers;
  }

  LpcIspSim chip;
};

Bytes pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

}  // namespace

// Auto-baud hears only "?"; then the host's "Synchronized" and the crystal
// frequency are echoed and acknowledged; echo stays on until "A 0", which is
// itself still echoed. The part ID is the LPC1114's, the boot code version
// two numbers.
TEST(LpcIspSim, SynchronisesThenIdentifiesItself) {
  Host h;
  EXPECT_EQ(h.send("xyz\r\n"), "") << "nothing but \"?\" is heard before synchronisation";
  EXPECT_EQ(h.send("?"), "Synchronized\r\n");
  EXPECT_EQ(h.line("Synchronized"), "Synchronized\r\nOK\r\n");
  EXPECT_EQ(h.line("12000"), "12000\r\nOK\r\n");
  EXPECT_EQ(h.line("J"), "J\r\n0\r\n71569451\r\n") << "0x0444102B, echoed while echo is on";
  EXPECT_EQ(h.line("A 0"), "A 0\r\n0\r\n");
  EXPECT_EQ(h.line("J"), "0\r\n71569451\r\n");
  EXPECT_EQ(h.line("K"), "0\r\n7\r\n1\r\n");
  EXPECT_EQ(h.send("\r\n\n\r"), "") << "extra line ends are ignored";
  EXPECT_EQ(h.chip.state(), LpcIspSim::State::Commands);

  Host wrong;
  EXPECT_EQ(wrong.send("?"), "Synchronized\r\n");
  EXPECT_EQ(wrong.line("Synchronised"), "Synchronised\r\n") << "a wrong reply is not acknowledged";
  EXPECT_EQ(wrong.chip.state(), LpcIspSim::State::Unsynced) << "and auto-baud starts over";

  Host silent(LpcIspSettings{.silent = true});
  EXPECT_EQ(silent.send("?????"), "");
}

// Every command checks its arguments and the order of the flash steps: the
// return code of each line, in order, on one chip.
TEST(LpcIspSim, ReturnCodesOfTheCommandSet) {
  Host h;
  h.ready();
  struct Step {
    const char* command;
    const char* answer;
  };
  const Step steps[] = {
      {"E 0 0", "15"},                 // CMD_LOCKED: erase before unlock
      {"G 0 T", "15"},                 // and go
      {"U 1234", "16"},                // INVALID_CODE
      {"U 23130", "0"},                //
      {"E 0 0", "9"},                  // SECTOR_NOT_PREPARED_FOR_WRITE_OPERATION
      {"P 0 8", "7"},                  // INVALID_SECTOR: 32 KB hold sectors 0-7
      {"P 3 1", "7"},                  // end before start
      {"P 0 0", "0"},                  //
      {"E 0 0", "0"},                  //
      {"C 0 268436224 256", "9"},      // the erase used up the preparation
      {"P 0 0", "0"},                  //
      {"C 1 268436224 256", "3"},      // DST_ADDR_ERROR: flash on 256-byte boundaries
      {"C 0 268436226 256", "2"},      // SRC_ADDR_ERROR: RAM on word boundaries
      {"C 0 268436224 100", "6"},      // COUNT_ERROR: 256, 512, 1024 or 4096
      {"C 32768 268436224 256", "5"},  // DST_ADDR_NOT_MAPPED: past the flash
      {"C 0 268443648 1024", "4"},     // SRC_ADDR_NOT_MAPPED: past the RAM
      {"W 268435456 4", "14"},         // ADDR_NOT_MAPPED: the boot loader's own RAM
      {"W 268436225 4", "13"},         // ADDR_ERROR
      {"W 268436224 3", "6"},          // COUNT_ERROR
      {"M 0 268436224 3", "6"},        //
      {"R 2 4", "13"},                 //
      {"B 2400 1", "17"},              // INVALID_BAUD_RATE
      {"B 57600 3", "18"},             // INVALID_STOP_BIT
      {"B 57600 1", "0"},              //
      {"G 0 A", "12"},                 // PARAM_ERROR: a Cortex-M0 runs Thumb code only
      {"I 0 7", "0"},                  // blank check of the erased flash
      {"X 1", "1"},                    // INVALID_COMMAND
      {"P x 1", "12"},                 // PARAM_ERROR
  };
  for (const auto& s : steps) EXPECT_EQ(h.line(s.command), std::string(s.answer) + "\r\n") << s.command;
}

// An image goes to RAM in UU-encoded lines: a wrong checksum is answered
// RESEND and the block is taken again; the next twenty lines get their own
// checksum. Copied to prepared flash, it compares equal and reads back the
// same; a second copy without erasing only clears bits, as flash does.
TEST(LpcIspSim, WritesCopiesComparesAndReadsBack) {
  Host h;
  h.ready();
  const Bytes data = pattern(1024, 3);
  auto answers = h.write_ram(RAM, data, 1);
  EXPECT_EQ(answers, (std::vector<std::string>{"RESEND\r\n", "OK\r\n", "OK\r\n"}))
      << "1024 bytes are 23 lines: checksums after 20 and after 3";
  EXPECT_EQ(h.chip.resends(), 1);
  EXPECT_EQ(h.line("U 23130"), "0\r\n");
  EXPECT_EQ(h.line("P 1 1"), "0\r\n");
  EXPECT_EQ(h.line("C 4096 268436224 1024"), "0\r\n");
  Bytes flash = h.chip.flash().snapshot();
  EXPECT_TRUE(std::equal(data.begin(), data.end(), flash.begin() + 4096));
  EXPECT_EQ(h.line("M 4096 268436224 1024"), "0\r\n");
  EXPECT_EQ(h.line("I 1 1"), "8\r\n4096\r\n" + std::to_string(data[0] | data[1] << 8 | data[2] << 16 |
                                                                  static_cast<std::uint32_t>(data[3]) << 24) +
                                  "\r\n");

  // Read back: lines, then the checksum of the block; the host says OK.
  std::string out = h.line("R 4096 64");
  ASSERT_EQ(out.substr(0, 3), "0\r\n");
  std::vector<std::string> lines;
  for (std::size_t at = 3; at < out.size();) {
    auto end = out.find("\r\n", at);
    lines.push_back(out.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 3u) << "45 + 19 bytes, then the checksum";
  Bytes read;
  for (std::size_t i = 0; i < 2; ++i) {
    auto d = lpc_uudecode_line(lines[i]);
    ASSERT_TRUE(d);
    read.insert(read.end(), d->begin(), d->end());
  }
  EXPECT_EQ(read, Bytes(data.begin(), data.begin() + 64));
  EXPECT_EQ(lines[2], std::to_string(std::accumulate(read.begin(), read.end(), 0u)));
  EXPECT_EQ(h.line("OK"), "");
  EXPECT_EQ(h.line("J"), "0\r\n71569451\r\n") << "back to commands after the last block";

  // Programming over programmed cells clears bits only.
  const Bytes ones(256, 0x0F);
  h.write_ram(RAM, ones);
  EXPECT_EQ(h.line("P 1 1"), "0\r\n");
  EXPECT_EQ(h.line("C 4096 268436224 256"), "0\r\n");
  flash = h.chip.flash().snapshot();
  for (int i = 0; i < 256; ++i) ASSERT_EQ(flash[4096 + i], data[i] & 0x0F) << i;
  EXPECT_EQ(h.line("M 4096 268436224 256"), "10\r\n" + std::to_string(0) + "\r\n")
      << "the first differing word";
}

// "G" answers and hands the UART to the application: the boot loader is
// gone until the board is plugged in again. A chip told to doubt the line
// asks for the first blocks again even when their checksums are right.
TEST(LpcIspSim, GoLeavesTheBootLoaderAndResendsOnRequest) {
  Host h;
  h.ready();
  EXPECT_EQ(h.line("U 23130"), "0\r\n");
  EXPECT_EQ(h.line("G 0 T"), "0\r\n");
  EXPECT_EQ(h.chip.state(), LpcIspSim::State::Running);
  EXPECT_EQ(h.chip.started_at(), 0u);
  EXPECT_EQ(h.line("J"), "");
  EXPECT_EQ(h.send("?"), "");

  Host doubtful(LpcIspSettings{.resend_first = 2});
  doubtful.ready();
  EXPECT_EQ(doubtful.write_ram(RAM, pattern(100, 9)),
            (std::vector<std::string>{"RESEND\r\n", "RESEND\r\n", "OK\r\n"}));
}

// The board's flash outlives the chip object (a replug) and, kept in a
// file, the simulator process: it is read from the file at start.
TEST(LpcIspSim, FlashIsKeptInItsFile) {
  auto dir = uart_test::temp_folder("ombrix_isp_flash");
  auto file = dir / "flash.bin";
  {
    auto store = std::make_shared<LpcFlashStore>(32 * 1024, file);
    EXPECT_TRUE(store->blank(0, 32 * 1024));
    store->program(8, Bytes{0x12, 0x34});
    store->erase(4096, 4096);
  }
  auto kept = uart_test::read_file(file);
  ASSERT_EQ(kept.size(), 32u * 1024);
  EXPECT_EQ(kept[8], 0x12);
  EXPECT_EQ(kept[9], 0x34);
  LpcFlashStore again(32 * 1024, file);
  EXPECT_EQ(again.snapshot(), kept);
  EXPECT_THROW(LpcIspSim(LpcIspSettings{.part = "LPC9999"}), std::invalid_argument);
  std::filesystem::remove_all(dir);
}
