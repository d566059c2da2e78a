// A stand-in for NI's DAQmx C library with the functions the program's
// run-time loader resolves, so that the loader and its calls run end to end
// where NI-DAQmx is not installed. It keeps a chassis of three modules,
// writes down every call with its arguments, answers sample i of input c as
// 1.5 * (c + 1) +- 0.0001, keeps the digital lines written, and fails the
// next call of a function on request with an error code and text.

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Per-task state, keyed by handle in g_tasks. channels is the count the read functions see: every
// analog input of an expanded range counts, while digital lines count one each or one per create
// call depending on grouping. lines holds every digital line name in order, so buffer index i of a
// read or write is lines[i]. finite is the sample count of the last timing call, used when a read
// asks for -1 samples.
struct FakeTask {
  int channels = 0;
  std::vector<std::string> lines;
  std::uint64_t finite = 0;
};

// Every call is written here, one per line, and returned by fake_daqmx_log until fake_daqmx_reset
// clears it.
std::string g_log;
// Text of the most recent error. Successful calls leave it alone, so DAQmxGetExtendedErrorInfo
// still returns the last failure's text after later calls succeed.
std::string g_last_error;
// Set by fake_daqmx_fail_next and cleared when consumed, so a request fails one call only; a newer
// request replaces a pending one.
std::string g_fail_function;
std::int32_t g_fail_code = 0;
// Digital line state by full name, kept across tasks and resets. A line never written reads false,
// because operator[] inserts it as false.
std::map<std::string, bool> g_lines;
// Handles are this counter times 16, so the first is 16, none is null and none is reused while the
// process runs.
int g_next_task = 1;
// Tasks from DAQmxCreateTask until DAQmxClearTask erases them; fake_daqmx_open_tasks reports its
// size.
std::map<void*, FakeTask> g_tasks;

// Device name to its product type and comma-separated analog input list. Being a std::map,
// DAQmxGetSysDevNames lists these in key order.
const std::map<std::string, std::pair<std::string, std::string>> kDevices{
    {"cDAQ1", {"cDAQ-9174", ""}},
    {"cDAQ1Mod1",
     {"NI 9221",
      "cDAQ1Mod1/ai0, cDAQ1Mod1/ai1, cDAQ1Mod1/ai2, cDAQ1Mod1/ai3, cDAQ1Mod1/ai4, cDAQ1Mod1/ai5, cDAQ1Mod1/ai6, "
      "cDAQ1Mod1/ai7"}},
    {"cDAQ1Mod2", {"NI 9227", "cDAQ1Mod2/ai0, cDAQ1Mod2/ai1, cDAQ1Mod2/ai2, cDAQ1Mod2/ai3"}},
    {"cDAQ1Mod3", {"NI 9403", ""}},
};

void note(const std::string& line) { g_log += line + "\n"; }

// Records the text and passes the code through, so `return error(...)` sets both in one step.
std::int32_t error(std::int32_t code, const std::string& text) {
  g_last_error = text;
  return code;
}

// The failure asked for, once.
bool failing(const char* function, std::int32_t& code) {
  // Only functions that call this honour a request: the major version, CreateTask, ReadAnalogF64
  // and WriteDigitalLines. Naming any other function leaves the request pending. The request is
  // cleared before returning, and the call fails with the given code and the text "Requested
  // failure of <function>".
  if (g_fail_function != function) return false;
  g_fail_function.clear();
  code = error(g_fail_code, std::string("Requested failure of ") + function);
  return true;
}

// Two-step string query: a null buffer or size 0 returns the length needed including the
// terminator (8 for "NI 9403"). A smaller buffer gives an error. Otherwise the text and its
// terminator are copied and 0 is returned.
std::int32_t give_text(const std::string& text, char* buf, std::uint32_t size) {
  const auto needed = static_cast<std::int32_t>(text.size() + 1);
  if (!buf || size == 0) return needed;
  if (size < text.size() + 1) return error(-200228, "Buffer is too small to fit the string.");
  std::memcpy(buf, text.c_str(), text.size() + 1);
  return 0;
}

