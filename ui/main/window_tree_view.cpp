#include "ui/main/window_tree_view.hpp"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/treectrl.h>

namespace ombrix {
namespace {

wxString describe(wxWindow* w) {
  const wxRect r = w->GetRect();
  return wxString::Format("%s \"%s\" id=%d pos=(%d, %d) size=%dx%d%s%s", w->GetClassInfo()->GetClassName(),
                          w->GetName(), w->GetId(), r.x, r.y, r.width, r.height, w->IsShown() ? "" : " hidden",
                          w->IsEnabled() ? "" : " disabled");
}

void add_children(wxTreeCtrl* tree, const wxTreeItemId& item, wxWindow* window, wxWindow* target,
                  wxTreeItemId& target_item) {
  if (window == target) target_item = item;
  for (wxWindow* child : window->GetChildren()) {
    if (child->IsTopLevel()) continue;
    add_children(tree, tree->AppendItem(item, describe(child)), child, target, target_item);
  }
}

}  // namespace

WindowTreeView::WindowTreeView(wxWindow* target)
    : wxFrame(target ? wxGetTopLevelParent(target) : nullptr, wxID_ANY, "Widget Inspection", wxDefaultPosition,
              wxSize(700, 600)),
      target_(target) {
  auto* panel = new wxPanel(this);
  tree_ = new wxTreeCtrl(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                         wxTR_DEFAULT_STYLE | wxTR_HIDE_ROOT | wxTR_SINGLE);
  auto* again = new wxButton(panel, wxID_REFRESH, "Refresh");
  again->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { refresh(); });
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(tree_, 1, wxEXPAND | wxALL, 5);
  sizer->Add(again, 0, wxALIGN_RIGHT | wxALL, 5);
  panel->SetSizer(sizer);
  refresh();
}

void WindowTreeView::refresh() {
  tree_->DeleteAllItems();
  wxTreeItemId root = tree_->AddRoot("windows");
  wxWindow* target = target_.get();
  if (!target) return;
  wxWindow* top = wxGetTopLevelParent(target);
  if (!top) top = target;
  wxTreeItemId target_item;
  add_children(tree_, tree_->AppendItem(root, describe(top)), top, target, target_item);
  if (target_item.IsOk()) {
    tree_->EnsureVisible(target_item);
    tree_->SelectItem(target_item);
  }
}

WindowTreeView* open_window_tree_view(wxWindow* target) {
  auto* view = new WindowTreeView(target);
  view->Show();
  return view;
}

}  // namespace ombrix
