#pragma once
// The four board jigs built on JigBase: each adds the steps of its board and
// its own setup; TB1100 also its own run (lamps), TB2200/TB3300 end a run at
// the first failing step, TB3300 tells its own control card from the DUT's and
// programs the DUT, TB4400AA asks the operator.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testjig/jig_base.hpp"

namespace ombrix::testjig {

class TB1100TestJig : public JigBase {
 public:
  TB1100TestJig(Json config, std::shared_ptr<Network> network, Instruments instruments = {});

  bool test_setup() override;

  // The operator's choices in the panel.
  void set_power_percentage(int percent) { power_percentage_ = percent; }
  int power_percentage() const { return power_percentage_; }
  void set_board_variant(std::string board) { board_variant_ = std::move(board); }
  const std::string& board_variant() const { return board_variant_; }

  // DUT off, discharge, the command on the PWM bits, 20 V channel cycled,
  // DUT on, wait for the DUT to take it, bits back to 0.
  bool set_power_via_pwm_bits(int power);
  // Sets `power`, then judges each passing DUT's current against the
  // variant's limits at that power; map of DUT results.
  Json measure_current_after_setting_power(int power);

 protected:
  double read_single_current(int channel) override;
  void _run_test_sequentially() override;
  bool _reset_jig_specific_dynamic_values() override;
  bool _jig_handle_release_handler() override;
  void _release_jig_outputs() override;

 private:
  bool set_all_lamps(bool on);
  DutStatus judge_currents(const std::vector<double>& currents, std::optional<double> minimum,
                           std::optional<double> maximum);
  double discharge_time() const;

  int power_percentage_ = 100;
  std::string board_variant_;
};

// The jigs with a board supply and a chassis that end a run at its first
// failing step, run the completion steps after a failed test and switch the
// supply off when the handle is released (TB2200, TB3300).
class SupplyAndDaqJig : public JigBase {
 public:
  using JigBase::JigBase;

  bool test_setup() override;

 protected:
  bool _on_test_failure(int test_number, const std::string& test_name, const DutStatus& results) override;
  bool _on_step_failure(int test_number, const std::string& step_name, const Json& result) override;
  bool _jig_handle_release_handler() override;
};

class TB2200TestJig : public SupplyAndDaqJig {
 public:
  TB2200TestJig(Json config, std::shared_ptr<Network> network, Instruments instruments = {});

  std::shared_ptr<Device> onboard_control_card() const { return onboard_control_card_; }

 private:
  bool discover_onboard_control_card();
  std::shared_ptr<Device> onboard_control_card_;
};

class TB3300TestJig : public SupplyAndDaqJig {
 public:
  TB3300TestJig(Json config, std::shared_ptr<Network> network, Instruments instruments = {});

  void set_programming_enabled(bool enabled) { programming_enabled_ = enabled; }
  bool programming_enabled() const { return programming_enabled_; }
  void set_programming_com_port(std::string port) { programming_com_port_ = std::move(port); }
  const std::string& programming_com_port() const { return programming_com_port_; }
  void set_image_file(std::filesystem::path file) { image_file_ = std::move(file); }
  const std::filesystem::path& image_file() const { return image_file_; }

  bool identify_onboard_control_card();
  bool install_firmware();
  const std::optional<std::string>& onboard_uid() const { return onboard_uid_; }
  std::shared_ptr<Device> onboard_card() const { return onboard_card_; }
  std::shared_ptr<Device> dut_card() const { return dut_card_; }

 private:
  bool tb3300_discovery();
  bool discover_dut();
  bool set_relay(Device& device, bool on);

  std::optional<std::string> onboard_uid_;
  std::shared_ptr<Device> onboard_card_;
  std::shared_ptr<Device> dut_card_;
  bool programming_enabled_ = false;
  std::string programming_com_port_;
  std::filesystem::path image_file_;
};

class TB4400aaTestJig : public JigBase {
 public:
  using Question = std::function<bool(const std::string& question, const std::string& caption)>;

  TB4400aaTestJig(Json config, std::shared_ptr<Network> network, Instruments instruments = {});

  // The operator's yes/no dialog (the panel's).
  void receive_callback_function(Question callback) { ask_ = std::move(callback); }

 private:
  bool discover_dut();
  Question ask_;
};

}  // namespace ombrix::testjig
