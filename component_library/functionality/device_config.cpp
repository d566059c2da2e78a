/*
 * Shows and edits a fixture's basic information. update_info reads the current fixture on the line
 * worker into a Read snapshot. show_ then fills the fields on the GUI thread and records the
 * values as kept_ and the fixture as shown_device_. on_save_ checks the typed values against
 * kept_, queues only what differs to write_changes_ on the line, and that function asks for a
 * fresh read afterwards so the fields show what the fixture holds. A dropped save puts the kept
 * values back.
 */
#include "component_library/functionality/device_config.hpp"

#include <fmt/format.h>
#include <wx/stattext.h>

#include <algorithm>
#include <charconv>

#include "OmbrixLib/device.hpp"
#include "OmbrixLib/pids/pid_loader.hpp"
#include "ui/common/panel_sizes.hpp"

namespace ombrix {

namespace {

// A whole number in decimal, with nothing else but surrounding blanks.
std::optional<int> whole_number(std::string text) {
  // Only spaces and tabs count as blanks, and empty or all-blank text gives nothing. " 12\t" trims
  // to "12" and gives 12. "12a" fails because from_chars stops before the end, and so does a
  // leading "+" or a value beyond int.
  auto first = text.find_first_not_of(" \t");
  auto last = text.find_last_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  text = text.substr(first, last - first + 1);
  int value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// Number of characters of UTF-8 text (not bytes).
size_t char_count(const std::string& utf8) {
  // Counts every byte that is not a continuation byte (10xxxxxx), so a two-byte "é" counts once.
  return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

bool is_ascii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A zero read (attribute missing or not an integer) shows as an empty field rather than "0".
std::string shown_number(int v) { return v == 0 ? std::string() : std::to_string(v); }

}  // namespace

std::optional<std::string> check_device_config_input(const DeviceConfigInput& input, const DeviceConfigKept& kept) {
  // An empty field passes only when no start address was read (kept 0). Clearing a shown address
  // fails as not a whole number.
  const bool address_untouched = input.start_address.empty() && kept.start_address == 0;
  if (!address_untouched) {
    auto address = whole_number(input.start_address);
    if (!address) return fmt::format("Start address '{}' is not a whole number.", input.start_address);
    if (*address < 1 || *address > DeviceConfigCtrl::DMX_SLOTS)
      return fmt::format("Start address {} is outside 1 to {}.", *address, DeviceConfigCtrl::DMX_SLOTS);
    // The footprint is checked here only when the personality stays the same. Address 500 with
    // footprint 16 ends at 515 and is refused, while 497 ends at 512 and passes. A new
    // personality's footprint is checked in write_changes_.
    const bool same_personality = input.personality == 0 || input.personality == kept.personality;
    if (same_personality && *address + kept.footprint - 1 > DeviceConfigCtrl::DMX_SLOTS)
      return fmt::format("Start address {} with a footprint of {} channels runs past channel {}.", *address,
                         kept.footprint, DeviceConfigCtrl::DMX_SLOTS);
  }
  // The label rules apply only when the label changed, so an unchanged label is never rechecked.
  if (input.label != kept.label) {
    if (input.label.empty()) return std::string("The device label cannot be made empty.");
    if (!is_ascii(input.label)) return std::string("The device label may hold ASCII characters only.");
    if (char_count(input.label) > DeviceConfigCtrl::LABEL_MAX)
      return fmt::format("The device label has {} characters; at most {} fit.", char_count(input.label),
                         DeviceConfigCtrl::LABEL_MAX);
  }
  // With personality_count 0 (not read), any chosen number passes this check.
  if (input.personality != 0 && kept.personality_count > 0 &&
      (input.personality < 1 || input.personality > kept.personality_count))
    return fmt::format("Personality {} is outside 1 to {}.", input.personality, kept.personality_count);
  return std::nullopt;
}

struct DeviceConfigCtrl::Read {
  std::shared_ptr<Device> device;
  std::string status;
  DeviceConfigKept kept;
  std::string boot_version;
  int product_category = 0;
  std::string manufacturer;
  std::vector<std::string> personalities;
  std::vector<int> personality_numbers;
};

DeviceConfigCtrl::DeviceConfigCtrl(wxWindow* parent) : ModularBaseClass(parent, "DeviceConfigCtrl"), dlg_(parent) {
  TITLE = "Device Info";
  setup_gui();
}

void DeviceConfigCtrl::_setup_gui() {
  for (const char* label :
       {START_ADDRESS, DEVICE_LABEL, PERSONALITY, FOOTPRINT, BOOT_VERSION, PRODUCT_CATEGORY, MANUFACTURER}) {
    add_content_widget_next_row(new wxStaticText(box(), wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
    if (label == PERSONALITY) {
      personality_ = new wxChoice(box(), wxID_ANY, wxDefaultPosition, TextCtrlSize::BIG);
      add_content_widget_next_col(personality_);
      continue;
    }
    auto* f = new wxTextCtrl(box(), wxID_ANY, wxEmptyString, wxDefaultPosition, TextCtrlSize::BIG);
    add_content_widget_next_col(f);
    fields_.emplace_back(label, f);
  }
  save_ = new wxButton(box(), wxID_ANY, "Save");
  add_content_widget_next_row(save_, 0, wxALIGN_CENTER, wxGBSpan(1, 2));
  save_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_save_(); });
  status_ = new wxStaticText(box(), wxID_ANY, wxEmptyString);
  status_->SetForegroundColour(*wxRED);
  add_content_widget_next_row(status_, 0, wxALIGN_LEFT, wxGBSpan(1, 2));
  enable(enabled());
}

wxTextCtrl* DeviceConfigCtrl::field(const std::string& label) const {
  for (const auto& [l, f] : fields_) {
    if (l == label) return f;
  }
  return nullptr;
}

void DeviceConfigCtrl::enable(bool on) {
  ModularBaseClass::enable(on);
  field(START_ADDRESS)->Enable(on);
  field(DEVICE_LABEL)->Enable(on);
  personality_->Enable(on);
  save_->Enable(on);
  for (const char* shown_only : {FOOTPRINT, BOOT_VERSION, PRODUCT_CATEGORY, MANUFACTURER}) field(shown_only)->Disable();
}

void DeviceConfigCtrl::clear() {
  for (const auto& [l, f] : fields_) f->ChangeValue(wxEmptyString);
  personality_->Clear();
  personality_numbers_.clear();
  status_->SetLabel(wxEmptyString);
  kept_ = {};
  shown_device_.reset();
  save_->Disable();
}

void DeviceConfigCtrl::update_info() {
  auto device = current_device_;
  if (!device) return;
  run_on_line([this, device] {
    Read r;
    r.device = device;
    // The Read then carries only the status, which makes show_ blank every field and forget the
    // fixture.
    if (!device->get_basic_info()) {
      r.status = "uid:" + device->get_uid_str() + " - no answer from the fixture: values not read";
      logger->error("{}", r.status);
      call_on_gui([this, r] { show_(r); });
      return;
    }
    // Missing or non-integer attributes read as 0.
    auto attr = [&](std::string_view key) {
      auto v = device->get_attribute(key);
      return v.is_number_integer() ? v.get<int>() : 0;
    };
    r.kept.start_address = attr(DeviceAttr::START_ADDR);
    r.kept.personality = attr(DeviceAttr::CURRENT_PERSONALITY);
    r.kept.personality_count = attr(DeviceAttr::PERSONALITY_COUNT);
    r.kept.footprint = attr(DeviceAttr::FOOTPRINT);
    r.product_category = attr(DeviceAttr::PRODUCT_CATEGORY);
    r.kept.label = device->get_device_label(true);
    r.boot_version = device->get_boot_version_label(true);
    r.manufacturer = device->get_manufacturer_label(true);
    device->get_personalities_description();
    // The box shows the descriptions the fixture gave, which need not be
    // every personality: keep the number behind each entry.
    const nlohmann::json descriptions = device->get_attribute(DeviceAttr::PERSONALITY_DESC);
    // The keys are personality numbers as text, and keys that are not whole numbers are dropped.
    // Sorting numerically puts "10" after "2", where text order would put it before.
    for (const auto& [number, text] : descriptions.items()) {
      if (auto n = whole_number(number)) r.personality_numbers.push_back(*n);
    }
    std::sort(r.personality_numbers.begin(), r.personality_numbers.end());
    // Box entries and personality_numbers_ share an index: entry i stands for personality
    // personality_numbers_[i].
    for (int n : r.personality_numbers) r.personalities.push_back(descriptions.at(std::to_string(n)).get<std::string>());
    call_on_gui([this, r] { show_(r); });
  });
}

std::string DeviceConfigCtrl::status() const { return status_->GetLabel().utf8_string(); }

void DeviceConfigCtrl::show_(const Read& r) {
  status_->SetLabel(wxString::FromUTF8(r.status));
  if (!r.status.empty()) {
    // Nothing was read: what is shown must not pass for the fixture's state.
    for (const auto& [l, f] : fields_) f->ChangeValue(wxEmptyString);
    personality_->Clear();
    personality_numbers_.clear();
    shown_device_.reset();
    kept_ = {};
    return;
  }
  // Only a complete read makes this fixture savable, because on_save_ compares against
  // shown_device_.
  shown_device_ = r.device;
  kept_ = r.kept;
  field(START_ADDRESS)->ChangeValue(shown_number(r.kept.start_address));
  field(DEVICE_LABEL)->ChangeValue(wxString::FromUTF8(r.kept.label));
  field(FOOTPRINT)->ChangeValue(shown_number(r.kept.footprint));
  field(BOOT_VERSION)->ChangeValue(wxString::FromUTF8(r.boot_version));
  field(PRODUCT_CATEGORY)->ChangeValue(shown_number(r.product_category));
  field(MANUFACTURER)->ChangeValue(wxString::FromUTF8(r.manufacturer));
  personality_->Clear();
  for (const auto& text : r.personalities) personality_->Append(wxString::FromUTF8(text));
  personality_numbers_ = r.personality_numbers;
  // If the fixture's current personality has no description, the box shows no selection and Save
  // sends personality 0, meaning no change.
  auto it = std::find(personality_numbers_.begin(), personality_numbers_.end(), r.kept.personality);
  personality_->SetSelection(it == personality_numbers_.end() ? wxNOT_FOUND
                                                              : static_cast<int>(it - personality_numbers_.begin()));
}

void DeviceConfigCtrl::on_save_() {
  auto device = current_device_;
  // Stops values shown for one fixture from being saved onto another after the selection changed
  // but before its read reached show_.
  if (!device || device != shown_device_) return;  // its values are not shown yet
  DeviceConfigInput input;
  input.start_address = field(START_ADDRESS)->GetValue().utf8_string();
  input.label = field(DEVICE_LABEL)->GetValue().utf8_string();
  int sel = personality_->GetSelection();
  if (sel != wxNOT_FOUND && sel < static_cast<int>(personality_numbers_.size()))
    input.personality = personality_numbers_[static_cast<size_t>(sel)];
  if (auto problem = check_device_config_input(input, kept_)) {
    dlg_.warning(*problem);
    return;
  }
  std::optional<int> personality, address;
  std::optional<std::string> label;
  // Only values that differ from kept_ are written. Typing "010" over a kept 10 gives 10, so no
  // address write is queued.
  if (input.personality != 0 && input.personality != kept_.personality) personality = input.personality;
  if (input.label != kept_.label) label = input.label;
  if (auto a = whole_number(input.start_address); a && *a != kept_.start_address) address = *a;
  // Save stays disabled until the write finishes or is dropped, so one press cannot queue a second
  // save.
  save_->Disable();
  write_on_line(
      "Saving device info of " + device->get_uid_str(),
      [this, device, personality, label, address, start = address.value_or(kept_.start_address)] {
        write_changes_(device, personality, label, address, start);
        // Re-enabled only while some fixture's values are shown and the module is enabled.
        call_on_gui([this] { save_->Enable(shown_device_ != nullptr && enabled()); });
      },
      [this, device] {
        // Never begun: the fields must not pass for what the fixture holds.
        logger->warn("uid:{} - device info not saved: the save was dropped before it began",
                        device->get_uid_str());
        // The fields are reset only if the same fixture is still shown; another fixture's fields
        // stay as they are.
        if (device == shown_device_) restore_kept_();
        status_->SetLabel("Not saved: the save was dropped before it began");
        save_->Enable(shown_device_ != nullptr && enabled());
      },
      4);
}

void DeviceConfigCtrl::restore_kept_() {
  field(START_ADDRESS)->ChangeValue(shown_number(kept_.start_address));
  field(DEVICE_LABEL)->ChangeValue(wxString::FromUTF8(kept_.label));
  auto it = std::find(personality_numbers_.begin(), personality_numbers_.end(), kept_.personality);
  personality_->SetSelection(it == personality_numbers_.end() ? wxNOT_FOUND
                                                              : static_cast<int>(it - personality_numbers_.begin()));
}

void DeviceConfigCtrl::write_changes_(const std::shared_ptr<Device>& device, std::optional<int> personality,
                                      std::optional<std::string> label, std::optional<int> address, int start) {
  const std::string uid = device->get_uid_str();
  {
    // The busy scope covers the writes only; the re-read request is made after it closes.
    BusyContext busy("Saving device info.. Please Wait.");
    logger->debug("Saving device info.. Please Wait.");
    if (personality) {
      // The new personality's footprint must fit behind the start address.
      Bytes d = device->get_param(PidLoader::E120_DMX_PERSONALITY_DESCRIPTION,
                                  Bytes{static_cast<uint8_t>(*personality)}, 3);
      if (d.size() >= 3) {
        // The footprint is bytes 1 and 2, high byte first. A reply of {p, 0x00, 0x10} gives 16,
        // and from start 500 that ends at 515, past 512. Replies shorter than 3 bytes skip the
        // check.
        int footprint = (d[1] << 8) | d[2];
        if (start + footprint - 1 > DMX_SLOTS) {
          call_on_gui([this, p = *personality, start, footprint] {
            dlg_.warning(fmt::format("Personality {} needs {} channels: from start address {} it runs past channel {}.",
                                     p, footprint, start, DMX_SLOTS));
          });
          // Returning here writes nothing at all, not even label or address, and skips the
          // re-read, so the typed values stay in the fields.
          return;
        }
      }
      // A failed personality write is only logged; the label and address are still written, and
      // their results are not checked.
      if (device->set_personality(*personality)) {
        logger->info("uid:{} - personality set to {}", uid, *personality);
      } else {
        logger->error("uid:{} - failed to set personality to {}", uid, *personality);
      }
    }
    if (label) device->set_device_label(*label);
    if (address) device->set_start_address(*address);
    logger->info("Done Saving Device Info.");
  }
  // What the fixture holds now, not what was typed.
  call_on_gui([this, device] {
    // Re-read only if the saved fixture is still the current one; update_info queues another read
    // on the line.
    if (device == current_device_) update_info();
  });
}

}  // namespace ombrix
