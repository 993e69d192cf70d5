#include "support/FuzzClientState.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <system_error>
#include <utility>

#include "config/Configuration.h"
#include "core/AppState.h"
#include "core/Common.h"
#include "core/ConfigurationObj.h"
#include "core/FileHandler.h"
#include "platform/Guid.h"
#include "quenwick/QWConfig.h"
#include "transmit/RequestText.h"

namespace Quenwick::Fuzzing {
namespace {

namespace fs = std::filesystem;
using Tracker::AppState;
using Tracker::Config::ConfigurationObj;
using Tracker::Config::ConfigurationValues;

// The data folder, removed when the process ends normally. A memory-backed
// folder where there is one: the parsers save the state for every input.
class DataFolder {
 public:
  DataFolder() {
    std::error_code error;
    // With an error code, a missing folder simply counts as false instead of throwing, and the
    // system's temporary folder is used.
    const fs::path base = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::random_device random;
    // Two random numbers make it unlikely that harnesses running side by side share a folder.
    path = base / ("qw-fuzz-" + std::to_string(random()) + std::to_string(random()));
    fs::create_directories(path);
  }
  ~DataFolder() {
    std::error_code error;
    fs::remove_all(path, error);
  }
  // A copy would name the same folder, and the first of the two to be destroyed would delete it
  // under the other.
  DataFolder(const DataFolder&) = delete;
  DataFolder& operator=(const DataFolder&) = delete;
  std::string Text() const { return path.string(); }

 private:
  fs::path path;
};

struct Installed {
  DataFolder folder;
  std::shared_ptr<Tracker::QWConfig> settings;
  ConfigurationValues registered;
  Tracker::PrivateKeyTexts serverKey;
};

Installed& State() {
  // A static local is initialised once, even with several threads, so later calls return the same
  // state and keys.
  static Installed* installed = [] {
    // The reach-out block must never open a window.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    auto* made = new Installed;
    auto& app = AppState::Get();
    app.SetHashedFilePath(Tracker::FileHandler::HashFolderText(made->folder.Text()));
    app.SetProductID("fuzz-product");
    made->settings =
        std::make_shared<Tracker::QWConfig>("http://127.0.0.1:9/kt.req", "fuzz-product", "1.0", "7", false);
    made->settings->SetFilePath(made->folder.Text() + "/");
    app.SetQwc(made->settings);

    auto record = Tracker::Config::Configuration::CreateConfig(*made->settings);
    Tracker::Config::Configuration::CreateKeyPair(*record);
    // Must follow CreateKeyPair: SPUK is copied from the modulus made there and would otherwise be
    // an empty text.
    record->Update([](ConfigurationValues& v) {
      v.ClientID = "fuzz-client";
      v.SessionID = Platform::NewGuidText();
      v.SPUK = v.PRKModulus.value_or(std::string());
    });
    // Taken after the update, so that each reset restores the client ID, session ID and SPUK as
    // well.
    made->registered = record->Snapshot();
    const auto& v = made->registered;
    // The next line dereferences all seven values, so a missing one ends the process here.
    if (!v.PRKModulus || !v.PRKExponent || !v.PRKp || !v.PRKq || !v.PRKdP || !v.PRKdQ || !v.PRKqInv) std::abort();
    made->serverKey = {*v.PRKModulus, *v.PRKExponent, *v.PRKp, *v.PRKq, *v.PRKdP, *v.PRKdQ, *v.PRKqInv};
    return made;
  }();
  return *installed;
}

}  // namespace

void InstallClientState() { (void)State(); }

void ResetClientState() {
  auto& installed = State();
  AppState::Get().SetConfigObj(std::make_shared<ConfigurationObj>(installed.registered));
  std::error_code error;
  // The error is ignored: an input that wrote no debug file leaves nothing to remove, and a failed
  // removal should not end the run.
  fs::remove(fs::path(installed.folder.Text()) / Tracker::FileHandler::kDebugFile, error);
}

std::string SignAsServer(const std::string& text) {
  return Tracker::Common::CreateSignatureWith(State().serverKey, Platform::AsBytes(text));
}

Platform::HttpResponse SigningServer::Send(const Platform::HttpRequest&) const {
  using Tracker::Transmit::RequestText::DecodeBody;
  using Tracker::Transmit::RequestText::TrimWhiteSpace;
  // The client verifies the trimmed, decoded text before the last line feed.
  const std::string text = TrimWhiteSpace(DecodeBody(body));
  Platform::HttpResponse response;
  response.Outcome = Platform::HttpOutcome::Answer;
  response.Status = 200;
  // The signature covers the text without the line feed that joins them. A body of "0" and a line
  // feed is trimmed to "0", signed as "0", and sent as "0", a line feed and the signature.
  response.Body = text + "\n" + SignAsServer(text);
  return response;
}

void AnswerEveryRequestWith(std::string body) {
  // Static because the HTTP client is given its address, which must stay valid after this function
  // returns. Each call only replaces the body.
  static SigningServer server;
  InstallClientState();
  ResetClientState();
  server.SetBody(std::move(body));
  Platform::HttpClient::SetForTesting(&server);
}

}  // namespace Quenwick::Fuzzing
