#pragma once
// The maker's Vantrel device: a USB-to-RS-485 adapter (FTDI FT232R) that puts
// on the DMX line exactly what it is given. Frames go out raw at 250000 baud,
// 8N2, each after a line break; answers come back raw within one 30 ms read
// window. The same port also reaches the device's text menu (system
// information, subsystem health), at a slower pace and a longer time-out.

#include <atomic>
#include <string>

#include "OmbrixLib/communication_protocols/serial_comm_base.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/network_interfaces/rdm_dmx_network_base.hpp"
#include "OmbrixLib/network_interfaces/vantrel_menu.hpp"

namespace ombrix {

class Vantrel : public RdmDmxNetworkBase, public RdmDmxSettingsRestorer {
 public:
  using RdmDmxNetworkBase::RdmDmxNetworkBase;

  static constexpr int _REPEAT_DMX_FRAME_COUNT = 10;
  static constexpr double MENU_READ_TIMEOUT = 0.5;
  static constexpr double MENU_STREAM_DELAY = 0.01;
  static constexpr double RDM_STREAM_DELAY = 0.00001;
  static constexpr int MENU_OPEN_ATTEMPTS = 3;
  // Bytes read for each menu answer: the device's answers fit in these.
  static constexpr int MAIN_MENU_READ = 244;
  static constexpr int SUBSYSTEM_MENU_READ = 389;
  static constexpr int MENU_READ = 2048;
  static constexpr int SUBSYSTEM_ITEMS = 9;

  std::string class_name() const override { return "Vantrel"; }
  std::string USB_STR_DESC() const override { return "FT232R USB UART"; }
  int BAUDRATE() const override { return 250000; }
  int STOP_BITS() const override { return 2; }

  // Up to that many raw bytes within one read time-out; (0, empty) when none came.
  std::pair<int, Bytes> receive(int expected_data_length = 1024) override;
  // The device sends nothing unless given a frame: nothing to stop.
  void stop_dmx(bool on_change = true) override { (void)on_change; }
  // The device does not repeat a frame by itself: a firmware data frame the
  // DMX engine sent once goes out again _REPEAT_DMX_FRAME_COUNT times.
  void handle_mfr_boot_data_frame(double data_delay_sec, std::span<const uint8_t> payload) override;
  InterfaceParams get_params() override;

  // Switches the port to the text menu and wakes the menu with "?"; its
  // answer, or empty text when the device never answered.
  std::string open_text_menu();
  // One menu command; the raw answer, or empty text.
  std::string menu_command(const std::string& command, int expected_data_len = MENU_READ);
  bool start_device_conn() override { return !open_text_menu().empty(); }
  bool send_cmd(const std::string& cmd) override { return !menu_command(cmd).empty(); }
  bool is_menu_closed() const { return menu_closed_.load(); }

  // The menu read and checked: what the device says, or why it cannot be shown.
  MenuAnswer menu(const std::string& command, int expected_data_len = MENU_READ);
  // Sends "0" until the menu is at its main level (3 times at most).
  MenuAnswer go_to_main_menu();
  MenuAnswer read_system_information();
  // From wherever the menu is, into the subsystem health menu.
  MenuAnswer open_subsystem_menu();
  // Subsystem `item` (1 to SUBSYSTEM_ITEMS) asked of the health menu the
  // device is in now; others throw std::out_of_range.
  MenuAnswer subsystem_status(int item);
  // Both of the above.
  MenuAnswer read_subsystem_health(int item);

  // Back to frames: short read time-out and stream pause (the port is reopened).
  void restore_rdm_dmx_settings() override;

  // The port object the transport opens (tests hand in scripted ports).
  void set_port_factory(SerialCommBase::PortFactory factory) { port_factory_ = std::move(factory); }

 protected:
  std::unique_ptr<Transport> make_transport() override;
  void set_serial_pace(double timeout, double stream_delay);
  void set_menu_closed(bool closed) { menu_closed_.store(closed); }

 private:
  // Read by other threads (a panel showing the state) while the line works.
  std::atomic<bool> menu_closed_{true};
  SerialCommBase::PortFactory port_factory_;
};

}  // namespace ombrix
