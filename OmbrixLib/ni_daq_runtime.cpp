// NI's NI-DAQmx C library, loaded at run time so that the program starts
// and builds where the driver is not installed. The functions are looked up
// by name; their prototypes and constants are written here from NI's public
// C reference. A PC without the library (or with one lacking a function we
// use) gets a driver whose every call says so.

#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "OmbrixLib/ni_daq_driver.hpp"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace ombrix {

// Wraps detail (a load error or the name of a missing function) in the user-facing text;
// load_ni_daq_runtime hands the result to make_unavailable_daq_driver.
std::string no_ni_driver_message(const std::string& detail) {
  return fmt::format(
      "No NI-DAQmx driver found on this PC ({}). Please install NI-DAQmx from NI's download page "
      "(https://www.ni.com/en/support/downloads/drivers/download.ni-daq-mx.html) and start the program again.",
      detail);
}

namespace {

#if defined(_WIN32) && !defined(_WIN64)
// Only 32-bit Windows adds __stdcall to the function pointer types below, because a pointer whose
// calling convention differs from the exported function's misuses the stack on each call.
// Elsewhere the macro is empty.
#define OMBRIX_NI_API __stdcall
#else
#define OMBRIX_NI_API
#endif

// The C API's fixed-width types.
using NiInt32 = std::int32_t;
using NiUInt32 = std::uint32_t;
using NiBool32 = std::uint32_t;
using NiUInt64 = std::uint64_t;
using NiTaskHandle = void*;

// Values of the C API's named constants that we pass.
constexpr NiInt32 kNiCfgDefault = -1;       // terminal configuration of the channel's default
constexpr NiInt32 kNiShuntDefault = -1;     // the module's own shunt
constexpr NiInt32 kNiVolts = 10348;
constexpr NiInt32 kNiAmps = 10342;
constexpr NiInt32 kNiRising = 10280;
constexpr NiInt32 kNiFiniteSamps = 10178;
constexpr NiInt32 kNiOnDemand = 10390;
constexpr NiInt32 kNiChanPerLine = 0;
constexpr NiInt32 kNiChanForAllLines = 1;
// The buffers are laid out channel by channel, and read_analog's slicing depends on that layout.
constexpr NiBool32 kNiGroupByChannel = 0;
constexpr NiInt32 kNiAutoSamples = -1;
// Used as the timeout of every read and write call below.
constexpr double kNiTimeout = 10.0;

// Input ranges: the widest of the NI 9221 (+-60 V) and NI 9227 (5 A rms);
// the driver picks the module's range that holds them.
constexpr double kNiVoltageLimit = 60.0;
constexpr double kNiCurrentLimit = 5.0;

// Holds one pointer per library function, each null until resolve fills it. load_ni_daq_runtime
// builds a driver only when every pointer except GetSysNIDAQUpdateVersion is set, so the driver
// calls them without null checks. The driver keeps its own copy.
struct NiApi {
  NiInt32(OMBRIX_NI_API* GetSysNIDAQMajorVersion)(NiUInt32*) = nullptr;
  NiInt32(OMBRIX_NI_API* GetSysNIDAQMinorVersion)(NiUInt32*) = nullptr;
  NiInt32(OMBRIX_NI_API* GetSysNIDAQUpdateVersion)(NiUInt32*) = nullptr;  // optional: older drivers lack it
  NiInt32(OMBRIX_NI_API* GetSysDevNames)(char*, NiUInt32) = nullptr;
  NiInt32(OMBRIX_NI_API* GetDevProductType)(const char*, char*, NiUInt32) = nullptr;
  NiInt32(OMBRIX_NI_API* GetDevAIPhysicalChans)(const char*, char*, NiUInt32) = nullptr;
  NiInt32(OMBRIX_NI_API* GetDevAOPhysicalChans)(const char*, char*, NiUInt32) = nullptr;
  NiInt32(OMBRIX_NI_API* CreateTask)(const char*, NiTaskHandle*) = nullptr;
  NiInt32(OMBRIX_NI_API* StartTask)(NiTaskHandle) = nullptr;
  NiInt32(OMBRIX_NI_API* StopTask)(NiTaskHandle) = nullptr;
  NiInt32(OMBRIX_NI_API* ClearTask)(NiTaskHandle) = nullptr;
  NiInt32(OMBRIX_NI_API* GetTaskNumChans)(NiTaskHandle, NiUInt32*) = nullptr;
  NiInt32(OMBRIX_NI_API* CreateAIVoltageChan)(NiTaskHandle, const char*, const char*, NiInt32, double, double,
                                              NiInt32, const char*) = nullptr;
  NiInt32(OMBRIX_NI_API* CreateAICurrentChan)(NiTaskHandle, const char*, const char*, NiInt32, double, double,
                                              NiInt32, NiInt32, double, const char*) = nullptr;
  NiInt32(OMBRIX_NI_API* CfgSampClkTiming)(NiTaskHandle, const char*, double, NiInt32, NiInt32, NiUInt64) = nullptr;
  NiInt32(OMBRIX_NI_API* SetSampTimingType)(NiTaskHandle, NiInt32) = nullptr;
  NiInt32(OMBRIX_NI_API* ReadAnalogF64)(NiTaskHandle, NiInt32, double, NiBool32, double*, NiUInt32, NiInt32*,
                                        NiBool32*) = nullptr;
  NiInt32(OMBRIX_NI_API* CreateDIChan)(NiTaskHandle, const char*, const char*, NiInt32) = nullptr;
  NiInt32(OMBRIX_NI_API* CreateDOChan)(NiTaskHandle, const char*, const char*, NiInt32) = nullptr;
  NiInt32(OMBRIX_NI_API* ReadDigitalLines)(NiTaskHandle, NiInt32, double, NiBool32, std::uint8_t*, NiUInt32,
                                           NiInt32*, NiInt32*, NiBool32*) = nullptr;
  NiInt32(OMBRIX_NI_API* WriteDigitalLines)(NiTaskHandle, NiInt32, NiBool32, double, NiBool32, const std::uint8_t*,
                                            NiInt32*, NiBool32*) = nullptr;
  NiInt32(OMBRIX_NI_API* GetExtendedErrorInfo)(char*, NiUInt32) = nullptr;
};

// Owns one loaded library handle. Copying is deleted so only one object frees it. It must outlive
// every pointer taken from symbol, because unloading makes those pointers invalid.
class NiLibrary {
 public:
  NiLibrary() = default;
  NiLibrary(const NiLibrary&) = delete;
  NiLibrary& operator=(const NiLibrary&) = delete;
  ~NiLibrary() {
#if defined(_WIN32)
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
#else
    if (handle_) dlclose(handle_);
#endif
  }

