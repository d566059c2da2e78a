#include "OmbrixLib/network_interfaces/artnet_node.hpp"

#include "OmbrixLib/device.hpp"

namespace ombrix {

ArtNetNode::ArtNetNode(std::string ip, std::string short_name, std::string long_name, int subnet_addr)
    : ip_(std::move(ip)),
      short_name_(std::move(short_name)),
      long_name_(std::move(long_name)),
      subnet_addr_(subnet_addr),
      logger_(log::get("ArtNetNode")) {}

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

bool ArtNetNode::set_devices_uid(int addr, std::vector<Bytes> uids) {
  std::lock_guard lk(m_);
  for (auto& [a, list] : tods_) {
    if (a != addr) continue;
    if (list == uids) return false;
    logger_->info("=== Detecting changes in connected device number for node  {} port {} : {} Devices", ip_, addr,
                  uids.size());
    list = std::move(uids);
    return true;
  }
  logger_->info("=== Detecting changes in connected device number for node  {} port {} : {} Devices", ip_, addr,
                uids.size());
  tods_.emplace_back(addr, std::move(uids));
  return true;
}

std::optional<std::vector<Bytes>> ArtNetNode::get_devices_uid_from_port_addr(int addr) const {
  std::lock_guard lk(m_);
  for (auto& [a, list] : tods_)
    if (a == addr) return list;
  return std::nullopt;
}

std::vector<int> ArtNetNode::get_all_output_port_addr() const {
  std::lock_guard lk(m_);
  std::vector<int> out;
  for (auto& [a, _] : tods_) out.push_back(a);
  return out;
}

void ArtNetNode::add_device(const std::shared_ptr<Device>& device) {
  std::lock_guard lk(m_);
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
