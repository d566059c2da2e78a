#pragma once
// Paths and UTF-8 text. The program keeps file names as UTF-8 (dialogs,
// command lines, settings, messages), but std::filesystem::path(std::string)
// and path::string() read and write the ANSI code page on Windows, and the C
// library's fopen takes ANSI names there: any name outside that code page
// (a user folder in Cyrillic, a workbook named in Japanese) would be
// mangled or not found. These go through the wide names instead.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace ombrix::platform {

// A path from UTF-8 text.
std::filesystem::path path_from_utf8(std::string_view text);
// The path as UTF-8 text, for messages, logs and libraries that take UTF-8.
std::string path_to_utf8(const std::filesystem::path& path);
// std::fopen for any path; null (and errno set) on failure.
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

}  // namespace ombrix::platform