// "dev/port0/line5:8" -> the four line names; "dev/ai0:3" -> four inputs.
std::vector<std::string> expand(const std::string& name) {
  // The last colon marks a range. The digits just before it are the first number and everything
  // after it the last. For "dev/ai0:3" d backs over "0", giving prefix "dev/ai" with from 0 and to
  // 3.
  const auto colon = name.rfind(':');
  if (colon == std::string::npos) return {name};
  size_t d = colon;
  while (d > 0 && name[d - 1] >= '0' && name[d - 1] <= '9') --d;
  const int from = std::stoi(name.substr(d, colon - d));
  const int to = std::stoi(name.substr(colon + 1));
  std::vector<std::string> out;
  // Steps toward to in either direction and stops after emitting it, so "ai3:1" gives ai3, ai2,
  // ai1 and "ai2:2" gives just ai2.
  for (int i = from;; i += to >= from ? 1 : -1) {
    out.push_back(name.substr(0, d) + std::to_string(i));
    if (i == to) break;
  }
  return out;
}

// Returns null for a handle not in g_tasks. std::map nodes do not move, so the pointer stays valid
// until that task is erased.
FakeTask* task_of(void* h) {
  const auto it = g_tasks.find(h);
  return it == g_tasks.end() ? nullptr : &it->second;
}

// std::to_string always prints six decimals. Trailing zeros are stripped, then the dot, and the
// loop stops there: 0.500000 becomes "0.5" and 10.000000 becomes "10", not "1".
std::string num(double v) {
  std::string s = std::to_string(v);
  while (s.find('.') != std::string::npos && (s.back() == '0' || s.back() == '.')) {
    const bool dot = s.back() == '.';
    s.pop_back();
    if (dot) break;
  }
  return s;
}

}  // namespace

// C linkage and default visibility export each function under its plain name, so the run-time
// loader can resolve it by symbol.
#define FAKE_API extern "C" __attribute__((visibility("default")))

// ---- for the tests ----
FAKE_API const char* fake_daqmx_log() { return g_log.c_str(); }
// Forgets the calls written down (the lines keep their state).
FAKE_API void fake_daqmx_reset() {
  // Registered tasks, the handle counter and the last error text also survive a reset.
  g_log.clear();
  g_fail_function.clear();
}
FAKE_API void fake_daqmx_fail_next(const char* function, std::int32_t code) {
  g_fail_function = function;
  g_fail_code = code;
}
// Counts tasks created and not yet cleared, so a test can see a task left open.
FAKE_API int fake_daqmx_open_tasks() { return static_cast<int>(g_tasks.size()); }

