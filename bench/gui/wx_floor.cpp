// The toolkit's own floor for the start-up benchmark: the smallest window
// that has what every edition's main window has (a menu bar, a text control
// and a status bar) and nothing of this program. Measured in the same run as
// the editions, so the difference is the program's own cost. It also draws a
// check box and a radio button: the first check or radio mark GTK draws
// loads its theme's image code (librsvg, libxml2, several MiB), which every
// edition pays on its first panel, and that is the toolkit's cost, not ours.

#include <wx/wx.h>

class FloorApp : public wxApp {
 public:
  bool OnInit() override {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "OmbrixTool toolkit floor");
    auto* bar = new wxMenuBar;
    auto* file = new wxMenu;
    file->Append(wxID_EXIT, "E&xit");
    bar->Append(file, "&File");
    frame->SetMenuBar(bar);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxTextCtrl(frame, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE | wxTE_READONLY),
               1, wxEXPAND);
    auto* marks = new wxBoxSizer(wxHORIZONTAL);
    auto* check = new wxCheckBox(frame, wxID_ANY, "Check");
    check->SetValue(true);
    marks->Add(check);
    marks->Add(new wxRadioButton(frame, wxID_ANY, "Radio", wxDefaultPosition, wxDefaultSize, wxRB_GROUP));
    sizer->Add(marks);
    frame->SetSizer(sizer);
    frame->CreateStatusBar();
    frame->Bind(wxEVT_MENU, [frame](wxCommandEvent&) { frame->Close(); }, wxID_EXIT);
    frame->Maximize();
    frame->Show();
    return true;
  }
};

wxIMPLEMENT_APP(FloorApp);