  // Empty on success, else why the library could not be loaded.
  std::string open(const std::vector<std::string>& names) {
    // Tries each name in order and keeps the first one that loads. Only the last failure's reason
    // survives, so with two candidates the message describes the second. On POSIX, dlerror's text
    // is used when there is one.
    std::string why;
    for (const auto& n : names) {
#if defined(_WIN32)
      handle_ = reinterpret_cast<void*>(LoadLibraryA(n.c_str()));
      if (handle_) return {};
      why = fmt::format("{} could not be loaded (error {})", n, static_cast<unsigned long>(GetLastError()));
#else
      handle_ = dlopen(n.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle_) return {};
      const char* e = dlerror();
      why = e ? std::string(e) : n + " could not be loaded";
#endif
    }
    return why;
  }

  // Returns null when the name is not exported, and resolve reports that as missing. It is only
  // called after open succeeded.
  void* symbol(const char* name) const {
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
    return dlsym(handle_, name);
#endif
  }

 private:
  void* handle_ = nullptr;
};

// Casts the found address to the field's pointer type. missing keeps only the first absent name,
// so when several are absent the message names the earliest one resolved.
template <typename Fn>
bool resolve(const NiLibrary& lib, const char* name, Fn& fn, std::string& missing) {
  fn = reinterpret_cast<Fn>(lib.symbol(name));
  if (!fn && missing.empty()) missing = name;
  return fn != nullptr;
}

// Splits a comma-separated list, trims spaces and tabs, and drops empty items: "Dev1, Dev2," gives
// {"Dev1", "Dev2"} and "" gives an empty list. The loop runs while start <= size so the item after
// the last comma is visited; start then passes size and the loop stops.
std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string item = text.substr(start, comma - start);
    const auto b = item.find_first_not_of(" \t");
    const auto e = item.find_last_not_of(" \t");
    if (b != std::string::npos) out.push_back(item.substr(b, e - b + 1));
    start = comma + 1;
  }
  return out;
}

