// Serial ports on Windows through the Win32 communications API. Reads use
// the time-out mode in which ReadFile returns as soon as any byte is there
// and otherwise after the given constant, so a wait never outlasts a slice.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>

#include "platform/serial_port.hpp"

namespace ombrix::platform {

namespace {

// SerialDevice keeps the handle as an integer so the shared header needs no Windows types; this
// casts it back.
HANDLE h_of(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Reads the calling thread's last error, so it has to run before any other API call can replace
// that code; every failure path here calls it straight after the failing call.
std::string last_error(const std::string& what, const std::string& port) {
  DWORD err = GetLastError();
  char* msg = nullptr;
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 err, 0, reinterpret_cast<LPSTR>(&msg), 0, nullptr);
  // A null message, when the code has no system text, leaves the text empty; system messages end
  // in a line break, which the loop below strips.
  std::string text = msg ? msg : "";
  if (msg) LocalFree(msg);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return what + " " + port + ": (" + std::to_string(err) + ", '" + text + "')";
}

// Converts in two passes: the first call, given no buffer, returns the number of wide characters
// needed, and the second fills a string of exactly that size. An empty name gives 0 and an empty
// string.
std::wstring widen(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// COM10 and above only open through the device namespace; it works for all.
std::wstring device_path(const std::string& name) {
  // A name that already starts with the device prefix is passed through unchanged, so "\\.\COM3"
  // is not prefixed twice, while "COM12" becomes "\\.\COM12".
  if (name.rfind("\\\\.\\", 0) == 0) return widen(name);
  return L"\\\\.\\" + widen(name);
}

// Negative waits become 0 and long ones stop at one minute: 90000 ms gives 60000.
DWORD clamp_ms(std::chrono::milliseconds wait) {
  auto ms = wait.count();
  if (ms < 0) return 0;
  return static_cast<DWORD>(std::min<long long>(ms, 60 * 1000));
}

// Reads the current time-outs first, so the write fields set by set_write_wait survive; only the
// three read fields change.
void set_read_wait(HANDLE h, DWORD wait_ms, const std::string& name) {
  COMMTIMEOUTS to{};
  GetCommTimeouts(h, &to);
  if (wait_ms == 0) {
    // Return at once with whatever is buffered.
    to.ReadIntervalTimeout = MAXDWORD;
    to.ReadTotalTimeoutMultiplier = 0;
    to.ReadTotalTimeoutConstant = 0;
  } else {
    // Return as soon as a byte is there, or after wait_ms without one.
    to.ReadIntervalTimeout = MAXDWORD;
    // With the interval and the multiplier both MAXDWORD and a constant between them, ReadFile
    // returns at once if bytes are buffered, returns as soon as the first byte arrives, or returns
    // with zero bytes after the constant.
    to.ReadTotalTimeoutMultiplier = MAXDWORD;
    to.ReadTotalTimeoutConstant = wait_ms;
  }
  if (!SetCommTimeouts(h, &to)) throw SerialError(last_error("could not set time-outs on", name));
}

// A total write time-out of zero means no time-out at all, so the constant is at least 1 ms to
// keep a write from blocking without limit.
void set_write_wait(HANDLE h, DWORD wait_ms, const std::string& name) {
  COMMTIMEOUTS to{};
  GetCommTimeouts(h, &to);
  to.WriteTotalTimeoutMultiplier = 0;
  to.WriteTotalTimeoutConstant = std::max<DWORD>(wait_ms, 1);
  if (!SetCommTimeouts(h, &to)) throw SerialError(last_error("could not set time-outs on", name));
}

}  // namespace

// Opens the port exclusively (share mode 0) and synchronously, then sets 8 data bits, no parity,
// one or two stop bits and no flow control. Each failure in the set-up closes the handle before it
// throws.
SerialDevice::SerialDevice(const std::string& name, int baudrate, int stop_bits)
    : handle_(reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE)), name_(name) {
  HANDLE h = CreateFileW(device_path(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw SerialError(last_error("could not open port", name));

  DCB dcb{};
  dcb.DCBlength = sizeof(dcb);
  if (!GetCommState(h, &dcb)) {
    std::string err = last_error("could not configure port", name);
    CloseHandle(h);
    throw SerialError(err);
  }
  dcb.BaudRate = static_cast<DWORD>(baudrate);
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = stop_bits == 2 ? TWOSTOPBITS : ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  // DTR and RTS are held asserted, not used for handshaking.
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  // With this off, a line error does not stop later reads and writes until ClearCommError is
  // called.
  dcb.fAbortOnError = FALSE;
  if (!SetCommState(h, &dcb)) {
    std::string err = last_error("could not configure port", name);
    CloseHandle(h);
    throw SerialError(err);
  }
  SetupComm(h, 4096, 4096);
  // Drops whatever an earlier user of the port left in either queue.
  PurgeComm(h, PURGE_TXCLEAR | PURGE_TXABORT | PURGE_RXCLEAR | PURGE_RXABORT);
  handle_ = reinterpret_cast<std::intptr_t>(h);
  set_read_wait(h, 0, name_);
  set_write_wait(h, static_cast<DWORD>(NativeSerialPort::WAIT_SLICE.count()), name_);
}

SerialDevice::~SerialDevice() {
  HANDLE h = h_of(handle_);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

// Every call rewrites the read time-outs for its own wait, then returns the bytes ReadFile
// delivered, which is 0 when the wait ran out with nothing received.
std::size_t SerialDevice::read_some(std::uint8_t* buf, std::size_t max, std::chrono::milliseconds wait) {
  if (max == 0) return 0;
  HANDLE h = h_of(handle_);
  set_read_wait(h, clamp_ms(wait), name_);
  DWORD got = 0;
  // Caps a single request at 1 MiB so it fits a DWORD: a request of 5 GiB asks for 1048576 bytes.
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(max, 1u << 20));
  if (!ReadFile(h, buf, want, &got, nullptr)) throw SerialError(last_error("ReadFile failed on", name_));
  return got;
}

std::size_t SerialDevice::write_some(const std::uint8_t* buf, std::size_t n, std::chrono::milliseconds wait) {
  if (n == 0) return 0;
  HANDLE h = h_of(handle_);
  set_write_wait(h, clamp_ms(wait), name_);
  DWORD written = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 20));
  if (!WriteFile(h, buf, want, &written, nullptr)) {
    // A write that runs out of time returns the bytes that did go out, as a short count rather
    // than an error.
    if (GetLastError() == ERROR_TIMEOUT) return written;
    throw SerialError(last_error("WriteFile failed on", name_));
  }
  return written;
}

// Blocks until the driver has sent all queued output.
void SerialDevice::drain() {
  if (!FlushFileBuffers(h_of(handle_))) throw SerialError(last_error("FlushFileBuffers failed on", name_));
}

// Only the input-queue count from the status is used; the error bits it fetches are discarded.
std::size_t SerialDevice::available() {
  DWORD errors = 0;
  COMSTAT stat{};
  if (!ClearCommError(h_of(handle_), &errors, &stat)) throw SerialError(last_error("ClearCommError failed on", name_));
  return stat.cbInQue;
}

void SerialDevice::discard_input() {
  if (!PurgeComm(h_of(handle_), PURGE_RXCLEAR | PURGE_RXABORT))
    throw SerialError(last_error("PurgeComm failed on", name_));
}

void SerialDevice::discard_output() {
  if (!PurgeComm(h_of(handle_), PURGE_TXCLEAR | PURGE_TXABORT))
    throw SerialError(last_error("PurgeComm failed on", name_));
}

void SerialDevice::set_break(bool on) {
  // The break lasts until this is called again with false.
  BOOL ok = on ? SetCommBreak(h_of(handle_)) : ClearCommBreak(h_of(handle_));
  if (!ok) throw SerialError(last_error(on ? "SetCommBreak failed on" : "ClearCommBreak failed on", name_));
}

}  // namespace ombrix::platform
