// A host that uses libquenwick.so as a product would, for the load, crash and
// network-fault runs. Every mode starts the library, waits (bounded) for the
// state to load, prints "loaded" and then works; it prints one line per step so
// that a test can follow it, and exits 0 when every step ran.
//
//   qw_reliability_host load  URL FOLDER TAG THREADS EVENTS PAUSE_MS
//       THREADS threads each track EVENTS events named TAG-t<thread> with the
//       values 0..EVENTS-1, pausing PAUSE_MS after each, then Stop(true) syncs.
//   qw_reliability_host cycle URL FOLDER TAG EVENTS
//       one thread tracks EVENTS events named TAG, then Stop(true): a load, log
//       writes, state saves and a sync, for runs that are killed at random.
//   qw_reliability_host calls URL FOLDER TAG
//       every host-facing call once, each printed with how long it held this
//       thread: "call NAME MILLISECONDS".
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "quenwick/App.h"

using namespace Quenwick::Tracker;
using Clock = std::chrono::steady_clock;

namespace {

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

bool StartAndWait(const std::string& url, const std::string& folder) {
  auto settings = std::make_shared<QWConfig>(url, "reliability", "2.0", "200", false);
  settings->SetFilePath(folder);
  App::Start(settings);
  // Bounded: a registration against a silent server takes the transport's time-out.
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (App::StartStatus() == StartStatusEnum::Loading && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Say("status " + std::to_string(static_cast<int>(App::StartStatus())));
  if (!App::IsConfigLoaded()) return false;
  Say("loaded");
  return true;
}

template <typename Call>
void Timed(const std::string& name, Call call) {
  const auto start = Clock::now();
  call();
  const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  Say("call " + name + " " + std::to_string(held.count()));
}

int Load(const std::string& tag, int threads, int events, int pauseMs) {
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&tag, t, events, pauseMs] {
      const std::string name = tag + "-t" + std::to_string(t);
      for (int i = 0; i < events; ++i) {
        App::EventTrack(name, static_cast<double>(i));
        if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
      }
    });
  }
  for (auto& w : workers) w.join();
  Say("tracked");
  App::Stop(true);
  Say("stopped");
  return 0;
}

int Calls(const std::string& url, const std::string& tag) {
  Timed("EventTrack", [&] {
    for (int i = 0; i < 20; ++i) App::EventTrack(tag, static_cast<double>(i));
  });
  Timed("Sync", [] { App::Sync(); });
  Timed("MessageCheck", [] {
    std::string message;
    MessageType type = MessageType::AllMessageType;
    App::MessageCheck(message, &type);
  });
  Timed("VersionCheck", [] {
    std::string internal, friendly, download, changelog;
    App::VersionCheck(internal, friendly, download, changelog);
  });
  Timed("ConnectionCheck", [&] { App::ConnectionCheck(url); });
  Timed("Stop", [] { App::Stop(true); });
  Say("stopped");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 4) {
    std::fprintf(stderr, "usage: %s load|cycle|calls URL FOLDER TAG ...\n", argv[0]);
    return 2;
  }
  const std::string& mode = args[0];
  const std::string& url = args[1];
  const std::string& tag = args[3];
  if (!StartAndWait(url, args[2])) return 3;
  if (mode == "load" && args.size() == 7) return Load(tag, std::stoi(args[4]), std::stoi(args[5]), std::stoi(args[6]));
  if (mode == "cycle" && args.size() == 5) return Load(tag, 1, std::stoi(args[4]), 0);
  if (mode == "calls") return Calls(url, tag);
  return 2;
}
