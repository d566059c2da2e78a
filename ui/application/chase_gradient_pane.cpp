/*
 * Builds one label-and-field row per entry of kFieldLabels and keys each field by its label in
 * fields_. On Start, on_start_ copies the field texts on the GUI thread and hands run_ to the host
 * panel's line on LANE. On that worker, run_ validates the copy through check_, turns the Plan
 * into DmxSteps, and sends every frame through sender_, updating universe_ only with the frames
 * that were sent. The Start/Stop label doubles as the running flag, and set_idle_ puts the label
 * and fields back when a run ends.
 */
#include "ui/application/chase_gradient_pane.hpp"

#include "ui/common/dmxui.hpp"
#include "ui/common/ombrix_panel.hpp"

#include <wx/gbsizer.h>
#include <wx/stattext.h>

#include <fmt/format.h>

#include "OmbrixLib/interface_protocols/dmx_frame_sender.hpp"
#include "OmbrixLib/interface_protocols/dmx_steps.hpp"
#include "OmbrixLib/interface_protocols/interface_base_protocol/dmx.hpp"
#include "OmbrixLib/network.hpp"
#include "OmbrixLib/utils.hpp"
#include "OmbrixLib/validation.hpp"
#include "backend/ombrix_backend.hpp"
#include "ui/common/panel_sizes.hpp"

namespace ombrix {

namespace {

// This order fixes the row order in the grid; the texts are also the keys of fields_.
const char* const kFieldLabels[] = {LabelStr::DMX_LEVEL, LabelStr::NO_OF_LOOPS, LabelStr::DELAY,
                                    LabelStr::CHANNEL_COUNT};

// Splits the text at every dash: "10-200-5" gives {"10","200","5"}, "" gives {""}, and "5-" gives
// {"5",""}, so a minus sign always starts a new part.
std::vector<std::string> split_levels(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    auto dash = text.find('-', start);
    parts.push_back(text.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
    if (dash == std::string::npos) return parts;
    start = dash + 1;
  }
}

}  // namespace

// clock_ starts on the process clock; set_clock replaces it before a run.
ChaseGradientPane::ChaseGradientPane(wxWindow* parent, std::shared_ptr<DmxFrameSender> sender,
                                     std::shared_ptr<DmxUniverse> universe)
    : wxPanel(parent),
      sender_(std::move(sender)),
      universe_(std::move(universe)),
      backend_(OmbrixBackend::instance()),
      logger_(log::get("ChaseGradientPane")),
      dlg_(parent),
      clock_(&process_clock()) {
  auto* grid = new wxGridBagSizer(GridBagSize::M1_PN_GBS_SZ_V, GridBagSize::M1_PN_GBS_SZ_H);
  int row = 0;
  for (const char* label : kFieldLabels) {
    grid->Add(new wxStaticText(this, wxID_ANY, label), wxGBPosition(row, 0), wxGBSpan(1, 1), wxALIGN_CENTER_VERTICAL);
    auto* field = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, TextCtrlSize::LARGE);
    grid->Add(field, wxGBPosition(row, 1));
    fields_[label] = field;
    ++row;
  }
  start_ = new wxButton(this, wxID_ANY, "Start");
  grid->Add(start_, wxGBPosition(row, 0), wxGBSpan(1, 2), wxALIGN_CENTER);
  start_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_start_(); });
  SetSizer(grid);
}

PanelLine& ChaseGradientPane::line_() const {
  // The view lives in a panel; the panel's teardown ends the run before
  // the view goes.
  return OmbrixPanel::of(const_cast<ChaseGradientPane*>(this))->line();
}

// The label reads "Stop" from on_start_ until set_idle_ puts back "Start".
bool ChaseGradientPane::running() const { return start_->GetLabel() != "Start"; }

// An unknown label yields nullptr rather than an inserted entry.
wxTextCtrl* ChaseGradientPane::field(const std::string& label) const {
  auto it = fields_.find(label);
  return it == fields_.end() ? nullptr : it->second;
}

// ChangeValue sets the text without sending a text-changed event.
void ChaseGradientPane::refresh(int default_level) {
  fields_[LabelStr::DMX_LEVEL]->ChangeValue(wxString::FromUTF8(GetTxt(default_level)));
}

void ChaseGradientPane::on_start_() {
  start_->Disable();
  if (start_->GetLabel() == "Start") {
    // The texts are read here on the GUI thread and passed by value, because run_ executes on the
    // worker.
    Fields f{fields_[LabelStr::DMX_LEVEL]->GetValue().utf8_string(),
             fields_[LabelStr::NO_OF_LOOPS]->GetValue().utf8_string(),
             fields_[LabelStr::DELAY]->GetValue().utf8_string(),
             fields_[LabelStr::CHANNEL_COUNT]->GetValue().utf8_string()};
    for (auto& [label, field] : fields_) field->Disable();
    start_->SetLabel("Stop");
    // The fields stay disabled until set_idle_, which is both the lane's second callback and
    // posted at the end of run_.
    line_().run_lane(LANE, [this, f] { run_(f); }, [this] { set_idle_(); });
  } else {
    stop(false);
  }
  start_->Enable();
}

// Only the lane is stopped; the argument is ignored.
void ChaseGradientPane::stop(bool) { line_().stop_lane(LANE); }

void ChaseGradientPane::set_idle_() {
  for (auto& [label, field] : fields_) field->Enable();
  start_->SetLabel("Start");
  start_->Enable();
}

