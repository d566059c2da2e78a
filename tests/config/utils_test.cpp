#include <gtest/gtest.h>

#include <optional>

#include "OmbrixLib/clock.hpp"
#include "OmbrixLib/file_formats/intel_hex.hpp"
#include "OmbrixLib/logging_config.hpp"
#include "OmbrixLib/utils.hpp"
#include "OmbrixLib/validation.hpp"
#include "platform/app_data.hpp"
#include "config_test_util.hpp"

using namespace ombrix;
using namespace ombrix::test;
namespace fs = std::filesystem;

// Each check's fixed text, with the range suffix only for two bounds and the
// label suffix only with a label; valid input shows nothing.
TEST(Validate, MessagesTable) {
  ScopedPresenter presenter;
  Dlg dlg;
  Validate v(&dlg);
  struct Case {
    std::function<bool()> check;
    const char* message;  // nullptr: valid
  } cases[] = {
      {[&] { return v.strIntValue("600", 1, 512, "DMX Address"); },
       "Enter integer value between and including 1 to 512 for DMX Address"},
      {[&] { return v.strIntValue(" -12 ", -20, 0); }, nullptr},
      {[&] { return v.strIntValue("+7"); }, nullptr},
      {[&] { return v.strIntValue("7.0", std::nullopt, std::nullopt, "Level"); }, "Enter integer value for Level"},
      {[&] { return v.strIntValue("", 1); }, "Enter integer value"},
      {[&] { return v.strIntValue("12a", 1, 5, "", "Bad level"); }, "Bad level between and including 1 to 5"},
      {[&] { return v.strFloatValue("2.5", 0.5, 3.0); }, nullptr},
      {[&] { return v.strFloatValue("nan"); }, "Enter float value"},
      {[&] { return v.strFloatValue("3.5", 0.5, 3.0, "Delay"); }, "Enter float value between and including 0.5 to 3 for Delay"},
      {[&] { return v.valueRange(5, 1, 4); }, "Enter numeric value between and including 1 to 4"},
      {[&] { return v.valueRange(0, 1); }, "Enter numeric value"},
      {[&] { return v.valueRange(4, 1, 4); }, nullptr},
      {[&] { return v.nonEmptyStr("", "Label"); }, "Enter non empty string for Label"},
      {[&] { return v.nonEmptyStr(" "); }, nullptr},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    presenter->boxes.clear();
    bool ok = cases[i].check();
    EXPECT_EQ(ok, cases[i].message == nullptr) << "case " << i;
    if (cases[i].message) {
      ASSERT_EQ(presenter->boxes.size(), 1u) << "case " << i;
      EXPECT_EQ(presenter->boxes[0].title, "Error");
      EXPECT_EQ(presenter->boxes[0].msg, cases[i].message);
    } else {
      EXPECT_TRUE(presenter->boxes.empty()) << "case " << i;
    }
  }
  // show_dlg false and a missing dialog both stay silent.
  presenter->boxes.clear();
  EXPECT_FALSE(v.strIntValue("x", 1, 2, "L", "", false));
  EXPECT_FALSE(Validate(nullptr).strIntValue("x"));
  EXPECT_TRUE(presenter->boxes.empty());
}

// The delay logs one line per whole second, then the fraction, and takes
// that long on the process clock; zero is refused.
TEST(UtilsDelay, LogsSecondsAndFraction) {
  VirtualClock vc;
  ScopedClock sc(vc);
  log::ScopedCapture cap;
  auto t0 = process_clock().now();
  EXPECT_TRUE(Utils::delay(2.5));
  EXPECT_EQ(process_clock().now() - t0, seconds(2.5));
  EXPECT_EQ(cap.messages(), (std::vector<std::string>{"Waiting for 2.5 seconds", ".... 1 second", ".... 2 second",
                                                      ".... 0.5 second"}));
  cap.sink().clear();
  t0 = process_clock().now();
  EXPECT_TRUE(Utils::delay(0.25));
  EXPECT_EQ(process_clock().now() - t0, seconds(0.25));
  EXPECT_EQ(cap.messages(), std::vector<std::string>{"Waiting for 0.25 seconds"});
  cap.sink().clear();
  EXPECT_TRUE(Utils::delay(2));
  EXPECT_EQ(cap.messages(), (std::vector<std::string>{"Waiting for 2 seconds", ".... 1 second", ".... 2 second"}));
  cap.sink().clear();
  t0 = process_clock().now();
  EXPECT_FALSE(Utils::delay(0));
  EXPECT_EQ(process_clock().now(), t0);
  EXPECT_EQ(cap.messages(), std::vector<std::string>{"Time to wait is not valid: 0"});
}

