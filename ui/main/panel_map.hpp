#pragma once
// Which content panel each menu item opens. The main pane builds a panel the
// first time its item is chosen, from the entry here, and keeps it.
//
// A new panel joins the map with one line in default_panel_mapping()
// (panel_map.cpp):
//
//   add<FixtureListPane>(map, ids.ID_APP_FIXLIST, "FixtureListPane");

#include <wx/window.h>

#include <functional>
#include <map>
#include <string>

namespace ombrix {

class OmbrixPanel;

struct PanelMapping {
  std::string class_name;
  // Builds the panel with the main pane as its parent.
  std::function<OmbrixPanel*(wxWindow* parent)> create;
};

using PanelMap = std::map<int, PanelMapping>;

template <class Panel>
PanelMapping panel_mapping(std::string class_name) {
  return {std::move(class_name), [](wxWindow* parent) -> OmbrixPanel* { return new Panel(parent); }};
}

template <class Panel>
void add(PanelMap& map, int id, std::string class_name) {
  map[id] = panel_mapping<Panel>(std::move(class_name));
}

// Every content panel the program has, by menu item id.
PanelMap default_panel_mapping();

}  // namespace ombrix
