#pragma once
// Two one-slider setting modules: the output response time (smoothness) and
// the power limit of the selected fixtures.

#include <map>
#include <memory>
#include <string>

#include "component_library/functionality/sliders_modular_class.hpp"

namespace ombrix {

class OutputRespCtrl final : public SlidersModularClass {
 public:
  static constexpr const char* SMOOTHNESS = "Smoothness Level";
  explicit OutputRespCtrl(wxWindow* parent);

 protected:
  bool _set_slider_value(Device& device, const std::string& label, int value) override;
  std::map<std::string, int> _fetch_latest_values(const std::shared_ptr<Device>& device) override;
};

class PowerLimitCtrl final : public SlidersModularClass {
 public:
  static constexpr const char* POWER_LIMIT = "Power Limit";
  explicit PowerLimitCtrl(wxWindow* parent);

 protected:
  bool _set_slider_value(Device& device, const std::string& label, int value) override;
  std::map<std::string, int> _fetch_latest_values(const std::shared_ptr<Device>& device) override;
};

}  // namespace ombrix
