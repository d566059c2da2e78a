#include "ui/program/stitcher.hpp"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "platform/utf8_path.hpp"

namespace ombrix {

namespace {

bool stitch_path_has_extension(const std::string& path, const char* ext) {
  const std::string tail(ext);
  if (path.size() < tail.size()) return false;
  return std::equal(tail.begin(), tail.end(), path.end() - static_cast<long>(tail.size()), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

}  // namespace

StitcherPane::StitcherPane(wxWindow* parent)
    // No settings: the stitcher has no debug inputs.
    : ProgramPanel(parent, TITLE, "StitcherPane", ProgramKind{[] { return Json::object(); }, true, true}) {
  application_selector().label()->SetLabel(wxString::FromUTF8(APPLICATION_LABEL));
  bootloader_ = std::make_unique<FirmwareFileSelection>(this, BOOTLOADER_LABEL, true, false);

  add_content_widget_next_row(new wxStaticText(this, wxID_ANY, TYPE_LABEL), 0, 1, wxALIGN_CENTER_VERTICAL);
  auto* types = new wxBoxSizer(wxHORIZONTAL);
  lpc_ = new wxRadioButton(this, wxID_ANY, LPC_LABEL, wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  atsam_ = new wxRadioButton(this, wxID_ANY, ATSAM_LABEL);
  lpc_->SetValue(true);
  types->Add(lpc_, 0, wxRIGHT, 20);
  types->Add(atsam_);
  add_content_widget_next_col(types);

  // Bound after the base's handler, so it runs first.
  program_button()->Bind(wxEVT_BUTTON, &StitcherPane::on_program_pressed_, this);
  // The boot loader and the type are fixed for a run, like the application.
  const auto idle_only = [this](wxUpdateUIEvent& e) { e.Enable(!programming()); };
  for (wxWindow* w : std::initializer_list<wxWindow*>{bootloader_->field(), bootloader_->button(), lpc_, atsam_})
    w->Bind(wxEVT_UPDATE_UI, idle_only);
}

FirmwareType StitcherPane::firmware_type() const {
  return atsam_->GetValue() ? FirmwareType::ATSAM : FirmwareType::LPC_1114;
}

bool StitcherPane::check_extension_(const std::string& path, const char* label, bool hex_allowed) {
  if (stitch_path_has_extension(path, ".bin") || (hex_allowed && stitch_path_has_extension(path, ".hex")))
    return true;
  dlg.error(fmt::format("The file extension isn't supported. Please select {} to program", label));
  return false;
}

void StitcherPane::on_program_pressed_(wxCommandEvent& event) {
  // A second press stops the run: the base's.
  if (programming()) {
    event.Skip();
    return;
  }
  const std::string application = application_selector().get_selection();
  const std::string bootloader = bootloader_->get_selection();
  if (application.empty() || bootloader.empty()) {
    dlg.error(SELECT_FILES);
    return;
  }
  if (!check_extension_(application, APPLICATION_LABEL, true) || !check_extension_(bootloader, BOOTLOADER_LABEL, false))
    return;
  event.Skip();
}

void StitcherPane::_program_started() {
  std::lock_guard lk(choice_lock_);
  choice_ = {bootloader_->get_selection(), firmware_type()};
}

void StitcherPane::_do_perform_program(const std::string& path) {
  Choice choice;
  {
    std::lock_guard lk(choice_lock_);
    choice = choice_;
  }
  BusyContext busy(BUSY);
  StitchRequest request;
  request.type = choice.type;
  request.bootloader = platform::path_from_utf8(choice.bootloader);
  request.application = platform::path_from_utf8(path);
  request.base = stitch_base_name(request.application);
  logger->info("Stitching {} image from {} and {}", firmware_type_name(choice.type), choice.bootloader, path);
  try {
    stitch_files(request, logger);
  } catch (const std::exception& e) {
    logger->warn("couldn't read files: {}", e.what());
    dlg.error(fmt::format("{}\n\n{}", e.what(), NOTHING_WRITTEN));
  }
}

}  // namespace ombrix
