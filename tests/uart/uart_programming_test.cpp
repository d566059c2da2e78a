// lpc21isp as the tool runs it: the command lines for Windows and for this
// system, how its output is read, and the real Debian lpc21isp programming
// and erasing the simulated LPC1114 on a pty: .bin and .hex images land in
// its flash byte for byte, erasing leaves it blank, file names of every kind
// are one argument and run nothing, and each fault ends in its message.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "OmbrixLib/file_formats/intel_hex.hpp"
#include "OmbrixLib/programming.hpp"
#include "component_library/config_templates/default_settings.hpp"
#include "platform/utf8_path.hpp"
#include "tests/uart/isp_board.hpp"

using namespace ombrix;
using namespace uart_test;

namespace {

fs::path shipped_blank() { return fs::path(OMBRIX_SOURCE_DIR) / "resources" / "extras" / "blank.bin"; }

// The built-in UART settings, the erase image taken from the checkout.
Json uart_settings() {
  Json s = DefaultSettings::get_config("uart_programming");
  s["erase_bin"] = shipped_blank().string();
  return s;
}

bool blank(const Bytes& b, std::size_t from, std::size_t to) {
  return std::all_of(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to),
                     [](std::uint8_t x) { return x == 0xFF; });
}

bool holds(const Bytes& flash, const Bytes& image) {
  return flash.size() >= image.size() && std::equal(image.begin(), image.end(), flash.begin());
}

}  // namespace

// The command line on Windows (the shipped tool, the device prefix,
// the configured rate as it is) and on this system (the system's tool, the
// port as named, rates raised to the tool's least), with the image type
// from the name's end in any case and the image always an absolute path.
TEST(UartCommand, CommandLinesOfBothSystems) {
  const fs::path extras = "/opt/ombrix/extras";
  const UartTool win = UartTool::windows(extras);
  auto erase = uart_command(win, "/opt/ombrix/extras/blank.bin", "COM5", win.usable_baud(2400), 1, "uart.log");
  EXPECT_EQ(erase.argv, (std::vector<std::string>{"/opt/ombrix/extras/lpc21isp.exe", "-control", "-wipe", "-verify",
                                                  "-bin", "-try1", "/opt/ombrix/extras/blank.bin", "\\\\.\\COM5",
                                                  "2400", "12000"}));
  EXPECT_EQ(erase.text,
            "\"/opt/ombrix/extras/lpc21isp.exe\" -control -wipe -verify -bin -try1 \"/opt/ombrix/extras/blank.bin\" "
            "\\\\.\\COM5 2400 12000 > uart.log 2>&1");

  const UartTool here = UartTool::posix("lpc21isp");
  EXPECT_EQ(here.usable_baud(2400), 9600) << "Debian's lpc21isp takes no rate below 9600";
  EXPECT_EQ(here.usable_baud(57600), 57600);
  auto program = uart_command(here, "/srv/fw.hex", "/dev/ttyUSB0", 57600, 3);
  EXPECT_EQ(program.text, "\"lpc21isp\" -control -wipe -verify -hex -try3 \"/srv/fw.hex\" /dev/ttyUSB0 57600 12000");
  EXPECT_EQ(program.argv[7], "/dev/ttyUSB0");

  struct Kind {
    const char* image;
    const char* option;
  };
  for (auto k : {Kind{"fw.bin", "-bin"}, Kind{"FW.BIN", "-bin"}, Kind{"fw.hex", "-hex"}, Kind{"fw.HEX", "-hex"}})
    EXPECT_EQ(uart_image_option(k.image), k.option) << k.image;

  // A name that would read as an option reaches the tool as a path.
  auto dashed = uart_command(here, "-wipe.bin", "/dev/ttyUSB0", 57600, 1);
  EXPECT_EQ(dashed.argv[6], (fs::current_path() / "-wipe.bin").string());
  EXPECT_THROW(uart_command(here, "/srv/fw.bin", "-term", 57600, 1), std::invalid_argument);
  EXPECT_THROW(uart_command(here, "/srv/fw.bin", "", 57600, 1), std::invalid_argument);
}

