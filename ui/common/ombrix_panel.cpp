#include "ui/common/ombrix_panel.hpp"

#include <utility>

#include <wx/app.h>
#include <wx/font.h>
#include <wx/frame.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include "OmbrixLib/network.hpp"
#include "backend/ombrix_backend.hpp"
#include "ui/common/panel_sizes.hpp"
#include "ui/common/sizes.hpp"

namespace ombrix {

const wxColour OmbrixPanel::HIGHLIGHT_COLOR = OMBRIX_ORANGE;

OmbrixPanel::OmbrixPanel(wxWindow* parent, const std::string& title, const std::string& logger_name)
    : wxScrolled<wxPanel>(parent),
      parent_(parent),
      logger(log::get(logger_name)),
      backend(OmbrixBackend::instance()),
      dlg(parent),
      title_(title),
      main_grid_(new wxGridBagSizer(GridBagSize::M1_PN_GBS_SZ_V, GridBagSize::M1_PN_GBS_SZ_H)),
      content_grid_(new wxGridBagSizer(GridBagSize::M1_PN_GBS_SZ_V, GridBagSize::M1_PN_GBS_SZ_H)),
      line_(logger_name + "Line", [](PanelLine::GuiFn fn) {
        if (wxTheApp) wxTheApp->CallAfter(std::move(fn));
      }) {
  SetScrollRate(20, 20);

  auto* heading = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(title_).Upper());
  heading->SetFont(wxFont(wxFontInfo(13).Family(wxFONTFAMILY_SWISS).Bold()));
  title_text_ = heading;
  add_main_widget_next_row(heading, 2);
  add_main_widget_next_row(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL), 2, 1,
                           wxEXPAND);
  add_main_widget_next_row(content_grid_, 2);
  add_main_widget_next_row(new wxStaticText(this, wxID_ANY, wxEmptyString), 0, 2, wxEXPAND);
  main_grid_->AddGrowableCol(2);
  SetSizer(main_grid_);

  Bind(wxEVT_DESTROY, &OmbrixPanel::on_destroy_, this);
}

void OmbrixPanel::on_destroy_(wxWindowDestroyEvent& event) {
  event.Skip();
  // Children's destruction may reach here too; only the panel's own counts.
  if (event.GetEventObject() != this) return;
  line_.shut_down();
}

bool OmbrixPanel::open() {
  line_.reopen();
  return on_open();
}

void OmbrixPanel::show_status_(const std::string& text) {
  line_.on_gui([this, text] {
    if (auto* frame = dynamic_cast<wxFrame*>(wxGetTopLevelParent(this)); frame && frame->GetStatusBar())
      frame->SetStatusText(wxString::FromUTF8(text));
  });
}

bool OmbrixPanel::confirm_exit() {
  exit_confirmed_ = may_close(true);
  return exit_confirmed_;
}

bool OmbrixPanel::close(bool block) {
  if (!std::exchange(exit_confirmed_, false) && !may_close(block)) return false;
  bool told = false;
  line_.leave(
      [this, &told](const std::string& what) {
        logger->info("Finishing {} before leaving {}", what, title_);
        show_status_("Finishing: " + what + "...");
        told = true;
      },
      farewell());
  if (told) show_status_("");
  on_close();
  return true;
}

// Reached first only when a panel was deleted without Destroy(): too late
// for the derived parts, but the workers still end before the rest goes.
OmbrixPanel::~OmbrixPanel() {
  line_.shut_down();
}

OmbrixPanel* OmbrixPanel::of(wxWindow* window) {
  for (wxWindow* w = window; w; w = w->GetParent()) {
    if (auto* panel = dynamic_cast<OmbrixPanel*>(w)) return panel;
    if (w->IsTopLevel()) break;
  }
  return nullptr;
}

std::shared_ptr<Network> OmbrixPanel::_network() const { return backend.network(); }

ConfigReader& OmbrixPanel::_config_reader() const { return backend.config_reader(); }

template <class Item>
void OmbrixPanel::add_main_(Item* item, int col, int skip_row, int alignment) {
  main_row_ += skip_row;
  main_col_ = col;
  main_grid_->Add(item, wxGBPosition(main_row_, main_col_), wxGBSpan(1, 1), alignment);
}

template <class Item>
void OmbrixPanel::add_content_(Item* item, int col, int skip_row, int alignment, wxGBSpan span) {
  content_row_ += skip_row;
  content_col_ = col;
  content_grid_->Add(item, wxGBPosition(content_row_, content_col_), span, alignment);
}

template <class Item>
void OmbrixPanel::add_content_col_(Item* item, int skip_col, int alignment, wxGBSpan span) {
  content_col_ += skip_col;
  content_grid_->Add(item, wxGBPosition(content_row_, content_col_), span, alignment);
}

void OmbrixPanel::add_main_widget_next_row(wxWindow* widget, int col, int skip_row, int alignment) {
  add_main_(widget, col, skip_row, alignment);
}
void OmbrixPanel::add_main_widget_next_row(wxSizer* widget, int col, int skip_row, int alignment) {
  add_main_(widget, col, skip_row, alignment);
}
void OmbrixPanel::add_content_widget_next_row(wxWindow* widget, int col, int skip_row, int alignment, wxGBSpan span) {
  add_content_(widget, col, skip_row, alignment, span);
}
void OmbrixPanel::add_content_widget_next_row(wxSizer* widget, int col, int skip_row, int alignment, wxGBSpan span) {
  add_content_(widget, col, skip_row, alignment, span);
}
void OmbrixPanel::add_content_widget_next_col(wxWindow* widget, int skip_col, int alignment, wxGBSpan span) {
  add_content_col_(widget, skip_col, alignment, span);
}
void OmbrixPanel::add_content_widget_next_col(wxSizer* widget, int skip_col, int alignment, wxGBSpan span) {
  add_content_col_(widget, skip_col, alignment, span);
}

}  // namespace ombrix
