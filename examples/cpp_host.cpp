// An example host using the C++ facade as a product would: a single-session
// host, whose one session runs from Start to Stop.
//   cpp_host SERVER_URL DATA_FOLDER
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "quenwick/App.h"

using namespace Quenwick::Tracker;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SERVER_URL DATA_FOLDER\n", argv[0]);
    return 2;
  }
  auto settings = std::make_shared<QWConfig>(argv[1], "demo-product", "1.4.0", "1400", false);
  settings->SetFilePath(argv[2]).SetProductEdition("Community").SetProductLanguage("en-US");

  App::Start(settings);
  // Start returns at once; the state loads (and the installation registers) in the background.
  for (int i = 0; i < 200 && App::StartStatus() == StartStatusEnum::Loading; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::printf("start status: %d\n", static_cast<int>(App::StartStatus()));
  if (!App::IsConfigLoaded()) return 1;

  // Event names become feature names ("Group|Text" with a group); only names the
  // server has whitelisted reach the event log.
  App::EventTrack("Opened project");                // without a value
  App::EventTrack("Export", "PDF", std::nullopt);   // with a group
  App::EventTrack("Zoom level", 1.25);              // with a value
  App::EventTrack("View", "Zoom level", 2.5);       // with a group and a value
  App::EventTrack("Opened project");
  try {
    throw std::runtime_error("disk quota exceeded while saving");
  } catch (const std::exception& e) {
    App::ExceptionTrack("ProjectWriter", "Save", e);
  }

  std::string internalVersion, friendlyVersion, downloadURL, changelogURL;
  const auto version = App::VersionCheck(internalVersion, friendlyVersion, downloadURL, changelogURL);
  std::printf("version check: %d %s %s\n", static_cast<int>(version), friendlyVersion.c_str(), downloadURL.c_str());

  std::string message;
  MessageType type = MessageType::AllMessageType;
  const auto messages = App::MessageCheck(message, &type);
  std::printf("message check: %d (type %d) %s\n", messages, static_cast<int>(type), message.c_str());

  App::Stop(true);  // writes the stop lines and syncs once more
  std::printf("stopped\n");
  return 0;
}
