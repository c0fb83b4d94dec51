// Shell runner and formatting helpers (shell.cpp).
#pragma once

#include <string>
#include <utility>

// Every command of the program goes through run_command, which flushes
// standard output first and returns the status of std::system.  shell_word
// quotes a word for the shell when it holds a character outside
// [A-Za-z0-9._/+:=@,-]; quote_in_single escapes a text placed inside a
// single-quoted shell argument.
int run_command(const std::string& cmd);
bool command_succeeded(int status);
bool shell_safe(const std::string& s);
std::string shell_word(const std::string& s);
std::string quote_in_single(const std::string& s);
// A path split into its folder ("" for the current one, else with its
// trailing slash) and its file-name part.
std::pair<std::string, std::string> split_path(const std::string& path);

// printf-style formatting into a std::string.
std::string strprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A count with its noun, in the number that agrees with it: "1 slice",
// "2 slices" (one and many as given).
std::string counted(long long n, const char* one, const char* many);
