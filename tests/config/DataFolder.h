#ifndef QUENWICK_TESTS_CONFIG_DATA_FOLDER_H
#define QUENWICK_TESTS_CONFIG_DATA_FOLDER_H

#include <memory>
#include <string>

#include "core/AppState.h"
#include "core/FileHandler.h"
#include "quenwick/QWConfig.h"
#include "support/TestSupport.h"

namespace Quenwick::Testing {

// A started-looking process for the duration of a test: settings whose data
// folder is a fresh temporary folder (so the library's files and its diagnostic
// log land there), mutex names of their own, and no client state loaded.
class DataFolder {
 public:
  DataFolder() {
    settings = std::make_shared<Tracker::QWConfig>("http://127.0.0.1:9/kt.req", "product", "1.0", "7", false);
    settings->SetFilePath(dir.Folder());
    Tracker::AppState::Get().SetQwc(settings);
  }
  DataFolder(const DataFolder&) = delete;
  DataFolder& operator=(const DataFolder&) = delete;

  std::string File(const std::string& name) const { return dir.File(name); }
  const std::string& Path() const { return dir.Path(); }
  std::string ConfigFile() const { return dir.File("qwconfig.xml"); }
  std::string DebugLog() const { return ReadFileText(dir.File("qwDebug.log")); }

 private:
  TempDir dir;
  FreshProcessState fresh{Tracker::FileHandler::HashFolderText(dir.Path())};
  std::shared_ptr<Tracker::QWConfig> settings;
};

}  // namespace Quenwick::Testing

#endif  // QUENWICK_TESTS_CONFIG_DATA_FOLDER_H