// Maps each DaqDriver call onto library calls and passes every status through check, so failures
// become DaqError. Task ids are the library's task handles stored as integers. finite_samples_
// remembers each task's finite sample count so read_analog can size its buffers.
class NiRuntimeDriver final : public DaqDriver {
 public:
  NiRuntimeDriver(std::unique_ptr<NiLibrary> lib, NiApi api) : lib_(std::move(lib)), api_(api) {}

  std::string driver_version() override {
    NiUInt32 major = 0, minor = 0, update = 0;
    check(api_.GetSysNIDAQMajorVersion(&major), "reading the driver version");
    check(api_.GetSysNIDAQMinorVersion(&minor), "reading the driver version");
    // The update number stays 0 when the optional function is absent, so major 21 and minor 3 give
    // "21.3.0".
    if (api_.GetSysNIDAQUpdateVersion) check(api_.GetSysNIDAQUpdateVersion(&update), "reading the driver version");
    return fmt::format("{}.{}.{}", major, minor, update);
  }

  std::vector<DaqDevice> devices() override {
    std::vector<DaqDevice> out;
    // Any failing status throws, so no partial device list is ever returned. Each device costs
    // three more property reads.
    for (const auto& name : split_list(text([&](char* b, NiUInt32 n) { return api_.GetSysDevNames(b, n); },
                                            "listing the devices"))) {
      DaqDevice d;
      d.name = name;
      d.product_type = text([&](char* b, NiUInt32 n) { return api_.GetDevProductType(name.c_str(), b, n); },
                            "reading a device's product type");
      d.ai_channels = split_list(
          text([&](char* b, NiUInt32 n) { return api_.GetDevAIPhysicalChans(name.c_str(), b, n); },
               "listing a device's analog inputs"));
      d.ao_channels = split_list(
          text([&](char* b, NiUInt32 n) { return api_.GetDevAOPhysicalChans(name.c_str(), b, n); },
               "listing a device's analog outputs"));
      out.push_back(std::move(d));
    }
    return out;
  }

  DaqTask create_task() override {
    NiTaskHandle h = nullptr;
    check(api_.CreateTask("", &h), "creating a task");
    // The handle itself becomes the id and handle() casts it back, so an id is only meaningful
    // until clear_task. A count of 0 means no finite count is recorded.
    const auto id = reinterpret_cast<std::uintptr_t>(h);
    finite_samples_[id] = 0;
    return id;
  }
  void start_task(DaqTask task) override { check(api_.StartTask(handle(task)), "starting a task"); }
  void stop_task(DaqTask task) override { check(api_.StopTask(handle(task)), "stopping a task"); }
  void clear_task(DaqTask task) override {
    // The bookkeeping entry is dropped before the library call, so it goes even when clearing
    // throws.
    finite_samples_.erase(task);
    check(api_.ClearTask(handle(task)), "clearing a task");
  }

