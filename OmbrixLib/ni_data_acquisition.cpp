#include "OmbrixLib/ni_data_acquisition.hpp"

namespace ombrix {

class DaqDriver {
 public:
  virtual ~DaqDriver() = default;
};

std::shared_ptr<DaqDriver> open_daq_driver() { return nullptr; }

AnalogVoltage::AnalogVoltage(std::shared_ptr<DaqDriver> driver, std::string device, std::vector<std::string> channels)
    : driver_(std::move(driver)), device_(std::move(device)), channels_(std::move(channels)) {}
double AnalogVoltage::read_voltage(int) { throw DaqError("no NI driver"); }

AnalogCurrent::AnalogCurrent(std::shared_ptr<DaqDriver> driver, std::string device, std::vector<std::string> channels)
    : driver_(std::move(driver)), device_(std::move(device)), channels_(std::move(channels)) {}
double AnalogCurrent::read_current(int) { throw DaqError("no NI driver"); }
double AnalogCurrent::read_current_with_finite_sampling(int, int) { throw DaqError("no NI driver"); }
std::vector<double> AnalogCurrent::read_current_from_all_channels_parallel(int) { throw DaqError("no NI driver"); }

Gpio::Gpio(std::shared_ptr<DaqDriver> driver, std::string device) : driver_(std::move(driver)), device_(std::move(device)) {}
bool Gpio::read_gpio_pin(int) { throw DaqError("no NI driver"); }
bool Gpio::set_gpio_pin(int, bool) { throw DaqError("no NI driver"); }
bool Gpio::set_gpio_range_of_pins(int, int, const std::vector<bool>&) { throw DaqError("no NI driver"); }

NIDAQmx::NIDAQmx(std::shared_ptr<DaqDriver> driver) : driver_(std::move(driver)), logger_(log::get("NIDAQmx")) {}
NIDAQmx::~NIDAQmx() = default;
bool NIDAQmx::configure_connected_modules() { return false; }
double NIDAQmx::read_voltage(int) { throw DaqError("no NI driver"); }
double NIDAQmx::read_current(int) { throw DaqError("no NI driver"); }
std::vector<double> NIDAQmx::read_current_in_parallel(int) { throw DaqError("no NI driver"); }
bool NIDAQmx::read_gpio(int) { throw DaqError("no NI driver"); }
bool NIDAQmx::set_gpio_pin(int, bool) { throw DaqError("no NI driver"); }

}  // namespace ombrix