// The tool's output is read lower-cased, its telling words looked for in a
// fixed order (a run that did not answer says so first); each outcome has
// its message.
TEST(UartCommand, OutputIsClassifiedInOrder) {
  struct Case {
    const char* output;
    UartOutcome outcome;
  };
  const Case cases[] = {
      {"Synchronizing (ESC to abort). no answer on '?'\n", UartOutcome::NoAnswer},
      {"Download Finished and Verified correct... taking 0 seconds\n", UartOutcome::Done},
      {"DOWNLOAD FINISHED AND VERIFIED CORRECT", UartOutcome::Done},
      {"Can't open COM-Port /dev/ttyUSB9 ! (Error: 2d (0x2))\n", UartOutcome::CannotOpenPort},
      {"No Answer On '?' ... finished and verified correct", UartOutcome::NoAnswer},
      {"unknown baudrate 2400\n", UartOutcome::Failed},
      {"", UartOutcome::Failed},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_uart_output(c.output), c.outcome) << c.output;

  EXPECT_EQ(uart_outcome_message(UartOutcome::NoAnswer, false, "COM5"),
            "No Response.\nNote: If Vantrel, ensure it is set to mode 9.");
  EXPECT_EQ(uart_outcome_message(UartOutcome::Done, false, "COM5"), "Programming Successfully.");
  EXPECT_EQ(uart_outcome_message(UartOutcome::Done, true, "COM5"), "Erasing Successfully.");
  EXPECT_EQ(uart_outcome_message(UartOutcome::CannotOpenPort, true, "COM5"),
            "Can't open COM-Port. Please check the connection. Make sure no other program is using the COM5.");
  EXPECT_EQ(uart_outcome_message(UartOutcome::Failed, false, "COM5"),
            "Failed to program. Please reset the connection and try again.");
  EXPECT_FALSE(uart_outcome_is_error(UartOutcome::Done));
  EXPECT_TRUE(uart_outcome_is_error(UartOutcome::Failed));
}

// The real lpc21isp programs a .bin, then (after a replug) a .hex of
// another image, then erases: each time the chip's flash is what the image
// says, byte for byte, the rest wiped.
TEST(UartProgrammingRoundTrip, BinHexAndEraseThroughTheRealTool) {
  REQUIRE_LPC21ISP();
  IspBoard board;
  const auto dir = board.folder();
  const Bytes first = firmware_image(5000, 1);
  write_file(dir / "first.bin", first);
  UartProgramming uart(board.port(), uart_settings());
  ASSERT_TRUE(uart.perform_program(UartOperation::PROGRAM, (dir / "first.bin").string())) << uart.last_output();
  EXPECT_EQ(uart.last_outcome(), UartOutcome::Done);
  EXPECT_EQ(board.chip().started_at(), 0u) << "the new code was started";
  Bytes flash = board.flash().snapshot();
  EXPECT_TRUE(holds(flash, first));
  EXPECT_TRUE(blank(flash, 8192, flash.size()));

  const Bytes second = firmware_image(3000, 2);
  {
    std::ofstream hex(dir / "second.hex", std::ios::binary);
    hex << intel_hex::write(0, second);
  }
  board.plug_in();
  ASSERT_TRUE(uart.perform_program(UartOperation::PROGRAM, (dir / "second.hex").string())) << uart.last_output();
  flash = board.flash().snapshot();
  EXPECT_TRUE(holds(flash, second));
  EXPECT_TRUE(blank(flash, 4096, flash.size())) << "-wipe erased the first image's second sector";

  board.plug_in();
  ASSERT_TRUE(uart.perform_program(UartOperation::ERASE)) << uart.last_output();
  EXPECT_EQ(uart.last_outcome(), UartOutcome::Done);
  EXPECT_EQ(uart.last_image(), shipped_blank());
  flash = board.flash().snapshot();
  EXPECT_TRUE(blank(flash, 0, flash.size()));
  const auto& commands = board.chip().commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "E 0 7"), commands.end()) << "every sector erased";
}

