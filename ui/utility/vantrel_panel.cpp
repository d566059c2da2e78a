#include "ui/utility/vantrel_panel.hpp"

#include <wx/datetime.h>
#include <wx/sizer.h>

#include "OmbrixLib/network.hpp"
#include "OmbrixLib/network_interfaces/vantrel.hpp"
#include "ui/common/panel_sizes.hpp"

namespace ombrix {

namespace {
// Beside the nine health buttons, as tall as they are.
const wxSize VANTREL_TEXT_SIZE{500, 420};
}  // namespace

VantrelPanel::VantrelPanel(wxWindow* parent) : OmbrixPanel(parent, TITLE, "VantrelPanel") {
  note_ = new wxStaticText(this, wxID_ANY, NOTE);
  note_->SetForegroundColour(*wxRED);
  add_content_widget_next_row(note_, 0, 1, wxALIGN_LEFT, wxGBSpan(1, 3));

  health_button_ = new wxButton(this, wxID_ANY, HEALTH_BUTTON);
  info_button_ = new wxButton(this, wxID_ANY, INFO_BUTTON);
  add_content_widget_next_row(health_button_, 0, 1, wxALIGN_LEFT);
  add_content_widget_next_col(info_button_, 1, wxALIGN_LEFT);

  health_ = std::make_unique<SubsystemHealthCmd>(this, [this](int item) { show_subsystem_(item); });
  add_content_widget_next_row(health_->component(), 0, 1, wxALIGN_LEFT | wxALIGN_TOP);
  text_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, VANTREL_TEXT_SIZE,
                         wxTE_MULTILINE | wxTE_READONLY | wxHSCROLL);
  text_->SetFont(wxFont(wxFontInfo(10).Family(wxFONTFAMILY_TELETYPE)));
  add_content_widget_next_col(text_, 1, wxALIGN_TOP, wxGBSpan(1, 2));

  health_button_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { open_subsystem_menu_(); });
  info_button_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { show_system_information_(); });
}

std::shared_ptr<Vantrel> VantrelPanel::vantrel_() const {
  auto nwk = _network();
  if (!nwk || !nwk->is_vantrel()) return nullptr;
  return std::dynamic_pointer_cast<Vantrel>(nwk->interface_ptr());
}

bool VantrelPanel::validate_network() {
  auto nwk = _network();
  if (nwk && !vantrel_()) {
    Disable();
    dlg.warning(WRONG_INTERFACE);
    return false;
  }
  Enable();
  return true;
}

bool VantrelPanel::on_open() {
  level_ = MenuLevel::UNKNOWN;
  menu_.clear();
  if (validate_network()) connect_();
  return true;
}

void VantrelPanel::on_close() {
  // The line is quiet by now: nothing reads the menu while the port's pace
  // changes back.
  if (auto used = std::exchange(used_, nullptr)) used->restore_rdm_dmx_settings();
  line().on_gui([this] {
    set_buttons_(true);
    health_->enable(false);
  });
}

void VantrelPanel::set_buttons_(bool enabled) {
  health_button_->Enable(enabled);
  info_button_->Enable(enabled);
}

void VantrelPanel::display_(const std::string& text) {
  text_->Clear();
  text_->ChangeValue(wxDateTime::Now().Format("%Y-%m-%d %H:%M:%S") + "\n" + wxString::FromUTF8(text));
}

bool VantrelPanel::take_(const MenuAnswer& answer) {
  // A prompt names where the device's menu is now, whatever else went wrong.
  if (answer.level != MenuLevel::UNKNOWN) level_ = answer.level;
  if (!answer.prompt.empty()) menu_ = answer.menu;
  if (!answer.ok()) {
    display_(answer.error());
    return false;
  }
  return true;
}

void VantrelPanel::connect_() {
  auto device = vantrel_();
  if (!device) return;
  used_ = _network();
  set_buttons_(false);
  health_->enable(false);
  text_->Clear();
  line().read(
      [this, device] {
        BusyContext busy(CONNECTING);
        const bool answered = !device->open_text_menu().empty();
        MenuAnswer main;
        if (answered) {
          BusyContext processing(PROCESSING);
          main = device->go_to_main_menu();
        }
        line().on_gui([this, answered, main] {
          set_buttons_(true);
          if (!answered) {
            dlg.error(NO_RESPONSES);
            display_(NO_RESPONSES);
            return;
          }
          if (take_(main)) display_(display_text(main));
        });
      },
      [this] { set_buttons_(true); });
}

void VantrelPanel::exchange_(std::function<MenuAnswer(Vantrel&)> ask, std::function<void(const MenuAnswer&)> done) {
  auto device = vantrel_();
  if (!device) {
    validate_network();
    return;
  }
  used_ = _network();
  set_buttons_(false);
  line().read(
      [this, device, ask = std::move(ask), done = std::move(done)] {
        MenuAnswer answer;
        {
          BusyContext busy(PROCESSING);
          answer = ask(*device);
        }
        line().on_gui([this, answer, done] {
          set_buttons_(true);
          done(answer);
        });
      },
      [this] { set_buttons_(true); });
}

void VantrelPanel::show_system_information_() {
  exchange_([](Vantrel& v) { return v.read_system_information(); },
            [this](const MenuAnswer& a) {
              if (take_(a)) display_(display_text(a));
              health_->enable(level_ == MenuLevel::SUBSYSTEM_HEALTH);
            });
}

void VantrelPanel::open_subsystem_menu_() {
  exchange_([](Vantrel& v) { return v.open_subsystem_menu(); },
            [this](const MenuAnswer& a) {
              const bool there = take_(a) && level_ == MenuLevel::SUBSYSTEM_HEALTH;
              health_->enable(there);
              if (there) display_(PICK_SUBSYSTEM);
            });
}

void VantrelPanel::show_subsystem_(int item) {
  exchange_([item](Vantrel& v) { return v.subsystem_status(item); },
            [this](const MenuAnswer& a) {
              if (take_(a)) display_(display_text(a));
              health_->enable(level_ == MenuLevel::SUBSYSTEM_HEALTH);
            });
}

}  // namespace ombrix
