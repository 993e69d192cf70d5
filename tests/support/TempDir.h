#ifndef QUENWICK_TESTS_TEMP_DIR_H
#define QUENWICK_TESTS_TEMP_DIR_H

#include <string>

// Folder and file helpers that need nothing of the library, so that the
// server's own tests can use them too.
namespace Quenwick::Testing {

// A fresh folder under the system's temporary folder, removed with its content.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The folder, without a trailing separator.
  const std::string& Path() const { return path; }
  // The folder followed by the separator, the form of a settings FilePath.
  std::string Folder() const { return path + "/"; }
  std::string File(const std::string& name) const { return path + "/" + name; }

 private:
  std::string path;
};

// The file's bytes; empty when it cannot be read.
std::string ReadFileText(const std::string& path);

}  // namespace Quenwick::Testing

#endif  // QUENWICK_TESTS_TEMP_DIR_H
