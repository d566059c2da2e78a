#include "OmbrixLib/network_interfaces/vantrel.hpp"

#include <stdexcept>

#include "OmbrixLib/communication_protocols/usb_serial_comm.hpp"
#include "OmbrixLib/network_interfaces/serial_transport.hpp"
#include "OmbrixLib/stop_point.hpp"

namespace ombrix {

std::unique_ptr<Transport> Vantrel::make_transport() {
  if (!comm_port() || comm_port()->empty()) return std::make_unique<NoPortTransport>();
  return std::make_unique<SerialTransport>(
      std::make_unique<USBSerialComm>(*comm_port(), BAUDRATE(), READ_TIMEOUT(), STOP_BITS(), port_factory_));
}

std::pair<int, Bytes> Vantrel::receive(int expected_data_length) {
  auto t = protocol();
  if (!t) return {0, {}};
  // The RDM engine asks without a length: a whole answer is read within one
  // window rather than as a stream, which could stop at a pause inside it.
  if (expected_data_length <= 0) expected_data_length = 1024;
  auto raw = t->recv(expected_data_length);
  if (!raw || raw->empty()) return {0, {}};
  int n = static_cast<int>(raw->size());
  return {n, std::move(*raw)};
}

void Vantrel::handle_mfr_boot_data_frame(double data_delay_sec, std::span<const uint8_t> payload) {
  for (int i = 0; i < _REPEAT_DMX_FRAME_COUNT; ++i) {
    stop_point();
    {
      auto line = lock_line();
      transmit(payload);
    }
    sleep_s(data_delay_sec / _REPEAT_DMX_FRAME_COUNT);
  }
}

InterfaceParams Vantrel::get_params() {
  return {"", std::to_string(_REPEAT_DMX_FRAME_COUNT), true, true};
}

void Vantrel::set_serial_pace(double timeout, double stream_delay) {
  auto t = protocol();
  if (auto* s = dynamic_cast<SerialTransport*>(t.get())) {
    s->set_stream_delay(stream_delay);
    s->update_timeout(timeout);
  }
}

std::string Vantrel::open_text_menu() {
  auto line = lock_line();
  menu_closed_ = true;
  // The menu writes its text in bursts: a longer pause between reads keeps
  // one answer in one piece.
  set_serial_pace(MENU_READ_TIMEOUT, MENU_STREAM_DELAY);
  for (int attempt = 0; attempt < MENU_OPEN_ATTEMPTS; ++attempt) {
    stop_point();
    logger()->debug("sending ?.......");
    static constexpr uint8_t WAKE[] = {'?'};
    if (!transmit(WAKE)) continue;
    auto [n, bytes] = receive(1024);
    if (n > 0) {
      menu_closed_ = false;
      return std::string(bytes.begin(), bytes.end());
    }
  }
  return "";
}

std::string Vantrel::menu_command(const std::string& command, int expected_data_len) {
  auto line = lock_line();
  if (menu_closed_) open_text_menu();
  Bytes b(command.begin(), command.end());
  if (!transmit(b)) return "";
  auto [n, bytes] = receive(expected_data_len);
  return n > 0 ? std::string(bytes.begin(), bytes.end()) : std::string();
}

MenuAnswer Vantrel::menu(const std::string& command, int expected_data_len) {
  auto answer = parse_menu_answer(menu_command(command, expected_data_len));
  if (!answer.ok()) logger()->warn("Menu command '{}': {}", command, answer.error());
  return answer;
}

MenuAnswer Vantrel::go_to_main_menu() {
  auto line = lock_line();
  MenuAnswer last;
  for (int attempt = 0; attempt < 3; ++attempt) {
    stop_point();
    last = menu("0", MAIN_MENU_READ);
    if (last.ok() && last.level == MenuLevel::MAIN) return last;
  }
  if (last.ok()) last.problem = MenuProblem::WrongPlace;
  return last;
}

MenuAnswer Vantrel::read_system_information() {
  auto line = lock_line();
  auto main = go_to_main_menu();
  if (!main.ok()) return main;
  auto info = menu("1");
  if (info.ok() && info.level != MenuLevel::SYSTEM_INFO) info.problem = MenuProblem::WrongPlace;
  return info;
}

MenuAnswer Vantrel::open_subsystem_menu() {
  auto line = lock_line();
  auto main = go_to_main_menu();
  if (!main.ok()) return main;
  auto health = menu("2", SUBSYSTEM_MENU_READ);
  if (health.ok() && health.level != MenuLevel::SUBSYSTEM_HEALTH) health.problem = MenuProblem::WrongPlace;
  return health;
}

MenuAnswer Vantrel::subsystem_status(int item) {
  if (item < 1 || item > SUBSYSTEM_ITEMS)
    throw std::out_of_range("Vantrel subsystem " + std::to_string(item) + " does not exist (1 to 9)");
  auto status = menu(std::to_string(item));
  if (status.ok() && status.level != MenuLevel::SUBSYSTEM_HEALTH) status.problem = MenuProblem::WrongPlace;
  return status;
}

MenuAnswer Vantrel::read_subsystem_health(int item) {
  if (item < 1 || item > SUBSYSTEM_ITEMS)
    throw std::out_of_range("Vantrel subsystem " + std::to_string(item) + " does not exist (1 to 9)");
  auto line = lock_line();
  auto health = open_subsystem_menu();
  if (!health.ok()) return health;
  return subsystem_status(item);
}

void Vantrel::restore_rdm_dmx_settings() {
  auto line = lock_line();
  set_serial_pace(READ_TIMEOUT(), RDM_STREAM_DELAY);
  // A later menu command must not be read at the frame pace: it opens the
  // menu again first.
  menu_closed_ = true;
}

}  // namespace ombrix
