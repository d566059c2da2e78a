#pragma once
// The one object through which the backend and the panels reach an
// interface; every operation forwards to the interface.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "OmbrixLib/async_utils.hpp"
#include "OmbrixLib/discovery_tally.hpp"
#include "OmbrixLib/fw_programming/fixture_firmware_update.hpp"
#include "OmbrixLib/helper.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/network_interfaces/artnet_target.hpp"
#include "OmbrixLib/network_interfaces/rdm_dmx_network_base.hpp"

namespace ombrix {

class ArtNetNode;  // a node as the Art-Net interface knows it
class DMX;

// Operations that only some interface types offer. An interface type that has
// them derives from the matching class; the facade asks for it by type and
// otherwise answers with an empty result.
class ArtNetNodeSource {
 public:
  virtual ~ArtNetNodeSource() = default;
  virtual std::vector<std::shared_ptr<ArtNetNode>> nodes() const = 0;
  // The output port addresses (universes) known for the node.
  virtual std::vector<int> get_node_universes(const std::string& node_ip) const = 0;
};

class RdmDmxSettingsRestorer {
 public:
  virtual ~RdmDmxSettingsRestorer() = default;
  virtual void restore_rdm_dmx_settings() = 0;
};

class ArtDmx;

class Network {
 public:
  explicit Network(std::shared_ptr<RdmDmxNetworkBase> interface);

  awaitable<void> activate();
  awaitable<void> deactivate();
  // Runs deactivate() to completion on the main loop from synchronous code.
  void clean_up();
  // Activates again, to completion, when the interface was deactivated.
  void reestablish_connection();

  RdmDmxNetworkBase& interface() const { return *interface_; }
  const std::shared_ptr<RdmDmxNetworkBase>& interface_ptr() const { return interface_; }
  bool is_artnet() const;
  bool is_dali() const;
  bool is_vantrel() const;
  std::string get_interface_type() const;
  std::string get_interface_serial_number() const;
  InterfaceParams get_interface_info() const;
  std::optional<std::string> get_com_port() const;

  // Discovers the line; a full discovery sets its count against the previous
  // full one on the same interface (logged, and kept for `last_discovery`).
  int perform_discovery(bool only_new = false);
  DiscoveryTally last_discovery() const;
  std::vector<std::shared_ptr<Device>>& get_devices();
  bool remove_device_by_index(int idx);
  void unlock_all();

  // Art-Net only; empty for every other interface.
  std::vector<std::shared_ptr<ArtNetNode>> get_nodes() const;
  std::vector<int> get_node_universes(const std::string& node_ip) const;
  void set_node_ip(const std::string& ip);
  // Text that is not a number selects all universes (-1).
  void set_universe(const std::string& universe);
  bool rebuild();

  // The devices of one Art-Net node and universe (a panel's own selection);
  // every interface but Art-Net gives its whole list.
  std::vector<std::shared_ptr<Device>> get_devices(const ArtNetTarget& target);
  // Art-Net: ArtTodControl AtcFlush to one universe of one node.
  bool flush_universe(const std::string& node_ip, int port_addr);

  // DMX output through the interface's protocol object; EC_ERROR when it has
  // none. Over Art-Net the frame goes to `to` (a panel's selection), or to
  // the interface's own selection when none is given; other interfaces have
  // one line and ignore it.
  RETURNVAL dmxSend(ByteView data, const std::optional<ArtNetTarget>& to = std::nullopt);
  RETURNVAL dmx_send_partial(ByteView data, const std::optional<ArtNetTarget>& to = std::nullopt);
  RETURNVAL dmxSendPattern(ByteView data, const std::optional<ArtNetTarget>& to = std::nullopt);
  void dmxStop(bool on_change = true);
  RETURNVAL dmxSendTestExitCmd();
  RETURNVAL dmxSendTestFixedCmd(ByteView level = {});

  // Seconds between two DMX frames on the interface's line (worker threads:
  // may ask the device).
  double dmx_frame_time_s();
  bool setMasterRefreshRate(int new_rate);
  void set_debug_mode(bool debug_mode);
  void update_fixture_fw_settings(int erase_retry_count, int data_resend_count, double send_data_delay,
                                  double launch_bt_erase_delay, double erase_flash_delay);
  // Vantrel devices only; nothing elsewhere.
  void restore_rdm_dmx_settings();

  // The interface's firmware update controller.
  FixtureFwUpdateCtrl& fw_update_ctrl();
  // A whole firmware update (blocks; worker threads). `dlg` (when given)
  // becomes the controller's message sink. ran is false when the mode or the
  // file was refused before anything was sent.
  FwUpdateResult update_devices_firmware(const std::vector<std::shared_ptr<Device>>& devices,
                                         const std::string& firmware_file,
                                         FirmwareUpdateMode mode = FirmwareUpdateMode::INDIVIDUAL,
                                         bool validate_file = true, std::optional<Dlg> dlg = std::nullopt);

 private:
  DMX* dmx() const;
  ArtDmx* art_dmx(const std::optional<ArtNetTarget>& to) const;

  std::shared_ptr<RdmDmxNetworkBase> interface_;
  log::Logger logger_;
  mutable std::mutex tally_mutex_;
  DiscoveryTally last_discovery_;
};

}  // namespace ombrix