  void add_ai_voltage_channel(DaqTask task, const std::string& physical) override {
    // The channel uses the symmetric limits ±kNiVoltageLimit, the default terminal configuration
    // and no custom scale (null).
    check(api_.CreateAIVoltageChan(handle(task), physical.c_str(), "", kNiCfgDefault, -kNiVoltageLimit,
                                   kNiVoltageLimit, kNiVolts, nullptr),
          "adding the voltage channel " + physical);
  }
  void add_ai_current_channel(DaqTask task, const std::string& physical) override {
    check(api_.CreateAICurrentChan(handle(task), physical.c_str(), "", kNiCfgDefault, -kNiCurrentLimit,
                                   kNiCurrentLimit, kNiAmps, kNiShuntDefault, 0.0, nullptr),
          "adding the current channel " + physical);
  }
  void set_timing(DaqTask task, double rate, DaqSampleMode mode, int samples_per_channel) override {
    // On-demand timing has no sample count, so the recorded count becomes 0 and read_analog sizes
    // for one sample per channel.
    if (mode == DaqSampleMode::on_demand) {
      check(api_.SetSampTimingType(handle(task), kNiOnDemand), "setting on-demand timing");
      finite_samples_[task] = 0;
      return;
    }
    // Every mode other than on_demand becomes a finite acquisition on the rising edge with an
    // empty clock source. The rate is only used here.
    check(api_.CfgSampClkTiming(handle(task), "", rate, kNiRising, kNiFiniteSamps,
                                static_cast<NiUInt64>(samples_per_channel)),
          "setting the sample clock");
    finite_samples_[task] = samples_per_channel;
  }
  std::vector<std::vector<double>> read_analog(DaqTask task, int samples_per_channel) override {
    NiUInt32 channels = 0;
    check(api_.GetTaskNumChans(handle(task), &channels), "counting the task's channels");
    int per_channel = samples_per_channel;
    // With kAllSamples the buffer holds the recorded finite count per channel, or one sample when
    // none is recorded. For example, 3 channels with a count of 100 give 300 values.
    if (per_channel == kAllSamples) {
      const int finite = finite_samples_[task];
      per_channel = finite > 0 ? finite : 1;
    }
    std::vector<double> buffer(static_cast<size_t>(channels) * static_cast<size_t>(per_channel));
    NiInt32 read = 0;
    // kAllSamples is passed on as kNiAutoSamples. Channel c occupies per_channel slots from c ×
    // per_channel, and only its first read values are kept: with per_channel 100 and read 80,
    // channel 1 is buffer[100..180).
    check(api_.ReadAnalogF64(handle(task), samples_per_channel == kAllSamples ? kNiAutoSamples : per_channel,
                             kNiTimeout, kNiGroupByChannel, buffer.data(), static_cast<NiUInt32>(buffer.size()), &read,
                             nullptr),
          "reading analog samples");
    std::vector<std::vector<double>> out(channels);
    for (NiUInt32 c = 0; c < channels; ++c) {
      const auto first = buffer.begin() + static_cast<std::ptrdiff_t>(c) * per_channel;
      out[c].assign(first, first + read);
    }
    return out;
  }

  void add_di_channel(DaqTask task, const std::string& lines, DaqLineGrouping grouping) override {
    check(api_.CreateDIChan(handle(task), lines.c_str(), "", grouping_value(grouping)),
          "adding the digital input " + lines);
  }
  void add_do_channel(DaqTask task, const std::string& lines, DaqLineGrouping grouping) override {
    check(api_.CreateDOChan(handle(task), lines.c_str(), "", grouping_value(grouping)),
          "adding the digital output " + lines);
  }
  std::vector<bool> read_digital_lines(DaqTask task) override {
    NiUInt32 channels = 0;
    check(api_.GetTaskNumChans(handle(task), &channels), "counting the task's channels");
    // Room for 32 bytes per channel for the single sample read below.
    std::vector<std::uint8_t> buffer(static_cast<size_t>(channels) * 32);
    NiInt32 read = 0, bytes_per_sample = 0;
    check(api_.ReadDigitalLines(handle(task), 1, kNiTimeout, kNiGroupByChannel, buffer.data(),
                                static_cast<NiUInt32>(buffer.size()), &read, &bytes_per_sample, nullptr),
          "reading digital lines");
    std::vector<bool> out;
    // The result has channels × bytes_per_sample flags, one for each non-zero byte, and none when
    // nothing was read. It is capped at the buffer size; 4 channels at 1 byte each give 4 flags.
    const size_t n = read > 0 ? static_cast<size_t>(channels) * static_cast<size_t>(bytes_per_sample) : 0;
    for (size_t i = 0; i < n && i < buffer.size(); ++i) out.push_back(buffer[i] != 0);
    return out;
  }
  int write_digital_lines(DaqTask task, const std::vector<bool>& values, bool auto_start) override {
    // Each bool becomes a byte of 0 or 1. One sample per line is written, auto_start is passed as
    // 1 or 0, and the library's written count is returned.
    std::vector<std::uint8_t> data(values.begin(), values.end());
    NiInt32 written = 0;
    check(api_.WriteDigitalLines(handle(task), 1, auto_start ? 1u : 0u, kNiTimeout, kNiGroupByChannel, data.data(),
                                 &written, nullptr),
          "writing digital lines");
    return written;
  }

