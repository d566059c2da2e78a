/*
 * Keeps what is known of one Art-Net node behind the single mutex m_; each public accessor locks
 * it and returns a copy. The names live both in their own fields and in details_; details() lets
 * the separate fields win, and set_details writes both. Every Port-Address passed to
 * set_bind_ports or set_devices_uid is noted once in port_order_, in first-seen order, and the
 * port listings follow that order. TOD and bind-port keys map bind indexes 0 and 1 to one root
 * entry through root(). A missed-poll counter rises with poll_sent and resets with answered.
 */
#include "OmbrixLib/network_interfaces/artnet_node.hpp"

#include <algorithm>

#include "OmbrixLib/artnet_lib/port_address.hpp"
#include "OmbrixLib/device.hpp"

namespace ombrix {

// details_ gets the names too, so a Details read before any set_details carries them. ip_ is const
// and is read without the lock.
ArtNetNode::ArtNetNode(std::string ip, std::string short_name, std::string long_name, int subnet_addr)
    : ip_(std::move(ip)),
      short_name_(std::move(short_name)),
      long_name_(std::move(long_name)),
      subnet_addr_(subnet_addr),
      logger_(log::get("ArtNetNode")) {
  details_.short_name = short_name_;
  details_.long_name = long_name_;
}

std::string ArtNetNode::get_short_name() const {
  std::lock_guard lk(m_);
  return short_name_;
}

std::string ArtNetNode::get_long_name() const {
  std::lock_guard lk(m_);
  return long_name_;
}

void ArtNetNode::set_short_name(std::string name) {
  std::lock_guard lk(m_);
  short_name_ = std::move(name);
}

void ArtNetNode::set_long_name(std::string name) {
  std::lock_guard lk(m_);
  long_name_ = std::move(name);
}

int ArtNetNode::get_subnet_addr() const {
  std::lock_guard lk(m_);
  return subnet_addr_;
}

void ArtNetNode::set_subnet_addr(int net) {
  std::lock_guard lk(m_);
  subnet_addr_ = net;
}

ArtNetNode::Details ArtNetNode::details() const {
  std::lock_guard lk(m_);
  // set_short_name and set_long_name do not touch details_, so the separate fields overwrite the
  // copied names.
  auto d = details_;
  d.short_name = short_name_;
  d.long_name = long_name_;
  return d;
}

void ArtNetNode::set_details(Details d) {
  std::lock_guard lk(m_);
  short_name_ = d.short_name;
  long_name_ = d.long_name;
  details_ = std::move(d);
}

bool ArtNetNode::rdm_capable() const {
  std::lock_guard lk(m_);
  return details_.rdm_capable;
}

std::string ArtNetNode::mac() const {
  std::lock_guard lk(m_);
  return details_.mac;
}

// Called with m_ already held. The linear search keeps each address once and keeps the first-seen
// order.
void ArtNetNode::note_port_(int addr) {
  if (std::find(port_order_.begin(), port_order_.end(), addr) == port_order_.end()) port_order_.push_back(addr);
}

void ArtNetNode::set_bind_ports(int bind_index, std::vector<int> port_addrs) {
  std::lock_guard lk(m_);
  for (int a : port_addrs) note_port_(a);
  // Replaces the bind index's list. Addresses missing from a later reply stay in port_order_.
  bind_ports_[root(bind_index)] = std::move(port_addrs);
}

std::vector<int> ArtNetNode::get_bind_ports(int bind_index) const {
  std::lock_guard lk(m_);
  auto it = bind_ports_.find(root(bind_index));
  return it == bind_ports_.end() ? std::vector<int>{} : it->second;
}

std::vector<int> ArtNetNode::bind_indexes() const {
  std::lock_guard lk(m_);
  std::vector<int> out;
  for (auto& [b, _] : bind_ports_) out.push_back(b);
  return out;
}

// Scans tods_ for the key (root bind, address). Example: a call with bind index 0 and a later one
// with bind index 1 for address 0x12 both hit key (1, 0x12).
bool ArtNetNode::set_devices_uid(int addr, std::vector<Bytes> uids, int bind_index) {
  std::lock_guard lk(m_);
  const std::pair<int, int> key{root(bind_index), addr};
  note_port_(addr);
  for (auto& [k, list] : tods_) {
    if (k != key) continue;
    // An identical list, order included, changes nothing and returns false without logging.
    if (list == uids) return false;
    logger_->info("=== Detecting changes in connected device number for node  {} port {} : {} Devices", ip_,
                  port_address_text(addr), uids.size());
    list = std::move(uids);
    return true;
  }
  logger_->info("=== Detecting changes in connected device number for node  {} port {} : {} Devices", ip_,
                port_address_text(addr), uids.size());
  // A new key is appended, so tods_ keeps first-seen order.
  tods_.emplace_back(key, std::move(uids));
  return true;
}

// Merges the lists of every bind index for the address, keeping the first occurrence of each UID.
// It returns nullopt only when no TOD exists; an empty vector means a TOD with no devices.
std::optional<std::vector<Bytes>> ArtNetNode::get_devices_uid_from_port_addr(int addr) const {
  std::lock_guard lk(m_);
  std::optional<std::vector<Bytes>> out;
  for (auto& [k, list] : tods_) {
    if (k.second != addr) continue;
    if (!out) out.emplace();
    for (auto& uid : list)
      if (std::find(out->begin(), out->end(), uid) == out->end()) out->push_back(uid);
  }
  return out;
}

std::vector<int> ArtNetNode::get_all_output_port_addr() const {
  std::lock_guard lk(m_);
  return port_order_;
}

// Walks port_order_ and keeps addresses that have at least one TOD. The break stops a second bind
// index from adding the same address twice.
std::vector<int> ArtNetNode::get_tod_port_addrs() const {
  std::lock_guard lk(m_);
  std::vector<int> out;
  for (int a : port_order_)
    for (auto& [k, _] : tods_)
      if (k.second == a) {
        out.push_back(a);
        break;
      }
  return out;
}

// The first TOD in first-seen order that lists the UID decides the answer, so a UID listed under
// two addresses gives the earlier one.
std::optional<int> ArtNetNode::port_of(ByteView uid) const {
  std::lock_guard lk(m_);
  for (auto& [k, list] : tods_)
    for (auto& u : list)
      if (std::equal(u.begin(), u.end(), uid.begin(), uid.end())) return k.second;
  return std::nullopt;
}

void ArtNetNode::add_device(const std::shared_ptr<Device>& device) {
  std::lock_guard lk(m_);
  // Keyed by the device's UID, so a later device with the same UID replaces the earlier one.
  devices_[device->get_uid()] = device;
}

std::shared_ptr<Device> ArtNetNode::get_device(const Bytes& uid) const {
  std::lock_guard lk(m_);
  auto it = devices_.find(uid);
  return it == devices_.end() ? nullptr : it->second;
}

void ArtNetNode::remove_devices() {
  std::lock_guard lk(m_);
  devices_.clear();
}

std::size_t ArtNetNode::device_count() const {
  std::lock_guard lk(m_);
  return devices_.size();
}

void ArtNetNode::set_remote_prog_supported(bool flag) {
  std::lock_guard lk(m_);
  remote_prog_supported_ = flag;
}

bool ArtNetNode::remote_prog_supported() const {
  std::lock_guard lk(m_);
  return remote_prog_supported_;
}

// Returns the count after incrementing, so the first poll after answered() returns 1.
int ArtNetNode::poll_sent() {
  std::lock_guard lk(m_);
  return ++missed_polls_;
}

int ArtNetNode::missed_polls() const {
  std::lock_guard lk(m_);
  return missed_polls_;
}

void ArtNetNode::answered() {
  std::lock_guard lk(m_);
  missed_polls_ = 0;
}

std::string ArtNetNode::get_name_with_ip() const {
  std::string name = get_long_name();
  while (!name.empty() && name.back() == '\0') name.pop_back();
  return name + " (" + ip_ + ")";
}

std::string ArtNetNode::get_node_ip_from_name(const std::string& name) {
  auto at = name.find(" (");
  if (at == std::string::npos) return "";
  std::string ip = name.substr(at + 2);
  if (!ip.empty() && ip.back() == ')') ip.pop_back();
  return ip;
}

}  // namespace ombrix
