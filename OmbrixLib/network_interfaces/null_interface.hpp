#pragma once
// Stands in when no interface is present, so that the rest of the program
// always has an interface to talk to. It never sends anything; operations
// that only some interface types offer explain the situation in the log.

#include "OmbrixLib/network_interfaces/rdm_dmx_network_base.hpp"

namespace ombrix {

class NullInterface : public RdmDmxNetworkBase {
 public:
  NullInterface() : RdmDmxNetworkBase(std::nullopt, std::nullopt) {}
  std::string class_name() const override { return "NullInterface"; }

  // Logs the edition's explanation and returns true whatever the arguments.
  bool show_error() override;

  bool set_refresh_rate(int) override { return show_error(); }
  std::string get_fw_version(bool, bool) override {
    show_error();
    return "";
  }
  bool enable_rdm() override { return show_error(); }
  bool update_firmware(bool) override { return show_error(); }
  bool send_cmd(const std::string&) override { return show_error(); }
  bool start_device_conn() override { return show_error(); }
  bool rebuild() override { return show_error(); }
};

}  // namespace ombrix
