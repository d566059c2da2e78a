#include "OmbrixLib/power_supply.hpp"

#include "platform/serial_port.hpp"

namespace ombrix {

std::optional<PowerSupplyStatus> decode_power_supply_status(std::string_view) { return std::nullopt; }

GPD4303S::GPD4303S(std::optional<std::string> com_port, std::string terminator)
    : com_port_(std::move(com_port)), terminator_(std::move(terminator)), logger_(log::get("GPD4303S")) {}
GPD4303S::~GPD4303S() = default;
bool GPD4303S::initialize() { return false; }
bool GPD4303S::set_voltage_current_independent_mode(int, double, double, bool) { return false; }
bool GPD4303S::set_voltage_current_serial_mode(double, double) { return false; }
bool GPD4303S::set_voltage_current_parallel_mode(double, double) { return false; }
bool GPD4303S::set_output(bool) { return false; }
bool GPD4303S::get_voltage(int) { return false; }
bool GPD4303S::get_current(int) { return false; }
std::optional<double> GPD4303S::get_actual_voltage(int) { return std::nullopt; }
std::optional<double> GPD4303S::get_actual_current(int) { return std::nullopt; }
std::string GPD4303S::get_identification() { return {}; }
bool GPD4303S::set_remote_mode() { return false; }
bool GPD4303S::set_local_mode() { return false; }
bool GPD4303S::check_and_clear_error_messages() { return false; }
std::optional<PowerSupplyStatus> GPD4303S::get_status() { return std::nullopt; }
void GPD4303S::_close() {}

}  // namespace ombrix