 private:
  static NiTaskHandle handle(DaqTask task) { return reinterpret_cast<NiTaskHandle>(static_cast<std::uintptr_t>(task)); }
  static NiInt32 grouping_value(DaqLineGrouping g) {
    return g == DaqLineGrouping::per_line ? kNiChanPerLine : kNiChanForAllLines;
  }

  // A negative status is an error (positive ones are warnings and pass).
  void check(NiInt32 status, const std::string& doing) const {
    // Non-negative statuses return at once. For an error, the extended text is first sized with a
    // null buffer, then read and cut at its first NUL. The message reads "NI-DAQmx error <status>
    // while starting a task: <text>".
    if (status >= 0) return;
    std::string info;
    if (api_.GetExtendedErrorInfo) {
      const NiInt32 size = api_.GetExtendedErrorInfo(nullptr, 0);
      if (size > 0) {
        std::string buf(static_cast<size_t>(size), '\0');
        api_.GetExtendedErrorInfo(buf.data(), static_cast<NiUInt32>(buf.size()));
        info = buf.c_str();
      }
    }
    throw DaqError(fmt::format("NI-DAQmx error {} while {}{}{}", status, doing, info.empty() ? "" : ": ", info));
  }

  // A text property: asked once for its size, then read.
  template <typename Get>
  std::string text(Get get, const std::string& doing) const {
    // The first call passes a null buffer and size 0. A negative result throws and 0 means an
    // empty property; a positive result is taken as the buffer size. c_str() drops trailing NULs,
    // so size 6 holding "Dev1" yields "Dev1".
    const NiInt32 size = get(nullptr, 0);
    check(size, doing);
    if (size <= 0) return {};
    std::string buf(static_cast<size_t>(size), '\0');
    check(get(buf.data(), static_cast<NiUInt32>(buf.size())), doing);
    return buf.c_str();
  }

  // lib_ is declared before api_, so it is destroyed after it. The library stays loaded, and every
  // pointer in api_ stays callable, for as long as the driver lives.
  std::unique_ptr<NiLibrary> lib_;
  NiApi api_;
  // Task id → finite sample count, where 0 means on-demand or not yet timed.
  std::map<DaqTask, int> finite_samples_;
};

// Every override calls fail, which throws DaqDriverNotFound with the message given at
// construction. The program therefore starts without the driver and reports the problem only when
// hardware is used. Because fail is [[noreturn]], the non-void overrides need no return.
class UnavailableDaqDriver final : public DaqDriver {
 public:
  explicit UnavailableDaqDriver(std::string message) : message_(std::move(message)) {}

  std::string driver_version() override { fail(); }
  std::vector<DaqDevice> devices() override { fail(); }
  DaqTask create_task() override { fail(); }
  void start_task(DaqTask) override { fail(); }
  void stop_task(DaqTask) override { fail(); }
  void clear_task(DaqTask) override { fail(); }
  void add_ai_voltage_channel(DaqTask, const std::string&) override { fail(); }
  void add_ai_current_channel(DaqTask, const std::string&) override { fail(); }
  void set_timing(DaqTask, double, DaqSampleMode, int) override { fail(); }
  std::vector<std::vector<double>> read_analog(DaqTask, int) override { fail(); }
  void add_di_channel(DaqTask, const std::string&, DaqLineGrouping) override { fail(); }
  void add_do_channel(DaqTask, const std::string&, DaqLineGrouping) override { fail(); }
  std::vector<bool> read_digital_lines(DaqTask) override { fail(); }
  int write_digital_lines(DaqTask, const std::vector<bool>&, bool) override { fail(); }

