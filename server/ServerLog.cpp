#include "ServerLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "Text.h"

namespace Quenwick::Server {

ServerLog::ServerLog(const std::string& file, bool copyToStderr, std::size_t maxBytes)
    : path(file), limit(maxBytes < 4096 ? 4096 : maxBytes), toStderr(copyToStderr) {
  Open();
}

ServerLog::~ServerLog() {
  if (fd >= 0) ::close(fd);
}

void ServerLog::Open() {
  // Never through a link, and the owner's alone from the first byte.
  const int opened = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (opened < 0) throw std::runtime_error("cannot open " + path + " for appending: " + std::strerror(errno));
  struct stat info {};
  if (::fstat(opened, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(opened);
    throw std::runtime_error(path + " is not a plain file");
  }
  ::fchmod(opened, 0600);
  fd = opened;
  size = static_cast<std::size_t>(info.st_size);
}

void ServerLog::Write(std::string_view line) {
  std::string text = IsoTime(NowUnixSeconds());
  text += ' ';
  text += PrintableText(line.substr(0, kMaxLineBytes));
  if (line.size() > kMaxLineBytes) text += "...";
  text += '\n';
  std::lock_guard lock(guard);
  if (fd >= 0 && size + text.size() > limit) {
    ::close(fd);
    fd = -1;
    std::rename(path.c_str(), (path + ".1").c_str());
    try {
      Open();
    } catch (const std::exception& error) {
      std::cerr << "qwserver: " << error.what() << "\n";
    }
  }
  if (fd >= 0) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written > 0) size += static_cast<std::size_t>(written);
  }
  if (toStderr) std::cerr << text;
}

}  // namespace Quenwick::Server