// ---- the library's functions ----
FAKE_API std::int32_t DAQmxGetSysNIDAQMajorVersion(std::uint32_t* v) {
  // Only the major version honours fake_daqmx_fail_next. The version numbers are fixed.
  std::int32_t code;
  if (failing("DAQmxGetSysNIDAQMajorVersion", code)) return code;
  *v = 21;
  return 0;
}
FAKE_API std::int32_t DAQmxGetSysNIDAQMinorVersion(std::uint32_t* v) {
  *v = 8;
  return 0;
}
FAKE_API std::int32_t DAQmxGetSysNIDAQUpdateVersion(std::uint32_t* v) {
  *v = 1;
  return 0;
}
FAKE_API std::int32_t DAQmxGetSysDevNames(char* buf, std::uint32_t size) {
  // Joins the device names with ", ", the separator a parser of this list has to split on.
  std::string names;
  for (const auto& [name, _] : kDevices) names += (names.empty() ? "" : ", ") + name;
  return give_text(names, buf, size);
}
// The const char* is converted to std::string for the lookup. An unknown name gets error -200220
// with its text.
FAKE_API std::int32_t DAQmxGetDevProductType(const char* dev, char* buf, std::uint32_t size) {
  const auto it = kDevices.find(dev);
  if (it == kDevices.end()) return error(-200220, "Device identifier is invalid.");
  return give_text(it->second.first, buf, size);
}
// A device with no analog inputs gives the empty string, for which the size query returns 1.
FAKE_API std::int32_t DAQmxGetDevAIPhysicalChans(const char* dev, char* buf, std::uint32_t size) {
  const auto it = kDevices.find(dev);
  if (it == kDevices.end()) return error(-200220, "Device identifier is invalid.");
  return give_text(it->second.second, buf, size);
}
// Every known device answers with an empty list.
FAKE_API std::int32_t DAQmxGetDevAOPhysicalChans(const char* dev, char* buf, std::uint32_t size) {
  if (!kDevices.count(dev)) return error(-200220, "Device identifier is invalid.");
  return give_text("", buf, size);
}
FAKE_API std::int32_t DAQmxCreateTask(const char* name, void** handle) {
  std::int32_t code;
  if (failing("DAQmxCreateTask", code)) return code;
  *handle = reinterpret_cast<void*>(static_cast<std::uintptr_t>(g_next_task++ * 16));
  g_tasks[*handle] = FakeTask{};
  note(std::string("CreateTask '") + name + "'");
  return 0;
}
FAKE_API std::int32_t DAQmxStartTask(void* h) {
  // Logs before checking the handle, so a call with an unknown handle still shows in the log.
  // StopTask and ClearTask do the same.
  note("StartTask");
  return task_of(h) ? 0 : error(-200088, "Task specified is invalid or does not exist.");
}
FAKE_API std::int32_t DAQmxStopTask(void* h) {
  note("StopTask");
  return task_of(h) ? 0 : error(-200088, "Task specified is invalid or does not exist.");
}
FAKE_API std::int32_t DAQmxClearTask(void* h) {
  note("ClearTask");
  // erase returns 0 for a handle not held, so clearing a task twice fails the second time.
  return g_tasks.erase(h) ? 0 : error(-200088, "Task specified is invalid or does not exist.");
}
FAKE_API std::int32_t DAQmxGetTaskNumChans(void* h, std::uint32_t* n) {
  FakeTask* t = task_of(h);
  if (!t) return error(-200088, "Task specified is invalid or does not exist.");
  *n = static_cast<std::uint32_t>(t->channels);
  return 0;
}
FAKE_API std::int32_t DAQmxCreateAIVoltageChan(void* h, const char* phys, const char*, std::int32_t cfg, double lo,
                                               double hi, std::int32_t units, const char*) {
  FakeTask* t = task_of(h);
  if (!t) return error(-200088, "Task specified is invalid or does not exist.");
  note("CreateAIVoltageChan " + std::string(phys) + " " + std::to_string(cfg) + " " + num(lo) + " " + num(hi) + " " +
       std::to_string(units));
  // A range adds one channel per input, so "cDAQ1Mod1/ai0:1" adds 2.
  t->channels += static_cast<int>(expand(phys).size());
  return 0;
}
FAKE_API std::int32_t DAQmxCreateAICurrentChan(void* h, const char* phys, const char*, std::int32_t cfg, double lo,
                                               double hi, std::int32_t units, std::int32_t shunt, double, const char*) {
  FakeTask* t = task_of(h);
  if (!t) return error(-200088, "Task specified is invalid or does not exist.");
  note("CreateAICurrentChan " + std::string(phys) + " " + std::to_string(cfg) + " " + num(lo) + " " + num(hi) + " " +
       std::to_string(units) + " " + std::to_string(shunt));
  t->channels += static_cast<int>(expand(phys).size());
  return 0;
}
FAKE_API std::int32_t DAQmxCfgSampClkTiming(void* h, const char* source, double rate, std::int32_t edge,
                                            std::int32_t mode, std::uint64_t samples) {
  FakeTask* t = task_of(h);
  if (!t) return error(-200088, "Task specified is invalid or does not exist.");
  note("CfgSampClkTiming '" + std::string(source) + "' " + num(rate) + " " + std::to_string(edge) + " " +
       std::to_string(mode) + " " + std::to_string(samples));
  // The count is kept whatever the mode, and a later read of -1 samples uses it.
  t->finite = samples;
  return 0;
}
// Only logs; the timing type has no effect on reads.
FAKE_API std::int32_t DAQmxSetSampTimingType(void* h, std::int32_t type) {
  note("SetSampTimingType " + std::to_string(type));
  return task_of(h) ? 0 : error(-200088, "Task specified is invalid or does not exist.");
}
FAKE_API std::int32_t DAQmxReadAnalogF64(void* h, std::int32_t n, double timeout, std::uint32_t fill, double* buf,
                                         std::uint32_t size, std::int32_t* read, std::uint32_t*) {
  std::int32_t code;
  if (failing("DAQmxReadAnalogF64", code)) return code;
  FakeTask* t = task_of(h);
  if (!t) return error(-200088, "Task specified is invalid or does not exist.");
  note("ReadAnalogF64 " + std::to_string(n) + " " + num(timeout) + " " + std::to_string(fill) + " " +
       std::to_string(size));
  // -1 means all samples: the finite count from the timing call, or 1 if none was set.
  const std::int32_t per = n == -1 ? static_cast<std::int32_t>(t->finite ? t->finite : 1) : n;
  // The product is taken in 64 bits so that a large sample count cannot wrap below the buffer
  // size.
  if (static_cast<std::uint64_t>(per) * static_cast<std::uint64_t>(t->channels) > size) {
    return error(-200229, "Buffer is too small to fit read data.");
  }
  // Samples are grouped by channel, per values each. Channel c alternates between 1.5*(c+1)+0.0001
  // and -0.0001, starting with +. Two channels and 4 samples give 1.5001, 1.4999, 1.5001, 1.4999,
  // 3.0001, 2.9999, 3.0001, 2.9999, so an even-length mean is exact.
  for (int c = 0; c < t->channels; ++c) {
    for (int k = 0; k < per; ++k) buf[c * per + k] = 1.5 * (c + 1) + (k % 2 ? -0.0001 : 0.0001);
  }
  *read = per;
  return 0;
}
FAKE_API std::int32_t DAQmxCreateDIChan(void* h, const char* lines, const char*, std::int32_t grouping) {
  FakeTask* t = task_of(h);
  if (!t) return error(-200088, "Task specified is invalid or does not exist.");
  note("CreateDIChan " + std::string(lines) + " " + std::to_string(grouping));
  for (const auto& l : expand(lines)) t->lines.push_back(l);
  // Grouping 0 counts each line as a channel; any other value counts the whole list as one.
  t->channels += grouping == 0 ? static_cast<int>(expand(lines).size()) : 1;
  return 0;
}
FAKE_API std::int32_t DAQmxCreateDOChan(void* h, const char* lines, const char*, std::int32_t grouping) {
  FakeTask* t = task_of(h);
  if (!t) return error(-200088, "Task specified is invalid or does not exist.");
  note("CreateDOChan " + std::string(lines) + " " + std::to_string(grouping));
  for (const auto& l : expand(lines)) t->lines.push_back(l);
  t->channels += grouping == 0 ? static_cast<int>(expand(lines).size()) : 1;
  return 0;
}
FAKE_API std::int32_t DAQmxReadDigitalLines(void* h, std::int32_t n, double, std::uint32_t fill, std::uint8_t* buf,
                                            std::uint32_t size, std::int32_t* read, std::int32_t* bytes_per_sample,
                                            std::uint32_t*) {
  FakeTask* t = task_of(h);
  if (!t) return error(-200088, "Task specified is invalid or does not exist.");
  note("ReadDigitalLines " + std::to_string(n) + " " + std::to_string(fill) + " " + std::to_string(size));
  // Returns one byte per line for a single sample. The buffer size is compared with the line
  // count.
  if (t->lines.size() > size) return error(-200229, "Buffer is too small to fit read data.");
  for (size_t i = 0; i < t->lines.size(); ++i) buf[i] = g_lines[t->lines[i]] ? 1 : 0;
  *read = 1;
  *bytes_per_sample = static_cast<std::int32_t>(t->lines.size()) / (t->channels ? t->channels : 1);
  return 0;
}
FAKE_API std::int32_t DAQmxWriteDigitalLines(void* h, std::int32_t n, std::uint32_t auto_start, double,
                                             std::uint32_t layout, const std::uint8_t* data, std::int32_t* written,
                                             std::uint32_t*) {
  std::int32_t code;
  // A requested failure is returned before the handle is checked and before any line changes.
  if (failing("DAQmxWriteDigitalLines", code)) return code;
  FakeTask* t = task_of(h);
  if (!t) return error(-200088, "Task specified is invalid or does not exist.");
  std::string bits;
  // One byte of data is read per task line, and its state is stored and logged as a 0/1 string
  // such as "0011". The reported written count is n as passed.
  for (size_t i = 0; i < t->lines.size(); ++i) {
    g_lines[t->lines[i]] = data[i] != 0;
    bits += data[i] ? '1' : '0';
  }
  note("WriteDigitalLines " + std::to_string(n) + " " + std::to_string(auto_start) + " " + std::to_string(layout) +
       " " + bits);
  *written = n;
  return 0;
}
FAKE_API std::int32_t DAQmxGetExtendedErrorInfo(char* buf, std::uint32_t size) {
  // Same two-step query as the other text functions.
  return give_text(g_last_error, buf, size);
}
