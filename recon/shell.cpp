// Running shell commands and quoting names for them.
#include <sys/wait.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "shell.h"

int run_command(const std::string& cmd) {
  // Flushing both streams first keeps this program's buffered output ahead of anything the child
  // writes to the same descriptors.
  std::fflush(stdout);
  std::fflush(stderr);
  return std::system(cmd.c_str());
}

bool command_succeeded(int status) {
  // A status of -1 means the shell could not be started; a command ended by a signal is not
  // WIFEXITED, so it also counts as failed.
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool shell_safe(const std::string& s) {
  for (unsigned char c : s) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '/' || c == '+' || c == ':' || c == '=' ||
                    c == '@' || c == ',' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string quote_in_single(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    // Each quote becomes '\'' (close, escaped quote, reopen), so it's becomes it'\''s inside the
    // caller's quotes.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out;
}

std::string shell_word(const std::string& s) {
  // An empty word is quoted as '' so that it still stays one argument.
  if (!s.empty() && shell_safe(s)) return s;
  return "'" + quote_in_single(s) + "'";
}

std::pair<std::string, std::string> split_path(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // "a/b/c" gives {"a/b/", "c"} and "/x" gives {"/", "x"}.
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

std::string strprintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  va_copy(ap2, ap);
  // The null-buffer call only measures, and it consumes ap, hence the copy ap2; a length of 0 or
  // an error leaves the result empty.
  const int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string out;
  if (n > 0) {
    // The extra byte holds the terminator that vsnprintf writes, which is then cut off.
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, ap2);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(ap2);
  return out;
}

std::string counted(long long n, const char* one, const char* many) {
  // Only exactly 1 takes the singular, so 0 and -1 take many.
  return std::to_string(n) + " " + (n == 1 ? one : many);
}
