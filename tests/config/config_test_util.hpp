#pragma once
// Shared pieces of the configuration tests: temporary folders, a dialog
// presenter that records boxes, and file helpers.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "OmbrixLib/dlg.hpp"
#include "header.hpp"

namespace ombrix::test {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ombrix_cfg_XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline void write_text(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct ShownBox {
  std::string title, msg;
  DlgIcon icon;
};

class RecordingPresenter final : public DlgPresenter {
 public:
  void show_message(void*, std::string_view title, std::string_view msg, DlgIcon icon) override {
    boxes.push_back({std::string(title), std::string(msg), icon});
  }
  bool ask_yes_no(void*, std::string_view, std::string_view, bool default_yes) override { return default_yes; }
  int show_busy(std::string_view) override { return 1; }
  void hide_busy(int) override {}
  std::vector<ShownBox> boxes;
};

// Installs a recording presenter for the life of the scope.
class ScopedPresenter {
 public:
  ScopedPresenter() : p_(std::make_shared<RecordingPresenter>()) { set_dlg_presenter(p_); }
  ~ScopedPresenter() { set_dlg_presenter(nullptr); }
  RecordingPresenter& operator*() { return *p_; }
  RecordingPresenter* operator->() { return p_.get(); }

 private:
  std::shared_ptr<RecordingPresenter> p_;
};

// Sets the edition for the life of the scope.
class ScopedBuild {
 public:
  explicit ScopedBuild(BuildType b) : prev_(AppConfig::get_build()) { AppConfig::set_build(b); }
  ~ScopedBuild() { AppConfig::set_build(prev_); }

 private:
  BuildType prev_;
};

}  // namespace ombrix::test
