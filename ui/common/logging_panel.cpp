#include "ui/common/logging_panel.hpp"

#include <wx/app.h>
#include <wx/sizer.h>

#include <cstdio>
#include <vector>

#include "OmbrixLib/logging_config.hpp"

namespace ombrix {

WxTextCtrlHandler::WxTextCtrlHandler(wxTextCtrl* text_ctrl)
    : text_ctrl_(text_ctrl), view_(std::make_shared<ViewState>()) {
  if (!text_ctrl_) {
    view_->alive = false;
    return;
  }
  std::weak_ptr<ViewState> weak = view_;
  wxTextCtrl* ctrl = text_ctrl_;
  text_ctrl_->Bind(wxEVT_DESTROY, [weak, ctrl](wxWindowDestroyEvent& event) {
    if (event.GetEventObject() == ctrl) {
      if (auto v = weak.lock()) v->alive = false;
    }
    event.Skip();
  });
}

bool WxTextCtrlHandler::clears_view(std::string_view message) {
  return message.find("Switching panel") != std::string_view::npos ||
         message.find("Clearing panel") != std::string_view::npos;
}

void WxTextCtrlHandler::report_error_(const std::string& error) {
  std::fprintf(stderr, "==== Error in logging : %s\n", error.c_str());
}

void WxTextCtrlHandler::sink_it_(const spdlog::details::log_msg& msg) {
  if (msg.level < spdlog::level::info || msg.level == spdlog::level::off) return;
  bool post = false;
  {
    std::lock_guard lk(queue_mutex_);
    queue_.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
    if (!drain_posted_) {
      drain_posted_ = true;
      post = true;
    }
  }
  if (post) post_drain_();
}

void WxTextCtrlHandler::post_drain_() {
  if (!wxTheApp || !view_->alive) {
    // No GUI thread to append on any more (the program is ending).
    std::deque<Line> lost;
    {
      std::lock_guard lk(queue_mutex_);
      lost.swap(queue_);
      drain_posted_ = false;
    }
    for (size_t i = 0; i < lost.size(); ++i) report_error_("the log view no longer exists");
    return;
  }
  std::weak_ptr<WxTextCtrlHandler> weak = weak_from_this();
  wxTheApp->CallAfter([weak] {
    if (auto self = weak.lock()) self->drain();
  });
}

void WxTextCtrlHandler::drain() {
  std::deque<Line> lines;
  {
    std::lock_guard lk(queue_mutex_);
    lines.swap(queue_);
    drain_posted_ = false;
  }
  for (const auto& line : lines) {
    if (!view_->alive) {
      report_error_("the log view no longer exists");
      continue;
    }
    wxColour colour = *wxBLACK;
    if (line.level >= spdlog::level::err) {
      colour = *wxRED;
    } else if (line.level == spdlog::level::warn) {
      colour = *wxBLUE;
    }
    text_ctrl_->SetDefaultStyle(wxTextAttr(colour));
    text_ctrl_->AppendText(wxString::FromUTF8(line.text) + "\n");
    if (clears_view(line.text)) text_ctrl_->Clear();
  }
}

LoggingPanel::LoggingPanel(wxWindow* parent) : wxPanel(parent) {
  TextCtrl = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                            wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2 | wxBORDER_SUNKEN);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(TextCtrl, 1, wxEXPAND);
  SetSizer(sizer);
}

std::shared_ptr<WxTextCtrlHandler> LoggingPanel::attach_handler(spdlog::level::level_enum level) {
  auto handler = std::make_shared<WxTextCtrlHandler>(TextCtrl);
  handler->set_level(level);
  log::add_sink(handler);
  return handler;
}

}  // namespace ombrix