// Zero, false, null and empty values give the empty text; others their text.
TEST(GetTxt, Values) {
  EXPECT_EQ(GetTxt(0), "");
  EXPECT_EQ(GetTxt(0.0), "");
  EXPECT_EQ(GetTxt(false), "");
  EXPECT_EQ(GetTxt(nullptr), "");
  EXPECT_EQ(GetTxt(""), "");
  EXPECT_EQ(GetTxt(Json::array()), "");
  EXPECT_EQ(GetTxt(12), "12");
  EXPECT_EQ(GetTxt(-1.5), "-1.5");
  EXPECT_EQ(GetTxt("abc"), "abc");
  EXPECT_EQ(GetTxt(true), "true");
}

// Commands run without a shell: shell syntax in an argument stays text.
TEST(RunCommand, ArgumentsAreNotInterpreted) {
  TempDir dir;
  fs::path marker = dir / "marker";
  std::string out = run_command({"echo", "a; touch " + marker.string() + " $(id) `id` | cat"});
  EXPECT_EQ(out, "a; touch " + marker.string() + " $(id) `id` | cat\n");
  EXPECT_FALSE(fs::exists(marker));
  // Output and errors can go to a log file, as a redirection would send them.
  fs::path log = dir / "out.log";
  out = run_command({"sh", "-c", "echo out; echo err >&2", "ignored"}, CommandOptions{log, {}});
  EXPECT_NE(read_text(log).find("out"), std::string::npos);
  EXPECT_NE(read_text(log).find("err"), std::string::npos);
  // A program that does not exist gives empty output.
  log::ScopedCapture cap;
  EXPECT_EQ(run_command({(dir / "no-such-program").string()}), "");
  EXPECT_TRUE(cap.contains("Cannot run"));
}

// Firmware images: .bin byte for byte, .hex as one image with 0xFF gaps,
// other names and missing files give nothing and log why.
TEST(ReadBinaryFile, Cases) {
  TempDir dir;
  std::string bin("\x00\x01\xFF\x7F", 4);
  write_text(dir / "fw.BIN", bin);
  auto b = IOUtils::read_binary_file(dir / "fw.BIN");
  ASSERT_TRUE(b);
  EXPECT_EQ(std::string(b->begin(), b->end()), bin);

  // Data at 0x0000-0x00FF and 0x0200-0x02FF: 0x300 bytes, the middle filled.
  std::vector<std::uint8_t> lo(0x100), hi(0x100);
  for (int i = 0; i < 0x100; ++i) lo[i] = static_cast<std::uint8_t>(i), hi[i] = static_cast<std::uint8_t>(0x80 ^ i);
  std::string hex = intel_hex::write(0, lo);
  hex.erase(hex.rfind(":00000001FF"));
  hex += intel_hex::write(0x200, hi);
  write_text(dir / "fw.Hex", hex);
  auto h = IOUtils::read_binary_file(dir / "fw.Hex");
  ASSERT_TRUE(h);
  ASSERT_EQ(h->size(), 0x300u);
  EXPECT_TRUE(std::equal(lo.begin(), lo.end(), h->begin()));
  EXPECT_TRUE(std::all_of(h->begin() + 0x100, h->begin() + 0x200, [](auto x) { return x == 0xFF; }));
  EXPECT_TRUE(std::equal(hi.begin(), hi.end(), h->begin() + 0x200));

  log::ScopedCapture cap;
  EXPECT_FALSE(IOUtils::read_binary_file(dir / "fw.txt"));
  EXPECT_TRUE(cap.contains("Error: Invalid file extension. Supported extensions are .bin and .hex."));
  EXPECT_FALSE(IOUtils::read_binary_file(dir / "missing.bin"));
  EXPECT_TRUE(cap.contains("Error: File '" + (dir / "missing.bin").string() + "' not found."));
  write_text(dir / "bad.hex", ":0400000001020304F1\n");  // wrong checksum
  EXPECT_FALSE(IOUtils::read_binary_file(dir / "bad.hex"));
  EXPECT_TRUE(cap.contains("Error: line 1: checksum error"));
}

