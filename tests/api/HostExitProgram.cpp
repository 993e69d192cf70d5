// A host that uses libquenwick.so as a product would and then exits: in mode
// "no-stop" right after starting (the library still busy), in mode "stop" right
// after App::Stop. Either way the process must exit cleanly and at once.
#include <cstring>
#include <memory>
#include <string>

#include "quenwick/App.h"

using namespace Quenwick::Tracker;

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string mode = argv[1];
  auto settings = std::make_shared<QWConfig>(argv[3], "exit-test", "1.0", "1", false);
  settings->SetFilePath(argv[2]);
  App::Start(settings);
  if (mode == "stop") App::Stop(false);
  return App::StartStatus() == StartStatusEnum::PathInaccessible ? 3 : 0;
}
