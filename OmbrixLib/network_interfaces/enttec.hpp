#pragma once
// Enttec DMX USB Pro and USB Pro Mk2 widgets.

#include "OmbrixLib/network_interfaces/rdm_dmx_network_base.hpp"

namespace ombrix {

class Enttec : public RdmDmxNetworkBase {
 public:
  using RdmDmxNetworkBase::RdmDmxNetworkBase;
  std::string class_name() const override { return "Enttec"; }
  double MIN_DMX_SEND_DELAY() const override { return 0.8; }

 protected:
  std::unique_ptr<Transport> make_transport() override;
};

class EnttecUSBPro : public Enttec {
 public:
  using Enttec::Enttec;
  std::string class_name() const override { return "EnttecUSBPro"; }
  std::string USB_STR_DESC() const override { return "DMX USB PRO"; }
};

class EnttecUSBProMk2 : public Enttec {
 public:
  using Enttec::Enttec;
  std::string class_name() const override { return "EnttecUSBProMk2"; }
  std::string USB_STR_DESC() const override { return "DMX USB PRO MK2"; }
};

}  // namespace ombrix