// Each check reports its own error and returns nullopt, so the user sees only the first failing
// field. Example: "0-255-5", loops 2, delay 0.1, count 3 gives levels {0,255,5}.
std::optional<ChaseGradientPane::Plan> ChaseGradientPane::check_(const Fields& f) {
  ombrix::Validate check(&dlg_);
  Plan plan;
  auto parts = split_levels(f.level);
  // "1-2-3-4" splits into four parts and is refused before any part is parsed.
  if (parts.size() > 3) {
    dlg_.error(fmt::format("Invalid number of arguments entered for {}", LabelStr::DMX_LEVEL));
    return std::nullopt;
  }
  for (const auto& part : parts) {
    if (!check.strIntValue(part, DMX_PARAMS.min, DMX_PARAMS.max, LabelStr::DMX_LEVEL, "Enter integer value or range"))
      return std::nullopt;
    plan.levels.push_back(static_cast<int>(*ombrix::Validate::parse_int(part)));
  }
  if (!check.strIntValue(f.loops, std::nullopt, std::nullopt, LabelStr::NO_OF_LOOPS)) return std::nullopt;
  if (!check.strFloatValue(f.delay, std::nullopt, std::nullopt, LabelStr::DELAY)) return std::nullopt;
  if (!check.strIntValue(f.count, 1, static_cast<long long>(DMX_DATA_SZ), LabelStr::CHANNEL_COUNT)) return std::nullopt;
  const long long loops = *ombrix::Validate::parse_int(f.loops);
  plan.delay_s = *ombrix::Validate::parse_float(f.delay);
  plan.count = static_cast<int>(*ombrix::Validate::parse_int(f.count));

  if (loops < 1) {
    dlg_.error(fmt::format("{} must be at least 1. Nothing was sent.", LabelStr::NO_OF_LOOPS));
    return std::nullopt;
  }
  // Bounded before they become a count and a pause: a larger count would
  // wrap, and a pause beyond the clock's range would become no pause at all.
  if (loops > MAX_LOOPS) {
    dlg_.error(fmt::format("{} must be at most {}. Nothing was sent.", LabelStr::NO_OF_LOOPS, MAX_LOOPS));
    return std::nullopt;
  }
  plan.loops = static_cast<int>(loops);
  if (plan.delay_s > MAX_DELAY_S) {
    dlg_.error(fmt::format("{} must be at most {:.0f} s. Nothing was sent.", LabelStr::DELAY, MAX_DELAY_S));
    return std::nullopt;
  }
  auto network = backend_.network();
  // With no network, the default DMX frame time is the floor for the delay.
  double frame_time = network ? network->dmx_frame_time_s() : DMX_FRAME_TIME_S;
  if (plan.delay_s < frame_time) {
    dlg_.error(fmt::format("{} must be at least the line's frame time of {:.3f} s. Nothing was sent.",
                           LabelStr::DELAY, frame_time));
    return std::nullopt;
  }
  // The step is checked only in three-part form; two parts use step 1 in run_.
  if (plan.levels.size() == 3 && plan.levels[2] < 1) {
    dlg_.error(fmt::format("The gradient step (the third number of {}) must be at least 1. Nothing was sent.",
                           LabelStr::DMX_LEVEL));
    return std::nullopt;
  }
  return plan;
}

void ChaseGradientPane::run_(const Fields& fields) {
  logger_->info("Starting Chase/Gradient..");
  // A failed check sends nothing, but set_idle_ is still posted below.
  if (auto plan = check_(fields)) {
    DmxSteps steps;
    steps.loops = static_cast<std::size_t>(plan->loops);
    steps.pause = seconds(plan->delay_s);
    // Chase: step i lights slot i at the level, and count is the number of steps in each loop.
    if (plan->levels.size() == 1) {
      auto level = static_cast<std::uint8_t>(plan->levels[0]);
      steps.steps_per_loop = static_cast<std::size_t>(plan->count);
      steps.frame = [level](std::size_t i) { return single_slot_frame(i, level); };
    } else {
      auto levels = gradient_levels(plan->levels[0], plan->levels[1], plan->levels.size() == 3 ? plan->levels[2] : 1);
      // The gradient drives the single zero-based slot count - 1, so a count of 5 drives slot
      // index 4, one step per level.
      auto index = static_cast<std::size_t>(plan->count - 1);
      steps.steps_per_loop = levels.size();
      steps.frame = [levels, index](std::size_t i) {
        return single_slot_frame(index, static_cast<std::uint8_t>(levels[i]));
      };
      steps.before_step = [this, levels](std::size_t i) { logger_->info("Gradient level: {}", levels[i]); };
    }
    auto end = run_dmx_steps(
        steps,
        [this](const DmxFrame& f) {
          // A frame handed over goes out whole; none begins after a stop.
          PanelLine::WriteSection frame("a chase frame");
          auto sent = sender_->send(f);
          // universe_ learns a frame only when the sender accepted it, so it tracks what actually
          // went out.
          if (sent.ok()) universe_->apply(f);
          return sent;
        },
        *clock_);
    // Only a send failure raises a dialog; a stopped or completed run ends silently.
    if (end == DmxStepsEnd::SendFailed)
      dlg_.error("The chase/gradient has stopped: the DMX interface did not take a frame. Check that it is "
                 "connected, then press Start again.");
  }
  line_().on_gui([this] { set_idle_(); });
  logger_->info("Done");
}

}  // namespace ombrix
