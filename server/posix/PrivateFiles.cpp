#include "posix/PrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace Quenwick::Server {
namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

struct Descriptor {
  int fd;
  explicit Descriptor(int opened) : fd(opened) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
};

}  // namespace

void PreparePrivateFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) Fail("cannot make the data folder " + folder);
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) Fail("cannot read the data folder " + folder);
  if (S_ISLNK(info.st_mode)) throw std::runtime_error("the data folder " + folder + " is a link");
  if (!S_ISDIR(info.st_mode)) throw std::runtime_error(folder + " is not a folder");
  if (info.st_uid != ::geteuid()) {
    throw std::runtime_error("the data folder " + folder + " belongs to another user");
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    throw std::runtime_error("the data folder " + folder +
                             " may be written by its group or by others, who could plant files in it");
  }
}

std::optional<std::string> ReadPrivateFile(const std::string& path) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (file.fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP) throw std::runtime_error(path + " is a link");
    Fail("cannot read " + path);
  }
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) Fail("cannot read " + path);
  if (!S_ISREG(info.st_mode)) throw std::runtime_error(path + " is not a plain file");
  if ((info.st_mode & 077) != 0) ::fchmod(file.fd, info.st_mode & 0700);
  std::string bytes;
  char buffer[8192];
  while (true) {
    const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail("cannot read " + path);
    if (got == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

void WritePrivateFile(const std::string& path, const std::string& bytes) {
  const std::string temp = path + ".tmp";
  // A temporary file left by a start that was cut short is ours to remove.
  ::unlink(temp.c_str());
  Descriptor file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.fd < 0) Fail("cannot make " + temp);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(file.fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) Fail("cannot write " + temp);
    done += static_cast<std::size_t>(wrote);
  }
  if (::fsync(file.fd) != 0) Fail("cannot write " + temp);
  if (::rename(temp.c_str(), path.c_str()) != 0) Fail("cannot move " + temp + " into place");
}

void MakeOwnerOnly(const std::string& path) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (file.fd < 0) {
    if (errno == ENOENT) return;
    if (errno == ELOOP) throw std::runtime_error(path + " is a link");
    Fail("cannot open " + path);
  }
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) Fail("cannot read " + path);
  if (!S_ISREG(info.st_mode)) throw std::runtime_error(path + " is not a plain file");
  if ((info.st_mode & 077) != 0 && ::fchmod(file.fd, info.st_mode & 0700) != 0) Fail("cannot restrict " + path);
}

}  // namespace Quenwick::Server
