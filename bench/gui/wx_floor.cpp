// The toolkit's own floor for the start-up benchmark: the smallest window
// that has what every edition's main window has (a menu bar, a text control
// and a status bar) and nothing of this program. Measured in the same run as
// the editions, so the difference is the program's own cost.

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
    new wxTextCtrl(frame, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE | wxTE_READONLY);
    frame->CreateStatusBar();
    frame->Bind(wxEVT_MENU, [frame](wxCommandEvent&) { frame->Close(); }, wxID_EXIT);
    frame->Maximize();
    frame->Show();
    return true;
  }
};

wxIMPLEMENT_APP(FloorApp);