// File names with spaces, quotes, "$", ";", back-quotes and letters beyond
// ASCII are programmed as they are; none of them makes anything else run.
TEST(UartProgrammingRoundTrip, AnyFileNameIsOneArgument) {
  REQUIRE_LPC21ISP();
  IspBoard board;
  const auto dir = board.folder() / "images";
  fs::create_directories(dir);
  const char* names[] = {
      "with space.bin", "quote\"d 'single'.bin", "dollar $HOME.bin", "semi;colon & amp.bin",
      "Prüfbild ÄÖÜ é ✓.bin", "$(touch CREATED).bin", "`touch CREATED`.hex",
  };
  UartProgramming uart(board.port(), uart_settings());
  std::uint32_t seed = 10;
  for (const char* name : names) {
    const Bytes image = firmware_image(700, ++seed);
    const fs::path file = dir / platform::path_from_utf8(name);
    if (file.extension() == ".hex") {
      std::ofstream hex(file, std::ios::binary);
      hex << intel_hex::write(0, image);
    } else {
      write_file(file, image);
    }
    board.plug_in();
    ASSERT_TRUE(uart.perform_program(UartOperation::PROGRAM, platform::path_to_utf8(file))) << name << "\n" << uart.last_output();
    EXPECT_TRUE(holds(board.flash().snapshot(), image)) << name;
  }
  for (const auto& where : {dir, board.folder(), fs::current_path()})
    EXPECT_FALSE(fs::exists(where / "CREATED")) << "a file name ran a command in " << where;
}

// The tool missing, the port absent or held, the chip silent, the image
// missing, a wrong operation: each ends as the tool's users are told.
TEST(UartProgrammingFaults, EachFaultEndsInItsMessage) {
  REQUIRE_LPC21ISP();
  IspBoard silent(ombrix::sim::LpcIspSettings{.silent = true});
  const Bytes image = firmware_image(600, 3);
  const fs::path file = silent.folder() / "fw.bin";
  write_file(file, image);

  // A pty that is not unlocked refuses every open: the port is there but
  // another party has it (what a busy COM port is to the tool).
  int held = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::grantpt(held), 0);
  const std::string held_port = ::ptsname(held);

  struct Case {
    std::string what;
    std::string port;
    UartOutcome outcome;
  };
  const Case cases[] = {
      {"absent port", "/dev/ombrix-no-such-port", UartOutcome::CannotOpenPort},
      {"port held", held_port, UartOutcome::CannotOpenPort},
      {"chip not answering", silent.port(), UartOutcome::NoAnswer},
  };
  for (const auto& c : cases) {
    UartProgramming uart(c.port, uart_settings());
    EXPECT_FALSE(uart.perform_program(UartOperation::PROGRAM, file.string())) << c.what;
    EXPECT_EQ(uart.last_outcome(), c.outcome) << c.what << "\n" << uart.last_output();
  }
  ::close(held);
  EXPECT_TRUE(blank(silent.flash().snapshot(), 0, 32 * 1024));

  Json no_tool = uart_settings();
  no_tool[UartTool::TOOL_PATH_SETTING] = (silent.folder() / "no-lpc21isp").string();
  UartProgramming missing_tool(silent.port(), no_tool);
  EXPECT_FALSE(missing_tool.perform_program(UartOperation::PROGRAM, file.string()));
  EXPECT_TRUE(missing_tool.last_output().empty());
  EXPECT_NE(missing_tool.last_error().find("cannot run"), std::string::npos) << missing_tool.last_error();

  UartProgramming uart(silent.port(), uart_settings());
  EXPECT_FALSE(uart.perform_program(UartOperation::PROGRAM, (silent.folder() / "none.bin").string()));
  EXPECT_EQ(uart.last_error(), "No file found in the provided path '" + (silent.folder() / "none.bin").string() + "'");
  Json no_blank = uart_settings();
  no_blank["erase_bin"] = "no-such-blank.bin";
  uart.update_settings(no_blank);
  EXPECT_FALSE(uart.perform_program(UartOperation::ERASE));
  EXPECT_EQ(uart.last_image(), extras_folder() / "no-such-blank.bin");

  try {
    uart.perform_program("flash", file.string());
    ADD_FAILURE() << "another operation was taken";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Invalid operation. Supported operations are 'program' and 'erase', provided 'flash'");
  }
  try {
    uart.perform_program(UartOperation::PROGRAM);
    ADD_FAILURE() << "program without a file was taken";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Provide binary file for program");
  }
}
