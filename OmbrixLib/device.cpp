/*
 * Reads and writes the parameters of one RDM fixture, identified by its UID, through a device
 * engine that the constructor takes or builds from the network. Every request goes through one of
 * two retry loops: each first aims the engine at node_ip_ and port_address_, then repeats the
 * request until a read answer is long enough or a write is acknowledged. Decoded answers are kept
 * in attrs_, a JSON object that starts from DeviceAttr's defaults. The readers driven by counts
 * (personalities, slots, sensors) therefore rely on DEVICE_INFO fields stored by an earlier
 * get_basic_info call. Personality texts are looked up in, and learned into, the shared
 * PersonalitiesLookupCtrl, and call_getter runs a getter that takes no arguments by its name and
 * returns its result as JSON.
 */
#include "OmbrixLib/device.hpp"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "OmbrixLib/decimal_field.hpp"
#include "OmbrixLib/network_interfaces/rdm_dmx_network_base.hpp"
#include "OmbrixLib/pids/pids.hpp"
#include "OmbrixLib/stop_point.hpp"

namespace ombrix {

using json = nlohmann::json;
using P = PidLoader;

namespace {

// Minimum answer lengths of the read retry.
constexpr int MIN_DEVICE_INFO = 1;
// An empty but acknowledged label answer falls short of this, so the read is retried; if the last
// try is still empty it is returned as it is.
constexpr int MIN_LABEL = 1;
// Personality description text starts at byte 3, so 4 bytes is the shortest answer that carries
// one character of text.
constexpr int MIN_PERSONALITY_DESC = 4;
// Slot description text starts at byte 2, so 3 bytes hold at least one character.
constexpr int MIN_SLOT_DESC = 3;
// Sensor definitions decode fixed fields from bytes 0 to 12 and the description from byte 13 on,
// so 14 bytes include one text byte.
constexpr int MIN_SENSOR_DEF = 14;
// sensor_values reads four 16-bit values at offsets 1, 3, 5 and 7; the last one ends at byte 8,
// hence 9.
constexpr int MIN_SENSOR_VALUE = 9;
constexpr int MIN_MONITOR = 2;
constexpr int MIN_SUPPORTED_PARAMS = 1;
// The first two bytes of a parameter description answer are dropped before the layout's fields are
// read from the rest.
constexpr int MIN_PARAM_DESC = 20;
// Two 32-bit counters of 4 bytes each.
constexpr int MIN_DMX_INFO = 8;
// Three 32-bit counters of 4 bytes each.
constexpr int MIN_SIP_INFO = 12;
// One pair of bytes, read as (first, second).
constexpr int MIN_ERROR_DATA = 2;

// decode_device_info reads indices 0 to 18; shorter answers are padded with zeros to this length.
constexpr std::size_t DEVICE_INFO_LEN = 19;

// Lower-case hex with a 0x prefix and no padding: 26 gives "0x1a".
std::string hex_pid(uint16_t pid) { return fmt::format("0x{:x}", pid); }

const char* outcome(bool ok) { return ok ? "successful" : "failed"; }

// Length of an answer as the read retry sees it. An error is no answer at
// all, whatever bytes it carries: they may be another request's (a late
// answer), and only an acknowledgement of the request just sent is decoded.
int answer_len(const RETURNVAL& r) {
  // -1 for any error or missing value keeps it below every minimum, 0 included, so the read retry
  // always repeats such a result.
  if (!r.value || !r.ok()) return -1;
  return static_cast<int>(r.value->size());
}

// The static empty vector gives a view that stays valid when the result holds no bytes.
ByteView data_of(const RETURNVAL& r) {
  static const Bytes none;
  return r.value ? as_view(*r.value) : as_view(none);
}

// A text as it came, without the zero bytes that some fixtures pad it with.
std::string text_of(ByteView data) {
  while (!data.empty() && data.back() == 0) data = data.first(data.size() - 1);
  // Only trailing zeros are removed: "AB\0\0" becomes "AB", while a zero inside the text stays.
  return get_str_from_bytes(data);
}

// Signed 16-bit value at byte `at`, counted in hundredths: a raw -250 gives -2.5. The view must
// hold at+2 bytes, which callers ensure through the MIN_ lengths.
double centi(ByteView data, std::size_t at) {
  return static_cast<double>(get_s16(data.subspan(at)).first) / 100.0;
}

// Byte 0 of a sensor value answer is the sensor number, checked by get_sensors_value_raw; the four
// values follow it.
json sensor_values(ByteView d) {
  return json{{"curr_val", centi(d, 1)},
              {"low_detect", centi(d, 3)},
              {"high_detect", centi(d, 5)},
              {"value_recorded", centi(d, 7)}};
}

}  // namespace

// ---------------------------------------------------------------- DeviceAttr

json DeviceAttr::get_default_vals() {
  // A new object on each call. Null RDM and software versions mark DEVICE_INFO as never decoded,
  // which get_rdm_version turns into nothing. A SENSOR_COUNT of -1 makes the sensor loops run zero
  // times.
  return json{{FOOTPRINT, 0},
              {CURRENT_PERSONALITY, 0},
              {PERSONALITY_COUNT, 0},
              {START_ADDR, 0},
              {SUB_DEV_COUNT, 0},
              {RDM_VERSION, nullptr},
              {PRODUCT_CATEGORY, 0},
              {MODEL_ID, ""},
              {SW_VERSION, nullptr},
              {SENSOR_COUNT, -1},
              {SLOT_DESC, json::array()},
              {SW_VERS_LABEL, ""},
              {DEV_MODEL_DESC, ""},
              {DEV_LABEL, ""},
              {MANUFACTURER_LABEL, ""},
              {BOOT_VERS_LABEL, ""},
              {PERSONALITY_DESC, json::object()},
              {SENSOR_INFO, json::object()}};
}

json DeviceAttr::get_default_val(std::string_view name) {
  // Builds the whole default object for each lookup; a key without a default gives null.
  auto d = get_default_vals();
  auto it = d.find(std::string(name));
  return it == d.end() ? json() : *it;
}

// ---------------------------------------------------------------- identity

Device::Device(Bytes uid, RdmDmxNetworkBase* nwk) : Device(std::move(uid), nwk, make_interface_device_engine(nwk)) {}

// A null engine is replaced by the network's interface engine, the same one the two-argument
// constructor makes.
Device::Device(Bytes uid, RdmDmxNetworkBase* nwk, std::shared_ptr<DeviceEngine> engine)
    : uid_(std::move(uid)),
      uid_str_(uid_str(uid_)),
      nwk_(nwk),
      engine_(engine ? std::move(engine) : make_interface_device_engine(nwk)),
      attrs_(DeviceAttr::get_default_vals()),
      personalities_lookup_(PersonalitiesLookupCtrl::instance()),
      logger_(log::get("Device")) {}

json Device::get_attribute(std::string_view key) const {
  auto it = attrs_.find(std::string(key));
  // Null for a key that was never stored.
  return it == attrs_.end() ? json() : *it;
}

int Device::int_attr(std::string_view key) const {
  auto v = get_attribute(key);
  // Null or non-integer values, such as a null default that was never replaced, read as 0.
  return v.is_number_integer() ? v.get<int>() : 0;
}

// ---------------------------------------------------------------- retries

RETURNVAL Device::_get_cmd_retries(const Op& op, int min_data_len, double delay) {
  // Each loop aims the engine at this device's node and port address again before its first
  // request.
  engine_->set_dest_ip_and_port(node_ip_, port_address_);
  RETURNVAL r;
  for (int attempt = 0; attempt < RETRY_COUNT; ++attempt) {
    // A stop point precedes every attempt, the first one included.
    stop_point();
    r = op();
    // The delay follows every attempt, the final one too, so the caller's next request never
    // leaves sooner than `delay` after this answer.
    if (delay != 0) sleep_s(delay);
    // The last result is returned whether or not it met the minimum. With a minimum of 9 and a
    // 5-byte answer every time, the last 5-byte answer comes back after RETRY_COUNT tries, so
    // callers check its length again.
    if (answer_len(r) >= min_data_len) break;
  }
  return r;
}

RETURNVAL Device::_set_cmd_retries(const Op& op, double delay) {
  engine_->set_dest_ip_and_port(node_ip_, port_address_);
  RETURNVAL r;
  for (int attempt = 0; attempt < RETRY_COUNT; ++attempt) {
    stop_point();
    r = op();
    if (delay != 0) sleep_s(delay);
    // Only an acknowledgement ends this loop and answer length is not checked, which is why
    // write_retry_get uses it for reads that accept any acknowledged answer.
    if (r.ok()) break;
  }
  return r;
}

Device::Op Device::get_op(uint16_t pid, Bytes data) {
  // The lambda holds `this` and its own copy of the data, so each retry resends the same bytes;
  // the Op must not outlive the Device.
  return [this, pid, data = std::move(data)] { return engine_->get_command(uid_, pid, data); };
}

Device::Op Device::set_op(uint16_t pid, Bytes data) {
  return [this, pid, data = std::move(data)] { return engine_->set_command(uid_, pid, data); };
}

RETURNVAL Device::read(uint16_t pid, Bytes data, int min_data_len, double delay) {
  return _get_cmd_retries(get_op(pid, std::move(data)), min_data_len, delay);
}

// A GET repeated until acknowledged, with no length minimum and no delay; get_data checks the
// length itself.
RETURNVAL Device::write_retry_get(uint16_t pid, Bytes data) { return _set_cmd_retries(get_op(pid, std::move(data))); }

RETURNVAL Device::write(uint16_t pid, Bytes data, double delay) {
  // set_op receives a copy so that `data` remains available for the read-back comparison below.
  RETURNVAL r = _set_cmd_retries(set_op(pid, data), delay);
  last_write_error_ = r.error_code;
  // Only a missing acknowledgement of a non-empty write is checked by reading back; refusals and
  // other errors are returned unchanged.
  if (r.error_code != EC_NO_RESPONSE || data.empty()) return r;
  // No acknowledgement is not a refusal: the fixture may have taken the
  // value and its answer been lost. What it reports now says which.
  RETURNVAL back = read(pid, {}, static_cast<int>(data.size()));
  // The answer must begin with the written bytes and may be longer: writing {3} and reading back
  // {3, 7} counts as taken. The write then reports no error, with empty data.
  if (answer_len(back) >= static_cast<int>(data.size()) && std::equal(data.begin(), data.end(), back.value->begin())) {
    logger_->info("uid:{} - set {}: acknowledgement lost, the value read back shows it was taken", uid_str_,
                  hex_pid(pid));
    last_write_error_ = EC_NO_ERROR;
    return RETURNVAL(EC_NO_ERROR, Bytes{});
  }
  return r;
}

std::optional<Bytes> Device::get_data(uint16_t pid, std::string_view what, std::size_t need, Bytes request) {
  auto r = write_retry_get(pid, std::move(request));
  // An answer shorter than `need` is treated like a failure, so callers may index bytes up to
  // need-1.
  if (!r.ok() || !r.value || r.value->size() < need) {
    logger_->debug("uid:{} - get {} failed: {}", uid_str_, what, r.error_code);
    return std::nullopt;
  }
  return *r.value;
}

std::optional<int> Device::get_u8_param(uint16_t pid, std::string_view what) {
  auto d = get_data(pid, what);
  if (!d) return std::nullopt;
  // The first byte of the answer is the value.
  return (*d)[0];
}

bool Device::set_logged(uint16_t pid, Bytes data, std::string_view what) {
  bool ok = write(pid, std::move(data)).ok();
  logger_->debug("uid:{} - set {} {}", uid_str_, what, outcome(ok));
  return ok;
}

// ---------------------------------------------------------------- DEVICE_INFO

void Device::decode_device_info(ByteView data) {
  Bytes d(data.begin(), data.end());
  // Padding with zeros lets any acknowledged answer, even a single byte, decode; fields it did not
  // carry read as 0.
  if (d.size() < DEVICE_INFO_LEN) d.resize(DEVICE_INFO_LEN, 0);
  ByteView v = as_view(d);
  // Bytes 0 and 1 become "major.minor", so 1 and 0 give "1.0". The software version is four bytes
  // in upper-case hex: 1, 2, 10 and 255 give "01.02.0A.FF".
  attrs_[DeviceAttr::RDM_VERSION] = fmt::format("{}.{}", d[0], d[1]);
  attrs_[DeviceAttr::MODEL_ID] = get_u16(v.subspan(2)).first;
  attrs_[DeviceAttr::PRODUCT_CATEGORY] = get_u16(v.subspan(4)).first;
  attrs_[DeviceAttr::SW_VERSION] = fmt::format("{:02X}.{:02X}.{:02X}.{:02X}", d[6], d[7], d[8], d[9]);
  attrs_[DeviceAttr::FOOTPRINT] = get_u16(v.subspan(10)).first;
  attrs_[DeviceAttr::CURRENT_PERSONALITY] = d[12];
  attrs_[DeviceAttr::PERSONALITY_COUNT] = d[13];
  attrs_[DeviceAttr::START_ADDR] = get_u16(v.subspan(14)).first;
  attrs_[DeviceAttr::SUB_DEV_COUNT] = get_u16(v.subspan(16)).first;
  attrs_[DeviceAttr::SENSOR_COUNT] = d[18];
}

bool Device::get_basic_info() {
  logger_->debug("Get Device Info for UID:{}", uid_str_);
  // Sends a DEVICE_INFO request on every call. The getters below each call it, so they return a
  // fresh value or, when the read fails, the last one stored.
  auto r = read(P::E120_DEVICE_INFO, {}, MIN_DEVICE_INFO);
  if (answer_len(r) < MIN_DEVICE_INFO) return false;
  decode_device_info(*r.value);
  return true;
}

std::optional<std::string> Device::get_rdm_version(bool) {
  // The outcome is ignored: a failed read leaves the earlier value, and a device never decoded
  // keeps the null default, which gives nothing.
  get_basic_info();
  auto v = get_attribute(DeviceAttr::RDM_VERSION);
  logger_->debug("uid:'{}': {} -> '{}'", uid_str_, DeviceAttr::RDM_VERSION, v.dump());
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

// The bool argument is unused; each generated getter rereads DEVICE_INFO and returns the stored
// integer, or 0 when the value is not an integer.
#define OMBRIX_DEVICE_INFO_GETTER(fn, key)                                  \
  int Device::fn(bool) {                                                    \
    get_basic_info();                                                       \
    int v = int_attr(key);                                                  \
    logger_->debug("uid:'{}': {} -> '{}'", uid_str_, key, v);              \
    return v;                                                               \
  }

OMBRIX_DEVICE_INFO_GETTER(get_product_category, DeviceAttr::PRODUCT_CATEGORY)
OMBRIX_DEVICE_INFO_GETTER(get_footprint, DeviceAttr::FOOTPRINT)
OMBRIX_DEVICE_INFO_GETTER(get_personality_current, DeviceAttr::CURRENT_PERSONALITY)
OMBRIX_DEVICE_INFO_GETTER(get_personality_count, DeviceAttr::PERSONALITY_COUNT)
OMBRIX_DEVICE_INFO_GETTER(get_start_address, DeviceAttr::START_ADDR)
OMBRIX_DEVICE_INFO_GETTER(get_sub_device_count, DeviceAttr::SUB_DEV_COUNT)
OMBRIX_DEVICE_INFO_GETTER(get_sensor_count, DeviceAttr::SENSOR_COUNT)

#undef OMBRIX_DEVICE_INFO_GETTER

// ---------------------------------------------------------------- labels

std::string Device::_get_property(std::string_view key, uint16_t pid, bool fresh) {
  auto cached = get_attribute(key);
  auto dflt = DeviceAttr::get_default_val(key);
  bool empty = !cached.is_string() || cached.get<std::string>().empty();
  // A cached label is reused only when not asked fresh and when it is a non-empty string that
  // differs from the default.
  if (fresh || empty || cached == dflt) {
    auto r = read(pid, {}, MIN_LABEL);
    // An acknowledged empty answer stores an empty label. A failed read writes the default over
    // any earlier label, so a failed fresh read loses the cached text.
    if (r.ok())
      attrs_[std::string(key)] = text_of(data_of(r));
    else
      attrs_[std::string(key)] = dflt;
  }
  auto v = get_attribute(key);
  // A value that is not a string reads as empty text.
  std::string text = v.is_string() ? v.get<std::string>() : std::string();
  logger_->debug("uid:{} {} -> '{}'", uid_str_, key, text);
  return text;
}

std::string Device::get_software_version_label(bool fresh) {
  return _get_property(DeviceAttr::SW_VERS_LABEL, P::E120_SOFTWARE_VERSION_LABEL, fresh);
}

std::string Device::get_device_label(bool fresh) {
  return _get_property(DeviceAttr::DEV_LABEL, P::E120_DEVICE_LABEL, fresh);
}

std::string Device::get_manufacturer_label(bool fresh) {
  return _get_property(DeviceAttr::MANUFACTURER_LABEL, P::E120_MANUFACTURER_LABEL, fresh);
}

std::string Device::get_boot_version_label(bool fresh) {
  return _get_property(DeviceAttr::BOOT_VERS_LABEL, P::E120_BOOT_SOFTWARE_VERSION_LABEL, fresh);
}

std::string Device::get_model_description() {
  // Always fresh, so the description is never served from the cache.
  return _get_property(DeviceAttr::DEV_MODEL_DESC, P::E120_DEVICE_MODEL_DESCRIPTION, true);
}

bool Device::set_device_label(const std::string& text) {
  // An empty label is refused without sending anything.
  if (text.empty()) return false;
  Bytes data = get_bytes_from_str(text);  // non-ASCII text: invalid argument, nothing sent
  if (write(P::E120_DEVICE_LABEL, std::move(data)).ok()) {
    // The cache changes only after the write succeeded, either acknowledged or confirmed by
    // read-back.
    attrs_[DeviceAttr::DEV_LABEL] = text;
    logger_->info("uid:{} - device label set to '{}'", uid_str_, text);
    return true;
  }
  logger_->error("uid:{} - failed to set device label to '{}'", uid_str_, text);
  return false;
}

bool Device::set_custom_model_description(const std::string& text) {
  // The limit counts bytes of the text and is inclusive; unlike the device label, the description
  // is not cached.
  if (text.size() > CUSTOM_MODEL_DESC_MAX) {
    logger_->error("uid:{} - Model description is more than 32 bits.'{}'", uid_str_, text);
    return false;
  }
  Bytes data = get_bytes_from_str(text);
  if (write(P::CUSTOM_MODEL_DESC, std::move(data)).ok()) {
    logger_->info("uid:{} - custom_model_description set to '{}'", uid_str_, text);
    return true;
  }
  logger_->debug("uid:{} - failed to set custom_model_description to '{}'", uid_str_, text);
  return false;
}

// ---------------------------------------------------------------- personalities, slots

Device::PersonalityKey Device::personality_key() {
  // The label decides the family. The family checked first is keyed by the label alone. The others
  // also read the panel type, and T4R8 reads the fitting length as well, so each call sends those
  // requests.
  PersonalityKey k;
  k.label = get_software_version_label();
  if (PersonalitiesLookupCtrl::is_g5_or_olvane(k.label)) {
    k.family = PersonalityKey::Family::G5Olvane;
    return k;
  }
  k.panel_type = get_panel_type();
  if (PersonalitiesLookupCtrl::is_t4_or_r8(k.label)) {
    k.family = PersonalityKey::Family::T4R8;
    k.fitting_length = get_fitting_length();
  }
  return k;
}

std::vector<std::string> Device::get_personalities_description() {
  // Uses the stored count, so get_basic_info must have run first. A count of 0 or less clears the
  // stored descriptions and sends nothing.
  int count = int_attr(DeviceAttr::PERSONALITY_COUNT);
  if (count <= 0) {
    attrs_[DeviceAttr::PERSONALITY_DESC] = json::object();
    return {};
  }
  auto lookup = [&](const PersonalityKey& k) {
    switch (k.family) {
      case PersonalityKey::Family::G5Olvane:
        return personalities_lookup_.get_g5_olvane_personalities(k.label);
      case PersonalityKey::Family::T4R8:
        return personalities_lookup_.get_t4_R8_personalities(k.label, k.panel_type, k.fitting_length);
      default:
        return personalities_lookup_.get_other_personalities(k.label, k.panel_type);
    }
  };
  auto as_attr = [](const PersonalityMap& m) {
    json j = json::object();
    for (const auto& [n, text] : m) j[std::to_string(n)] = text;
    return j;
  };
  auto texts = [](const PersonalityMap& m) {
    std::vector<std::string> out;
    for (const auto& [n, text] : m) out.push_back(text);
    return out;
  };

  // A lookup hit answers without any personality description request.
  PersonalityMap known = lookup(personality_key());
  if (!known.empty()) {
    attrs_[DeviceAttr::PERSONALITY_DESC] = as_attr(known);
    return texts(known);
  }

  PersonalityMap found;
  // Personalities are numbered from 1 to count; unanswered ones are left out of the map rather
  // than stored as empty.
  for (int n = 1; n <= count; ++n) {
    auto r = read(P::E120_DMX_PERSONALITY_DESCRIPTION, add_u8(n), MIN_PERSONALITY_DESC);
    if (answer_len(r) < MIN_PERSONALITY_DESC) {
      logger_->debug("uid:{} Personality description: No data found", uid_str_);
      continue;
    }
    // The text begins at byte 3 of the answer.
    found[n] = text_of(data_of(r).subspan(3));
  }
  // Stored even when empty, and a partial map is stored too.
  attrs_[DeviceAttr::PERSONALITY_DESC] = as_attr(found);
  if (!found.empty()) {
    // The key is built again, which repeats its reads. The descriptions are then learned under the
    // same family and key the lookup above used, so the next device with that key is served
    // without requests.
    auto k = personality_key();
    switch (k.family) {
      case PersonalityKey::Family::G5Olvane:
        personalities_lookup_.add_olvane_g5_personalities(k.label, found);
        break;
      case PersonalityKey::Family::T4R8:
        personalities_lookup_.add_t4_r8_personalities(k.label, k.panel_type, k.fitting_length, found);
        break;
      default:
        personalities_lookup_.add_other_personalities(k.label, k.panel_type, found);
        break;
    }
  }
  logger_->debug("uid:{} Personality description: {}", uid_str_, as_attr(found).dump(4));
  return texts(found);
}

std::vector<std::string> Device::get_slots_description() {
  std::vector<std::string> slots;
  // Uses the stored footprint; the slot indexes sent start at 0, while the log counts from 1.
  int footprint = int_attr(DeviceAttr::FOOTPRINT);
  for (int idx = 0; idx < footprint; ++idx) {
    auto r = read(P::E120_SLOT_DESCRIPTION, add_u16(idx), MIN_SLOT_DESC);
    // A skipped slot shifts the later texts down, so a position in the result need not equal the
    // slot index.
    if (answer_len(r) < MIN_SLOT_DESC) {
      logger_->debug("uid:{} Slots description: No data found", uid_str_);
      continue;
    }
    auto text = text_of(data_of(r).subspan(2));
    logger_->debug("uid:{} Slots description: slot {} -> '{}'", uid_str_, idx + 1, text);
    slots.push_back(text);
  }
  attrs_[DeviceAttr::SLOT_DESC] = slots;
  return slots;
}

// ---------------------------------------------------------------- sensors, monitors

std::vector<json> Device::get_sensors_definition() {
  // get_sensor_count rereads DEVICE_INFO before the loop.
  int count = get_sensor_count();
  std::vector<json> list;
  for (int idx = 0; idx < count; ++idx) {
    auto r = read(P::E120_SENSOR_DEFINITION, add_u8(idx), MIN_SENSOR_DEF);
    if (answer_len(r) < MIN_SENSOR_DEF) {
      logger_->debug("uid:{} Sensor definition: No data found", uid_str_);
      continue;
    }
    auto d = data_of(r);
    // The answer names its sensor: one for another sensor (a late answer)
    // must not be filed under this one.
    if (d[0] != idx) {
      logger_->debug("uid:{} Sensor definition {} answered for sensor {}", uid_str_, idx, d[0]);
      continue;
    }
    // Each record carries its sensor number, which get_sensors_value uses to match values to
    // definitions.
    json rec{{"number", idx},
             {"type", d[1]},
             {"unit", d[2]},
             {"prefix", d[3]},
             {"range_min", centi(d, 4)},
             {"range_max", centi(d, 6)},
             {"normal_min", centi(d, 8)},
             {"normal_max", centi(d, 10)},
             {"support_recorded", d[12]},
             {"description", text_of(d.subspan(13))}};
    logger_->debug("uid:{} Sensor definition with index:{} -> '{}'", uid_str_, idx, rec.dump());
    list.push_back(std::move(rec));
  }
  // Replaces the previous list, which drops any values get_sensors_value had merged into it.
  sensors_ = list;
  attrs_[DeviceAttr::SENSOR_INFO] = list;
  return list;
}

std::pair<int, json> Device::get_sensors_value_raw(int idx) {
  auto r = read(P::E120_SENSOR_VALUE, add_u8(idx), MIN_SENSOR_VALUE);
  logger_->debug("uid:{} Raw sensor data: {}", uid_str_, list_hex(data_of(r)));
  // An acknowledged answer that is too short reports EC_ERROR; otherwise the read's own error code
  // is passed on.
  if (answer_len(r) < MIN_SENSOR_VALUE) return {r.ok() ? EC_ERROR : r.error_code, json()};
  // A value that names another sensor reports EC_ERROR with no values.
  if (data_of(r)[0] != idx) {
    logger_->debug("uid:{} Sensor value {} answered for sensor {}", uid_str_, idx, data_of(r)[0]);
    return {EC_ERROR, json()};
  }
  return {r.error_code, sensor_values(data_of(r))};
}

std::vector<json> Device::get_sensors_value() {
  int count = get_sensor_count();
  auto info = get_attribute(DeviceAttr::SENSOR_INFO);
  // The default SENSOR_INFO is an empty object, so the first call reads the definitions. A device
  // whose definitions all failed leaves an empty list and has them reread on every call.
  if (info.empty()) get_sensors_definition();
  // Values go with the definition of the sensor they name, not with a list
  // position: a definition that could not be read leaves a gap.
  for (std::size_t pos = 0; pos < sensors_.size(); ++pos) {
    auto& rec = sensors_[pos];
    // A record without an integer number falls back to its position in the list.
    int idx = rec.contains("number") && rec["number"].is_number_integer() ? rec["number"].get<int>()
                                                                           : static_cast<int>(pos);
    // Definitions left from a larger earlier count are skipped without a request.
    if (idx >= count) continue;
    auto [code, values] = get_sensors_value_raw(idx);
    if (values.is_object()) {
      for (auto& [k, v] : values.items()) rec[k] = v;
      logger_->debug("uid:{} Sensor info with index:{} -> '{}'", uid_str_, idx, rec.dump());
    } else {
      // A failed read sets the four values to null so that values from an earlier call do not
      // remain.
      for (const char* k : {"curr_val", "low_detect", "high_detect", "value_recorded"}) rec[k] = nullptr;
      logger_->debug("uid:{} Sensor value: No data found", uid_str_);
    }
  }
  attrs_[DeviceAttr::SENSOR_INFO] = sensors_;
  logger_->debug("Sensor info: {}", json(sensors_).dump());
  return sensors_;
}

Bytes Device::get_each_monitor_value(int index) {
  auto r = read(P::MONITOR_VALUES, add_u8(index), MIN_MONITOR);
  // Errors and answers shorter than 2 bytes give an empty vector.
  if (answer_len(r) < MIN_MONITOR) return {};
  return *r.value;
}

std::pair<Bytes, Bytes> Device::get_monitor_values() {
  // Current is read before voltage, each with its own requests.
  Bytes current = get_current_value();
  Bytes voltage = get_voltage_value();
  return {current, voltage};
}

// ---------------------------------------------------------------- parameters

std::vector<uint16_t> Device::get_supported_pids() {
  auto r = read(P::E120_SUPPORTED_PARAMETERS, {}, MIN_SUPPORTED_PARAMS);
  std::vector<uint16_t> pids;
  // A failed read gives an empty list.
  if (!r.ok() || !r.value) return pids;
  ByteView d = *r.value;
  // Each pair of bytes is one PID and an odd trailing byte is dropped, so a 5-byte answer gives
  // two PIDs.
  for (std::size_t i = 0; i + 1 < d.size(); i += 2) pids.push_back(get_u16(d.subspan(i)).first);
  return pids;
}

const std::vector<json>& Device::get_parameters_information() {
  // Records for PIDs that are no longer listed stay in param_info_ from earlier calls.
  for (auto pid : get_supported_pids()) update_parameter_description(pid);
  return param_info_;
}

void Device::update_parameter_description(uint16_t pid) {
  std::string pid_text = hex_pid(pid);
  // Native PIDs are described from the local table without any request; the fixture is asked about
  // the others.
  const bool native = PidLoader::is_native(pid);
  std::string head = fmt::format("uid:{} - {} parameter description pid: {}", uid_str_,
                                 native ? "Native" : "Manufacture", pid_text);
  std::optional<PidParamDesc> native_desc;
  Bytes answer;
  if (native) {
    // A PID missing from the default table still takes its other fields from
    // PidParamDescCtrl::get, but its description becomes its decimal number.
    bool known = PidParamDescCtrl::PARAM_DESC_DEFAULT.count(pid) != 0;
    const auto& d = PidParamDescCtrl::get(pid);
    native_desc.emplace(pid, static_cast<uint8_t>(std::get<int64_t>(*d.get_value(ParamDescIndexKey::D_TYPE))),
                        static_cast<uint8_t>(std::get<int64_t>(*d.get_value(ParamDescIndexKey::CMD_CLASS))),
                        static_cast<uint32_t>(std::get<int64_t>(*d.get_value(ParamDescIndexKey::MAX_VAL))),
                        known ? std::get<std::string>(*d.get_value(ParamDescIndexKey::DESC)) : std::to_string(pid));
  } else {
    auto r = read(P::E120_PARAMETER_DESCRIPTION, add_u16(pid), MIN_PARAM_DESC);
    if (answer_len(r) < MIN_PARAM_DESC) {
      logger_->debug("{} : No data found", head);
      return;
    }
    answer.assign(r.value->begin() + 2, r.value->end());
  }

  // An existing record for this PID is updated in place, so repeated calls add no duplicates.
  auto it = std::find_if(param_info_.begin(), param_info_.end(),
                         [&](const json& rec) { return rec.value("pid", -1) == static_cast<int>(pid); });
  if (it == param_info_.end()) {
    param_info_.push_back(json{{"pid", pid}});
    it = param_info_.end() - 1;
  }
  json& rec = *it;
  const auto& layout = PidParamDescCtrl::get(pid);
  ByteView rest = as_view(answer);
  // Keys are decoded in the layout's order. Each takes get_length bytes, or fewer when the answer
  // runs short, and DESC takes everything left, so any key after it reads from nothing. With
  // lengths 1 and 4 on a 3-byte rest, the first key gets byte 0 and the second gets bytes 1 and 2.
  for (const auto& key : layout.editable_val_keys) {
    if (native_desc) {
      auto v = *native_desc->get_value(key);
      if (std::holds_alternative<std::string>(v))
        rec[key] = std::get<std::string>(v);
      else
        rec[key] = std::get<int64_t>(v);
      continue;
    }
    if (key == ParamDescIndexKey::DESC) {
      rec[key] = text_of(rest);
      rest = {};
      continue;
    }
    auto len = static_cast<std::size_t>(layout.get_length(key));
    rec[key] = get_number_from_list(rest.first(std::min(len, rest.size())));
    rest = rest.subspan(std::min(len, rest.size()));
  }
  logger_->debug("{} {}", head, rec.dump());
}

std::string Device::get_param_info_str(uint16_t pid) const { return PidParamDescCtrl::get(pid).get_info_str(); }

RETURNVAL Device::get_param_raw(uint16_t pid, std::optional<Bytes> raw_data, int min_data_len) {
  // Without raw_data an empty request is sent.
  auto r = read(pid, raw_data.value_or(Bytes{}), min_data_len);
  logger_->debug("uid:{} - get param:{}", uid_str_, r.value ? list_hex(*r.value) : std::to_string(r.error_code));
  return r;
}

Bytes Device::get_param(uint16_t pid, std::optional<Bytes> raw_data, int min_data_len) {
  auto r = get_param_raw(pid, std::move(raw_data), min_data_len);
  // An error's bytes are not this parameter's answer.
  if (!r.ok()) return {};
  return r.value.value_or(Bytes{});
}

RETURNVAL Device::set_param_raw(uint16_t pid, const Bytes& raw_data) {
  auto r = write(pid, raw_data);
  logger_->debug("uid:{} - Set param for pid {} {}", uid_str_, hex_pid(pid), outcome(r.ok()));
  return r;
}

bool Device::set_param(uint16_t pid, const Bytes& raw_data) { return set_param_raw(pid, raw_data).ok(); }

// ---------------------------------------------------------------- settings

std::optional<int> Device::get_fan() {
  auto v = get_u8_param(P::ADD_FAN, "fan");
  // Only 0 to 3 are accepted; any other answer gives nothing, just as a failed read does.
  if (v && *v <= 3) return v;
  return std::nullopt;
}

bool Device::set_fan(int mode) { return set_logged(P::ADD_FAN, add_u8(mode), "fan"); }

std::optional<int> Device::get_fixture_addressed() { return get_u8_param(P::FIXTURE_ADDRESSED, "fixture addressed"); }

bool Device::set_fixture_addressed(int mode) {
  return set_logged(P::FIXTURE_ADDRESSED, add_u8(mode), fmt::format("fixture addressed {}", mode));
}

bool Device::reset_fixture_address() { return set_fixture_addressed(P::FIXTURE_ADDRESSED_MODE::RESET); }
bool Device::set_fixture_addressed_not_done() { return set_fixture_addressed(P::FIXTURE_ADDRESSED_MODE::NOT_DONE); }
bool Device::set_fixture_addressed_done() { return set_fixture_addressed(P::FIXTURE_ADDRESSED_MODE::DONE); }
bool Device::set_fixture_addressed_done_last() { return set_fixture_addressed(P::FIXTURE_ADDRESSED_MODE::DONE_LAST); }

std::optional<bool> Device::get_direction() {
  auto v = get_u8_param(P::REVERSE_FITTING_DIRECTION, "direction");
  if (!v) return std::nullopt;
  return *v == 1;
}

bool Device::set_direction(int mode) { return set_logged(P::REVERSE_FITTING_DIRECTION, add_u8(mode), "direction"); }

std::optional<bool> Device::get_identify() {
  auto v = get_u8_param(P::E120_IDENTIFY_DEVICE, "identify");
  if (!v) return std::nullopt;
  return *v == 1;
}

bool Device::set_identify(int mode) { return set_logged(P::E120_IDENTIFY_DEVICE, add_u8(mode), "identify"); }

bool Device::set_capture_preset_mode(int mode) {
  return set_logged(P::E120_CAPTURE_PRESET, add_u16(mode), "capture preset");
}

std::optional<bool> Device::get_dmx_startup_mode() {
  auto d = get_data(P::E137_1_DMX_STARTUP_MODE, "dmx startup mode");
  if (!d) return std::nullopt;
  // Some firmware answers with a single byte.
  unsigned v = d->size() >= 2 ? get_u16(*d).first : (*d)[0];
  return v == 1;
}

bool Device::set_dmx_startup_mode(int mode) {
  return set_logged(P::E137_1_DMX_STARTUP_MODE, add_u16(mode), "dmx startup mode");
}

std::optional<Bytes> Device::get_ntc_thresh() { return get_data(P::NTC_THRESHOLD, "ntc threshold", 4); }

bool Device::set_ntc_thresh(int driver_throttle, int driver_recovery, int led_throttle, int led_recovery) {
  const auto range = P::NTC_THRESHOLD_PARAM;
  Bytes steps;
  for (int v : {driver_throttle, driver_recovery, led_throttle, led_recovery}) {
    if (!range.contains(v)) {
      logger_->error("uid:{} - Invalid NTC threshold {}. Supported {} to {}", uid_str_, v, range.min, range.max);
      return false;
    }
    // Each value is sent as its step count from range.min. With a range starting at 40 in steps of
    // 5, 55 would go out as 3. The first value out of range returns false before anything is sent.
    steps.push_back(static_cast<uint8_t>((v - range.min) / range.step));
  }
  return set_logged(P::NTC_THRESHOLD, steps, "ntc threshold");
}

bool Device::is_factory_mode_supported() {
  std::string label = get_software_version_label(true);
  // Labels without this prefix are always treated as supported.
  if (label.rfind("RQ5012", 0) != 0) return true;
  auto first = label.find('.');
  if (first == std::string::npos) return true;
  auto second = label.find('.', first + 1);
  // The field between the first and second dot, or the end of the label, is parsed. ".13.2" after
  // the prefix gives 13 and is refused, while ".14" gives 14 and is accepted. A field that is not
  // plain digits counts as supported, and an over-long one saturates and is accepted.
  auto index = decimal_field(
      std::string_view(label).substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1));
  return !index || *index >= 14;
}

std::optional<bool> Device::get_factory_mode() {
  if (!is_factory_mode_supported()) return std::nullopt;
  // An empty request is tried first and one zero byte second, each with the full retry; only a
  // first byte of 1 reads as on.
  auto r = read(P::FACTORY_MODE, {}, 1);
  if (r.ok() && r.value && !r.value->empty()) return (*r.value)[0] == 1;
  // Older firmware wants one request byte.
  r = read(P::FACTORY_MODE, Bytes{0}, 1);
  if (r.ok() && r.value && !r.value->empty()) return (*r.value)[0] == 1;
  logger_->debug("uid:{} - get factory mode failed: {}", uid_str_, r.error_code);
  return std::nullopt;
}

bool Device::set_factory_mode(int mode) {
  if (!is_factory_mode_supported()) return false;
  return set_logged(P::FACTORY_MODE, add_u8(mode), "factory mode");
}

bool Device::set_factory_default() { return set_logged(P::E120_FACTORY_DEFAULTS, {}, "factory default"); }

bool Device::set_reset_config(int mode) { return set_logged(P::RESET_CONFIG, add_u8(mode), "reset config"); }

std::optional<int> Device::get_pwm_scale() { return get_u8_param(P::PWM_SCALES, "pwm scale"); }

std::optional<Bytes> Device::get_channel_scale() { return get_data(P::CHANNEL_SCALE, "channel scale"); }

bool Device::set_channel_scale(int red, int green, int blue, int white, int amber) {
  const auto range = P::CHANNEL_SCALE_PARAM;
  Bytes data;
  for (int v : {red, green, blue, white, amber}) {
    if (!range.contains(v)) {
      logger_->error("uid:{} - Invalid channel scale {}. Supported {} to {}", uid_str_, v, range.min, range.max);
      return false;
    }
    data.push_back(static_cast<uint8_t>(v));
  }
  return set_logged(P::CHANNEL_SCALE, data, "channel scale");
}

std::optional<int> Device::get_power_limit() { return get_u8_param(P::POWER_LIMIT_PERCENT, "power limit"); }

bool Device::set_power_limit(int power) {
  // A power outside 0 to 100 throws instead of returning false, unlike most setters here.
  if (power < 0 || power > 100) throw std::invalid_argument(fmt::format("Invalid Power {}. Supported 0 to 100", power));
  return set_logged(P::POWER_LIMIT_PERCENT, add_u8(power), "power limit");
}

std::optional<uint64_t> Device::get_powercycle_count() {
  auto d = get_data(P::E120_DEVICE_POWER_CYCLES, "power cycle count");
  if (!d) return std::nullopt;
  return get_number_from_list(*d);
}

std::optional<int> Device::get_output_response_time() {
  return get_u8_param(P::E137_1_OUTPUT_RESPONSE_TIME, "output response time");
}

bool Device::set_output_response_time(int value) {
  return set_logged(P::E137_1_OUTPUT_RESPONSE_TIME, add_u8(value), "output response time");
}

std::optional<int> Device::get_sip_active() { return get_u8_param(P::SIP_ACTIVE, "sip active"); }
bool Device::set_sip_active(int mode) { return set_logged(P::SIP_ACTIVE, add_u8(mode), "sip active"); }
std::optional<int> Device::get_pwm_polarity() { return get_u8_param(P::PWM_POLARITY, "pwm polarity"); }
bool Device::set_pwm_polarity(int mode) { return set_logged(P::PWM_POLARITY, add_u8(mode), "pwm polarity"); }

std::optional<int> Device::get_pwm_frequency() {
  auto d = get_data(P::PWM_FREQUENCY, "pwm frequency", 2);
  if (!d) return std::nullopt;
  return get_u16(*d).first;
}

bool Device::set_pwm_frequency(int frequency) {
  return set_logged(P::PWM_FREQUENCY, add_u16(frequency), "pwm frequency");
}

bool Device::set_start_address(int addr) {
  bool ok = write(P::E120_DMX_START_ADDRESS, add_u16(addr)).ok();
  if (ok)
    logger_->info("uid:{} - Set start address {} to {}", uid_str_, outcome(ok), addr);
  else
    logger_->error("uid:{} - Set start address {} to {}", uid_str_, outcome(ok), addr);
  return ok;
}

std::optional<int> Device::get_personality() { return get_u8_param(P::E120_DMX_PERSONALITY, "personality"); }

bool Device::set_personality(int personality) {
  return set_logged(P::E120_DMX_PERSONALITY, add_u8(personality), "personality");
}

std::optional<int> Device::get_luminaire_type() { return get_u8_param(P::LED_LUMINAIRE_TYPE, "luminaire type"); }

bool Device::set_luminaire_type(int type) {
  return set_logged(P::LED_LUMINAIRE_TYPE, add_u8(type), "luminaire type");
}

std::optional<int> Device::get_panel_type() { return get_u8_param(P::LED_PANEL_TYPE, "panel type"); }

bool Device::set_panel_type(int panel_type) {
  // PanelType::PANEL_MAX is the inclusive upper bound; a refused type sends nothing.
  if (panel_type < 0 || panel_type > static_cast<int>(PanelType::PANEL_MAX)) {
    logger_->error("Invalid panel type {}. Supported 0 to 9", panel_type);
    return false;
  }
  return set_logged(P::LED_PANEL_TYPE, add_u8(panel_type), "panel type");
}

std::optional<int> Device::get_fitting_length() { return get_u8_param(P::FITTING_LENGTH, "fitting length"); }

bool Device::set_fitting_length(int length) {
  // A length outside 1 to 50 throws and nothing is sent.
  if (length < 1 || length > 50)
    throw std::invalid_argument(fmt::format("Invalid fitting length {}. Supported 1 to 50", length));
  return set_logged(P::FITTING_LENGTH, add_u8(length), "fitting length");
}

std::optional<int> Device::get_pwm_pin_mirrored() { return get_u8_param(P::PWM_PIN_MIRRORED, "pwm pin mirrored"); }

bool Device::set_pwm_pin_mirrored(int mode) {
  return set_logged(P::PWM_PIN_MIRRORED, add_u8(mode), "pwm pin mirrored");
}

std::optional<uint32_t> Device::get_uid_override() {
  auto d = get_data(P::UID_OVERRIDE, "uid override", 4);
  if (!d) return std::nullopt;
  return get_u32(*d).first;
}

bool Device::set_uid_override(uint32_t new_uid) {
  return set_logged(P::UID_OVERRIDE, add_u32(new_uid), "uid override");
}

std::optional<std::string> Device::get_wow_id() {
  auto r = read(P::WOW_ID, {}, 1);
  // Any non-empty acknowledged answer is taken as the id.
  if (!r.ok() || !r.value || r.value->empty()) {
    logger_->debug("uid:{} - get wow id failed: {}", uid_str_, r.error_code);
    return std::nullopt;
  }
  return get_str_from_bytes(*r.value);
}

bool Device::set_wow_id(const std::string& text) {
  Bytes data = get_bytes_from_str(text);
  return set_logged(P::WOW_ID, std::move(data), fmt::format("wow id '{}'", text));
}

// Clearing writes WOW_ID_CLEAR_LEN bytes of 0xFF.
bool Device::clear_wow_id() { return set_logged(P::WOW_ID, Bytes(WOW_ID_CLEAR_LEN, 0xFF), "wow id clear"); }

bool Device::reset(int flag) { return set_logged(P::E120_RESET_DEVICE, add_u8(flag), fmt::format("reset {}", flag)); }

std::optional<int> Device::get_pot_value(int channel) {
  auto d = get_data(P::POT_WIPER_VALUE, fmt::format("pot value of channel {}", channel), 1, add_u8(channel));
  if (!d) return std::nullopt;
  return (*d)[0];
}

std::vector<std::map<int, std::optional<int>>> Device::get_pots_value() {
  std::vector<std::map<int, std::optional<int>>> out;
  // One request per channel, 1 to 16, each result in its own single-entry map; a failed channel
  // holds nothing.
  for (int ch = 1; ch <= 16; ++ch) out.push_back({{ch, get_pot_value(ch)}});
  return out;
}

bool Device::set_pot_value(int channel, int value) {
  // Channel and value keep only their low byte, so 300 would be sent as 44.
  Bytes data{static_cast<uint8_t>(channel), static_cast<uint8_t>(value)};
  if (write(P::POT_WIPER_VALUE, data).ok()) {
    logger_->info("uid:{} - set_pot_value to '{}' for channel {}", uid_str_, value, channel);
    return true;
  }
  logger_->error("uid:{} - failed to set pot value to '{}' for channel '{}", uid_str_, value, channel);
  return false;
}

bool Device::set_comms_through_data_relay(const Bytes& data) {
  return set_logged(P::COMMS_THOUGH_DATA, data, "comms through data relay");
}

int Device::get_comms_through_data_relay() {
  auto r = read(P::COMMS_THOUGH_DATA, {}, 1);
  if (!r.ok() || !r.value || r.value->empty()) {
    logger_->error("uid:'{}' Data relay status read failed. ret_data.error_code: {}", uid_str_, r.error_code);
    // -1 marks a failed read, so it cannot be mistaken for a status byte, which lies in 0 to 255.
    return -1;
  }
  return (*r.value)[0];
}

SipInfo Device::read_sip_info(bool test) {
  // The test variants send one zero byte, the normal ones an empty request.
  auto dmx = test ? read(P::DMX_TEST_INFO, Bytes{0}, MIN_DMX_INFO) : read(P::DMX_INFO, {}, MIN_DMX_INFO);
  auto sip = test ? read(P::SIP_TEST_INFO, Bytes{0}, MIN_SIP_INFO) : read(P::SIP_INFO, {}, MIN_SIP_INFO);
  // Counters that did not come read as 0.
  auto counter = [](const RETURNVAL& r, std::size_t i) -> uint32_t {
    // Counter i is the 32-bit value at byte 4*i and needs 4*(i+1) bytes, so a 6-byte answer gives
    // counter 0 and a 0 for counter 1.
    if (!r.ok() || !r.value || r.value->size() < 4 * (i + 1)) return 0;
    return get_u32(as_view(*r.value).subspan(4 * i)).first;
  };
  SipInfo info{counter(dmx, 0), counter(dmx, 1), counter(sip, 0), counter(sip, 1), counter(sip, 2)};
  logger_->debug("-----SIP Data for {}---------------", test ? "test" : "info");
  logger_->debug("DMX Packets: {} | DMX Checksum Errors: {}", info.dmx_pkts, info.dmx_chksum_errs);
  logger_->debug("SIP Packets: {} | SIP Checksum Errors: {} | SIP Length Errors: {}", info.sip_pkts,
                 info.sip_chksum_errs, info.sip_len_errs);
  return info;
}

SipInfo Device::get_sip_info() { return read_sip_info(false); }
SipInfo Device::get_sip_test_info() { return read_sip_info(true); }

SipError Device::get_sip_error() {
  auto pair_of = [&](uint16_t pid) -> std::pair<uint8_t, uint8_t> {
    auto r = read(pid, {}, MIN_ERROR_DATA);
    // A missing pair reads as (0, 0), the same as real zeros.
    if (!r.ok() || !r.value || r.value->size() < 2) return {0, 0};
    return {(*r.value)[0], (*r.value)[1]};
  };
  auto dmx = pair_of(P::DMX_CHECKSUM_ERROR_DATA);
  auto sip = pair_of(P::SIP_CHECKSUM_ERROR_DATA);
  auto len = pair_of(P::SIP_LENGTH_ERROR_DATA);
  SipError e{dmx.first, dmx.second, sip.first, sip.second, len.first, len.second};
  logger_->debug("DMX Sequence: {} | DMX Checksum: {}", e.dmx_chksum_seq, e.dmx_chksum);
  logger_->debug("SIP Sequence: {} | SIP Checksum: {}", e.sip_chksum_seq, e.sip_chksum);
  logger_->debug("DMX Length: {} | SIP Length: {}", e.dmx_len, e.sip_len);
  return e;
}

// ---------------------------------------------------------------- getters by name

namespace {

// An empty optional becomes JSON null.
template <class T>
json opt_json(const std::optional<T>& v) {
  return v ? json(*v) : json();
}

json bytes_json(const std::optional<Bytes>& v) { return v ? json(*v) : json(); }

}  // namespace

std::optional<json> Device::call_getter(std::string_view name) {
  // Built once on first use. Each getter runs with its default arguments, and every call sends
  // that getter's requests.
  static const std::map<std::string_view, std::function<json(Device&)>> getters{
      {"get_parameters_information", [](Device& d) { return json(d.get_parameters_information()); }},
      {"get_model_description", [](Device& d) { return json(d.get_model_description()); }},
      {"get_manufacturer_label", [](Device& d) { return json(d.get_manufacturer_label()); }},
      {"get_device_label", [](Device& d) { return json(d.get_device_label()); }},
      {"get_software_version_label", [](Device& d) { return json(d.get_software_version_label()); }},
      {"get_boot_version_label", [](Device& d) { return json(d.get_boot_version_label()); }},
      {"get_personality", [](Device& d) { return opt_json(d.get_personality()); }},
      {"get_personalities_description", [](Device& d) { return json(d.get_personalities_description()); }},
      {"get_start_address", [](Device& d) { return json(d.get_start_address()); }},
      {"get_slots_description", [](Device& d) { return json(d.get_slots_description()); }},
      {"get_dmx_startup_mode", [](Device& d) { return opt_json(d.get_dmx_startup_mode()); }},
      {"get_sensors_definition", [](Device& d) { return json(d.get_sensors_definition()); }},
      {"get_sensors_value", [](Device& d) { return json(d.get_sensors_value()); }},
      {"get_output_response_time", [](Device& d) { return opt_json(d.get_output_response_time()); }},
      {"get_identify", [](Device& d) { return opt_json(d.get_identify()); }},
      {"get_fan", [](Device& d) { return opt_json(d.get_fan()); }},
      {"get_pwm_pin_mirrored", [](Device& d) { return opt_json(d.get_pwm_pin_mirrored()); }},
      {"get_factory_mode", [](Device& d) { return opt_json(d.get_factory_mode()); }},
      {"get_power_limit", [](Device& d) { return opt_json(d.get_power_limit()); }},
      {"get_sip_active", [](Device& d) { return opt_json(d.get_sip_active()); }},
      {"get_pwm_frequency", [](Device& d) { return opt_json(d.get_pwm_frequency()); }},
      {"get_pwm_scale", [](Device& d) { return opt_json(d.get_pwm_scale()); }},
      {"get_pwm_polarity", [](Device& d) { return opt_json(d.get_pwm_polarity()); }},
      {"get_panel_type", [](Device& d) { return opt_json(d.get_panel_type()); }},
      {"get_fitting_length", [](Device& d) { return opt_json(d.get_fitting_length()); }},
      {"get_luminaire_type", [](Device& d) { return opt_json(d.get_luminaire_type()); }},
      {"get_direction", [](Device& d) { return opt_json(d.get_direction()); }},
      {"get_uid_override", [](Device& d) { return opt_json(d.get_uid_override()); }},
      {"get_fixture_addressed", [](Device& d) { return opt_json(d.get_fixture_addressed()); }},
      {"get_wow_id", [](Device& d) { return opt_json(d.get_wow_id()); }},
      {"get_ntc_thresh", [](Device& d) { return bytes_json(d.get_ntc_thresh()); }},
      {"get_channel_scale", [](Device& d) { return bytes_json(d.get_channel_scale()); }},
      {"get_sip_info",
       [](Device& d) {
         auto s = d.get_sip_info();
         // The five counters as a plain array in SipInfo order, without names.
         return json{s.dmx_pkts, s.dmx_chksum_errs, s.sip_pkts, s.sip_chksum_errs, s.sip_len_errs};
       }},
      {"get_sip_test_info",
       [](Device& d) {
         auto s = d.get_sip_test_info();
         return json{s.dmx_pkts, s.dmx_chksum_errs, s.sip_pkts, s.sip_chksum_errs, s.sip_len_errs};
       }},
      {"get_pots_value",
       [](Device& d) {
         json out = json::array();
         for (const auto& m : d.get_pots_value())
           for (const auto& [ch, v] : m) out.push_back(json{{std::to_string(ch), opt_json(v)}});
         return out;
       }},
      {"get_monitor_values",
       [](Device& d) {
         auto [current, voltage] = d.get_monitor_values();
         // A two-element array of the current bytes, then the voltage bytes.
         return json{current, voltage};
       }},
  };
  auto it = getters.find(name);
  // An unknown name gives nothing, which differs from a getter that ran and returned null.
  if (it == getters.end()) return std::nullopt;
  return it->second(*this);
}

}  // namespace ombrix