// ReadJson's failures carry their fixed texts; writing sorts members unless
// told not to.
TEST(ReadJson, ErrorsAndSorting) {
  TempDir dir;
  auto message = [](const fs::path& p) {
    try {
      ReadJson(p).read_json_file();
    } catch (const JsonFileError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message(dir / "none.json"), "No file found in the provided path '" + (dir / "none.json").string() + "'");
  write_text(dir / "bad.json", "{\"a\": ");
  EXPECT_EQ(message(dir / "bad.json").rfind("Json parsing failed '" + (dir / "bad.json").string() + "': ", 0), 0u);

  Json content = Json::parse(R"({"b": 1, "a": {"d": 2, "c": "\u00e9"}})");
  ReadJson(dir / "s.json").update(content);
  EXPECT_EQ(read_text(dir / "s.json"),
            "{\n    \"a\": {\n        \"c\": \"\xC3\xA9\",\n        \"d\": 2\n    },\n    \"b\": 1\n}");
  ReadJson(dir / "u.json").update(content, false);
  EXPECT_EQ(ReadJson(dir / "u.json").read_json_file().begin().key(), "b");
  EXPECT_EQ(ReadJson::convert_json(Json::parse(R"({"z": 0, "y": 1})")), "{\n    \"y\": 1,\n    \"z\": 0\n}");
}

// The per-user file layer writes stored order with non-ASCII escaped and
// reports missing or malformed files.
TEST(IOUtils, AppDataFiles) {
  TempDir dir;
  log::ScopedCapture cap;
  EXPECT_FALSE(IOUtils::read_json_from_appdata("configs.json", "OmbrixTool", dir.path()));
  EXPECT_TRUE(fs::is_directory(dir / "OmbrixTool"));
  EXPECT_TRUE(cap.contains("File not found: " + (dir / "OmbrixTool" / "configs.json").string()));
  IOUtils::write_json_to_appdata("configs.json", Json::parse(R"({"z": "\u00e9", "a": 1})"), "OmbrixTool", dir.path());
  EXPECT_EQ(read_text(dir / "OmbrixTool" / "configs.json"), "{\n    \"z\": \"\\u00e9\",\n    \"a\": 1\n}");
  auto back = IOUtils::read_json_from_appdata("configs.json", "OmbrixTool", dir.path());
  ASSERT_TRUE(back);
  EXPECT_EQ((*back)["z"], "\xC3\xA9");
  write_text(dir / "OmbrixTool" / "configs.json", "{");
  EXPECT_FALSE(IOUtils::read_json_from_appdata("configs.json", "OmbrixTool", dir.path()));
  EXPECT_TRUE(cap.contains("Might be incorrect format."));
  EXPECT_FALSE(IOUtils::check_file_exists(dir / "nothing"));
  // A failed write leaves no stray temporary file and the old file intact.
  EXPECT_THROW(IOUtils::write_file_atomically(dir / "no-folder" / "x.json", "{}"), std::runtime_error);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// Without APPDATA the per-user folder is the platform's configuration
// folder; with none of APPDATA, XDG_CONFIG_HOME and HOME there is none at all
// (never a folder shared with other users), and asking for it fails.
TEST(IOUtils, AppDataFolderFallsBackToXdg) {
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  } saved[] = {{"APPDATA", {}}, {"XDG_CONFIG_HOME", {}}, {"HOME", {}}};
  for (auto& v : saved)
    if (const char* e = std::getenv(v.name)) v.value = e;

  unsetenv("APPDATA");
  setenv("XDG_CONFIG_HOME", "/tmp/xdg-test", 1);
  EXPECT_EQ(IOUtils::get_appdata_path(), fs::path("/tmp/xdg-test"));
  setenv("APPDATA", "/tmp/appdata-test", 1);
  EXPECT_EQ(IOUtils::get_appdata_path(), fs::path("/tmp/appdata-test"));
  unsetenv("APPDATA");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", "/tmp/home-test", 1);
  EXPECT_EQ(IOUtils::get_appdata_path(), fs::path("/tmp/home-test/.config"));
  unsetenv("HOME");
  EXPECT_TRUE(platform::user_app_data_folder().empty());
  try {
    IOUtils::get_appdata_path();
    ADD_FAILURE() << "a per-user folder without any of the variables";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "APPDATA environment variable not found");
  }

  for (auto& v : saved) {
    if (v.value) setenv(v.name, v.value->c_str(), 1);
    else unsetenv(v.name);
  }
}
