// The shipped udev rule: every line parses under udev's rule grammar, match
// and assignment keys use their own operators, and the rule grants access to
// exactly the ports the interface finder looks for.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "OmbrixLib/network_interfaces/nwk_interface_finder.hpp"

using namespace ombrix;

namespace {

const std::string kRuleFile = std::string(OMBRIX_TEST_DATA) + "/../../packaging/linux/60-ombrixtool.rules";

struct Key {
  std::string name;  // "ATTRS"
  std::string attr;  // "idVendor", empty without braces
  std::string op;    // "==", "!=", "=", "+=", "-=", ":="
  std::string value;
};

struct Rule {
  int line = 0;
  std::vector<Key> keys;

  const Key* find(const std::string& name, const std::string& attr = {}) const {
    for (const auto& k : keys)
      if (k.name == name && k.attr == attr) return &k;
    return nullptr;
  }
  std::string value(const std::string& name, const std::string& attr = {}) const {
    const Key* k = find(name, attr);
    return k ? k->value : std::string();
  }
};

// udev's rule syntax: comma-separated KEY[{attr}] OP "value" pairs, one rule a line.
std::vector<Rule> parse_rules(const std::string& path, std::vector<std::string>& errors) {
  static const std::regex pair(R"re(^\s*([A-Z_]+)(\{([^}]+)\})?\s*(==|!=|\+=|-=|:=|=)\s*"([^"]*)"\s*(,|$))re");
  std::ifstream in(path);
  std::vector<Rule> rules;
  std::string text;
  int line = 0;
  while (std::getline(in, text)) {
    ++line;
    auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos || text[first] == '#') continue;
    Rule r{line, {}};
    std::string rest = text.substr(first);
    std::smatch m;
    while (!rest.empty() && std::regex_search(rest, m, pair)) {
      r.keys.push_back({m[1], m[3], m[4], m[5]});
      rest = m.suffix();
    }
    if (!rest.empty() || r.keys.empty()) errors.push_back("line " + std::to_string(line) + ": cannot parse '" + text + "'");
    rules.push_back(std::move(r));
  }
  return rules;
}

const std::set<std::string> kMatchOnly = {"ACTION", "DEVPATH", "KERNEL", "KERNELS", "SUBSYSTEM", "SUBSYSTEMS",
                                          "DRIVER", "DRIVERS", "ATTRS", "TAGS", "TEST", "PROGRAM", "RESULT"};
const std::set<std::string> kAssignOnly = {"MODE", "OWNER", "GROUP", "SYMLINK", "NAME", "RUN",
                                           "GOTO", "LABEL", "IMPORT", "OPTIONS"};
const std::set<std::string> kEither = {"ATTR", "ENV", "TAG", "SYSCTL", "CONST"};

bool is_match_op(const std::string& op) { return op == "==" || op == "!="; }

int hex_id(const std::string& text) { return static_cast<int>(std::stoul(text, nullptr, 16)); }

}  // namespace

TEST(UdevRule, EveryLineParsesAndEveryKeyUsesAnOperatorOfItsKind) {
  std::vector<std::string> errors;
  auto rules = parse_rules(kRuleFile, errors);
  ASSERT_FALSE(rules.empty()) << "no rules read from " << kRuleFile;
  std::set<std::string> labels, gotos;
  for (const auto& r : rules) {
    for (const auto& k : r.keys) {
      SCOPED_TRACE("line " + std::to_string(r.line) + " key " + k.name);
      bool known = kMatchOnly.count(k.name) || kAssignOnly.count(k.name) || kEither.count(k.name);
      EXPECT_TRUE(known) << "unknown key";
      if (kMatchOnly.count(k.name)) EXPECT_TRUE(is_match_op(k.op)) << k.op;
      if (kAssignOnly.count(k.name)) EXPECT_FALSE(is_match_op(k.op)) << k.op;
      bool needs_attr = k.name == "ATTR" || k.name == "ATTRS" || k.name == "ENV";
      EXPECT_EQ(needs_attr, !k.attr.empty());
      if (k.name == "LABEL") labels.insert(k.value);
      if (k.name == "GOTO") gotos.insert(k.value);
    }
  }
  EXPECT_TRUE(errors.empty()) << errors.front();
  for (const auto& g : gotos) EXPECT_TRUE(labels.count(g)) << "GOTO without LABEL: " << g;
}

TEST(UdevRule, SerialPortsOfTheFinderGetSeatAndDialoutAccessAndASymlinkPerSerialNumber) {
  std::vector<std::string> errors;
  auto rules = parse_rules(kRuleFile, errors);
  int access = 0, links = 0;
  for (const auto& r : rules) {
    if (r.value("SUBSYSTEM") != "tty") continue;
    SCOPED_TRACE("line " + std::to_string(r.line));
    // The IDs the rule names must be the ones the interface scan keeps.
    platform::SerialPortInfo port{"/dev/ttyUSB0", hex_id(r.value("ATTRS", "idVendor")),
                                  hex_id(r.value("ATTRS", "idProduct")), "A12BC3D4", "", ""};
    EXPECT_EQ(getFtdiPorts([&] { return std::vector{port}; }).size(), 1u);
    if (r.find("MODE")) {
      ++access;
      EXPECT_EQ(r.value("MODE"), "0660");
      EXPECT_EQ(r.value("GROUP"), "dialout");
      ASSERT_NE(r.find("TAG"), nullptr);
      EXPECT_EQ(r.find("TAG")->op, "+=");
      EXPECT_EQ(r.value("TAG"), "uaccess");
    }
    if (r.find("SYMLINK")) {
      ++links;
      EXPECT_EQ(r.find("SYMLINK")->op, "+=");
      EXPECT_EQ(r.value("SYMLINK"), "ombrix/by-serial/$attr{serial}");
      // Without a serial number the link would be a bare folder name.
      EXPECT_EQ(r.value("ATTRS", "serial"), "?*");
    }
  }
  EXPECT_EQ(access, 1);
  EXPECT_EQ(links, 1);
}

TEST(UdevRule, TheUsbDeviceItselfIsOpenToTheSeatAndPlugdev) {
  std::vector<std::string> errors;
  auto rules = parse_rules(kRuleFile, errors);
  int found = 0;
  for (const auto& r : rules) {
    if (r.value("SUBSYSTEM") != "usb") continue;
    ++found;
    EXPECT_EQ(r.value("ENV", "DEVTYPE"), "usb_device");
    EXPECT_EQ(hex_id(r.value("ATTR", "idVendor")), 0x0403);
    EXPECT_EQ(hex_id(r.value("ATTR", "idProduct")), 0x6001);
    EXPECT_EQ(r.value("GROUP"), "plugdev");
    EXPECT_EQ(r.value("TAG"), "uaccess");
  }
  EXPECT_EQ(found, 1);
}

TEST(UdevRule, SortsBeforeTheSeatRulesThatHandOutUaccess) {
  // 73-seat-late.rules turns the uaccess tag into an ACL; a later file is too late.
  auto name = kRuleFile.substr(kRuleFile.rfind('/') + 1);
  EXPECT_LT(std::stoi(name.substr(0, 2)), 73) << name;
}
