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
  // Work under way at exit: the loader registering, events queued, a session id drawn.
  for (int i = 0; i < 100; ++i) App::EventTrack("exit-test event", i * 0.5);
  App::ExceptionTrack("Host", "main", std::string("leaving at once"));
  if (mode == "stop") App::Stop(false);
  return App::StartStatus() == StartStatusEnum::PathInaccessible ? 3 : 0;
}