 private:
  [[noreturn]] void fail() const { throw DaqDriverNotFound(message_); }
  std::string message_;
};

}  // namespace

std::shared_ptr<DaqDriver> make_unavailable_daq_driver(std::string message) {
  return std::make_shared<UnavailableDaqDriver>(std::move(message));
}

// An empty library picks the platform's default names, and on non-Windows two are tried in order;
// any other value is the only name tried. A load failure or a missing required function yields an
// unavailable driver instead of an exception, so the caller always gets a driver.
std::shared_ptr<DaqDriver> load_ni_daq_runtime(const std::string& library) {
#if defined(_WIN32)
  const std::vector<std::string> names = library.empty() ? std::vector<std::string>{"nicaiu.dll"}
                                                         : std::vector<std::string>{library};
#else
  const std::vector<std::string> names = library.empty()
                                             ? std::vector<std::string>{"libnidaqmx.so", "libnidaqmx.so.1"}
                                             : std::vector<std::string>{library};
#endif
  auto lib = std::make_unique<NiLibrary>();
  if (const std::string why = lib->open(names); !why.empty()) {
    return make_unavailable_daq_driver(no_ni_driver_message(why));
  }
  NiApi api;
  std::string missing;
  // Every required function is resolved even after one is missing, and missing keeps the first
  // absent name for the message.
  resolve(*lib, "DAQmxGetSysNIDAQMajorVersion", api.GetSysNIDAQMajorVersion, missing);
  resolve(*lib, "DAQmxGetSysNIDAQMinorVersion", api.GetSysNIDAQMinorVersion, missing);
  resolve(*lib, "DAQmxGetSysDevNames", api.GetSysDevNames, missing);
  resolve(*lib, "DAQmxGetDevProductType", api.GetDevProductType, missing);
  resolve(*lib, "DAQmxGetDevAIPhysicalChans", api.GetDevAIPhysicalChans, missing);
  resolve(*lib, "DAQmxGetDevAOPhysicalChans", api.GetDevAOPhysicalChans, missing);
  resolve(*lib, "DAQmxCreateTask", api.CreateTask, missing);
  resolve(*lib, "DAQmxStartTask", api.StartTask, missing);
  resolve(*lib, "DAQmxStopTask", api.StopTask, missing);
  resolve(*lib, "DAQmxClearTask", api.ClearTask, missing);
  resolve(*lib, "DAQmxGetTaskNumChans", api.GetTaskNumChans, missing);
  resolve(*lib, "DAQmxCreateAIVoltageChan", api.CreateAIVoltageChan, missing);
  resolve(*lib, "DAQmxCreateAICurrentChan", api.CreateAICurrentChan, missing);
  resolve(*lib, "DAQmxCfgSampClkTiming", api.CfgSampClkTiming, missing);
  resolve(*lib, "DAQmxSetSampTimingType", api.SetSampTimingType, missing);
  resolve(*lib, "DAQmxReadAnalogF64", api.ReadAnalogF64, missing);
  resolve(*lib, "DAQmxCreateDIChan", api.CreateDIChan, missing);
  resolve(*lib, "DAQmxCreateDOChan", api.CreateDOChan, missing);
  resolve(*lib, "DAQmxReadDigitalLines", api.ReadDigitalLines, missing);
  resolve(*lib, "DAQmxWriteDigitalLines", api.WriteDigitalLines, missing);
  resolve(*lib, "DAQmxGetExtendedErrorInfo", api.GetExtendedErrorInfo, missing);
  if (!missing.empty()) {
    return make_unavailable_daq_driver(
        no_ni_driver_message(fmt::format("the NI-DAQmx library lacks the function {}", missing)));
  }
  // The update-version function is resolved into a separate string that is ignored, so its absence
  // neither fails the load nor appears in a message. The pointer then stays null, which
  // driver_version checks.
  std::string optional_missing;
  resolve(*lib, "DAQmxGetSysNIDAQUpdateVersion", api.GetSysNIDAQUpdateVersion, optional_missing);
  return std::make_shared<NiRuntimeDriver>(std::move(lib), api);
}

}  // namespace ombrix
