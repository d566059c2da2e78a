// The DMX interface on the programming port gives the port up for the tool's
// run and takes it back afterwards: a Vantrel device in its mode 9 is the
// chip's boot loader on the interface's own port. An interface on another
// port is left alone, and a port that went away does not hold the run up.

#include <gtest/gtest.h>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/network_interfaces/enttec.hpp"
#include "OmbrixLib/network_interfaces/vantrel.hpp"
#include "OmbrixLib/programming.hpp"
#include "OmbrixLib/programming_port_lease.hpp"
#include "component_library/config_templates/default_settings.hpp"
#include "sim/lib/line_config.hpp"
#include "sim/lib/threaded_pty_server.hpp"
#include "tests/uart/isp_board.hpp"

using namespace ombrix;
using namespace uart_test;
using namespace std::chrono_literals;

namespace {

Json lease_uart_settings() {
  Json s = DefaultSettings::get_config("uart_programming");
  s["erase_bin"] = (fs::path(OMBRIX_SOURCE_DIR) / "resources" / "extras" / "blank.bin").string();
  return s;
}

std::shared_ptr<Network> active(std::shared_ptr<RdmDmxNetworkBase> iface) {
  auto n = std::make_shared<Network>(std::move(iface));
  run_until_complete(n->activate());
  return n;
}

}  // namespace

// The selected Vantrel device holds the port of the chip's boot loader: it
// is released (the tool can then program the chip) and active again
// afterwards; a lease on another port changes nothing.
TEST(InterfacePortLease, ReleasesTheProgrammingPortForTheRunOnly) {
  REQUIRE_LPC21ISP();
  IspBoard board;
  auto vantrel = active(std::make_shared<Vantrel>(board.port(), "VT0001"));
  ASSERT_FALSE(vantrel->interface().is_terminated());
  const auto logger = log::get("PortLeaseTest");

  {
    InterfacePortLease other(vantrel, "/dev/ombrix-other-port", logger);
    EXPECT_FALSE(other.released());
    EXPECT_FALSE(vantrel->interface().is_terminated());
  }

  const Bytes image = firmware_image(2000, 4);
  write_file(board.folder() / "fw.bin", image);
  {
    InterfacePortLease lease(vantrel, board.port(), logger);
    ASSERT_TRUE(lease.released());
    EXPECT_TRUE(vantrel->interface().is_terminated());
    UartProgramming uart(board.port(), lease_uart_settings());
    EXPECT_TRUE(uart.perform_program(UartOperation::PROGRAM, (board.folder() / "fw.bin").string()))
        << uart.last_output();
  }
  EXPECT_FALSE(vantrel->interface().is_terminated()) << "the interface has its port again";
  const Bytes flash = board.flash().snapshot();
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
  run_until_complete(vantrel->deactivate());
}

// Ports are the same device by name or through links; a port that vanished
// during the run does not hold the run up: the re-activation ends within its
// limit.
TEST(InterfacePortLease, LinksAndVanishedPorts) {
  auto server = std::make_unique<sim::ThreadedPtyServer>(sim::default_line_config(2));
  const std::string pty = server->port();
  const auto dir = temp_folder("ombrix_lease");
  fs::create_symlink(pty, dir / "widget");
  EXPECT_TRUE(same_serial_port(pty, (dir / "widget").string()));
  EXPECT_FALSE(same_serial_port(pty, "/dev/null"));
  EXPECT_FALSE(same_serial_port("/dev/ombrix-a", "/dev/ombrix-b"));

  auto mk2 = active(std::make_shared<EnttecUSBProMk2>(pty, "SIM1"));
  const auto logger = log::get("PortLeaseTest");
  auto started = std::chrono::steady_clock::now();
  {
    InterfacePortLease lease(mk2, (dir / "widget").string(), logger, 1500ms);
    ASSERT_TRUE(lease.released());
    server.reset();  // unplugged while the tool had the port
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  fs::remove_all(dir);
}
