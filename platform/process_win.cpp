/*
 * Runs a program with CreateProcessW and no console window. Each UTF-8 argument is widened and
 * quoted into one command line. Standard output, and optionally standard error, go to an inherited
 * pipe that is read until it closes. The process is then waited for with the optional time-out.
 */
#include "platform/process.hpp"

#include <windows.h>

namespace ombrix::platform {
namespace {

// Quotes one argument by the rules of CommandLineToArgvW, so that no text
// in an argument can add or split arguments.
std::wstring quote_arg(const std::wstring& a) {
  // Arguments with no space, tab, newline, vertical tab or quote are passed bare; an empty one
  // still gets quotes so it is not dropped.
  if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos) return a;
  std::wstring out = L"\"";
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < a.size() && a[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == a.size()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (a[i] == L'"') {
      // Backslashes before a quote are doubled and one more escapes the quote itself: a\"b becomes
      // a\\\"b inside the quotes.
      out.append(backslashes * 2 + 1, L'\\');
      out.push_back(L'"');
    } else {
      out.append(backslashes, L'\\');
      out.push_back(a[i]);
    }
  }
  out.push_back(L'"');
  return out;
}

std::wstring widen(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& opts) {
  ProcessResult res;
  if (argv.empty()) {
    res.error = "no program given";
    return res;
  }
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE rd = nullptr, wr = nullptr;
  if (!CreatePipe(&rd, &wr, &sa, 0)) {
    res.error = "CreatePipe failed";
    return res;
  }
  // Only the write end stays inheritable, because the child below inherits every inheritable
  // handle.
  SetHandleInformation(rd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = wr;
  si.hStdError = opts.merge_stderr ? wr : GetStdHandle(STD_ERROR_HANDLE);
  si.hStdInput = nullptr;
  std::wstring cmd;
  for (auto& a : argv) {
    if (!cmd.empty()) cmd.push_back(L' ');
    cmd += quote_arg(widen(a));
  }
  PROCESS_INFORMATION pi{};
  std::wstring cwd = opts.working_dir.wstring();
  BOOL ok = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                           cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
  // Closing the parent's copy of the write end lets ReadFile stop once the child's copy closes,
  // which ends the read loop.
  CloseHandle(wr);
  if (!ok) {
    CloseHandle(rd);
    res.error = "CreateProcess failed";
    return res;
  }
  res.started = true;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(rd, buf, sizeof buf, &n, nullptr) && n > 0) res.output.append(buf, n);
  CloseHandle(rd);
  DWORD wait_ms = opts.timeout ? static_cast<DWORD>(opts.timeout->count()) : INFINITE;
  if (WaitForSingleObject(pi.hProcess, wait_ms) == WAIT_TIMEOUT) {
    TerminateProcess(pi.hProcess, 1);
    res.timed_out = true;
  } else {
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    res.exit_code = static_cast<int>(code);
  }
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return res;
}

}  // namespace ombrix::platform
