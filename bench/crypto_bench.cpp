// Each figure stands beside a floor measured in the same run: a raw SHA-256 of
// the same bytes for the public-key operations (what the work costs at least),
// and a plain atomic write or whole read of a file of the same size for the
// state file (what the disk costs at least).
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <filesystem>

#include "config/Configuration.h"
#include "core/AppState.h"
#include "core/Common.h"
#include "core/FileHandler.h"
#include "platform/FileSystem.h"
#include "platform/Guid.h"
#include "quenwick/QWConfig.h"

namespace {

using namespace Quenwick;
using namespace Quenwick::Tracker;

const std::string kText(300, 'q');  // about one signed request's parameters

const PrivateKeyTexts& Key() {
  static const PrivateKeyTexts key = GenerateKeyTexts(1024);
  return key;
}

// A data folder for the state file, made once for the run.
struct Folder {
  // The state-file calls below take no folder argument, so the folder reaches them through
  // AppState. The hashed path is built from the path without a trailing slash, while the settings
  // get it with one.
  Folder() : path((std::filesystem::temp_directory_path() / ("qwbench-" + Platform::NewGuidText())).string()) {
    std::filesystem::create_directory(path);
    settings = std::make_shared<QWConfig>("http://127.0.0.1:9/kt.req", "bench", "1.0", "1", false);
    settings->SetFilePath(path + "/");
    AppState::Get().SetHashedFilePath(FileHandler::HashFolderText(path));
    AppState::Get().SetQwc(settings);
  }
  // Runs at process exit. AppState lets go of the settings before their folder is deleted, and the
  // error_code overload keeps a failed removal from throwing out of a destructor.
  ~Folder() {
    AppState::Get().SetQwc(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
  std::shared_ptr<QWConfig> settings;
};

// The first call creates the folder and registers it with AppState, so this must be called before
// anything reads or writes the state file.
Folder& BenchFolder() {
  static Folder folder;
  return folder;
}

// Every member set, a key pair, a proxy with a password, 50 features.
const Config::ConfigurationObj& FullState() {
  static Config::ConfigurationObj* record = [] {
    auto* r = new Config::ConfigurationObj;
    Config::Configuration::CreateKeyPair(*r);
    r->Update([](Config::ConfigurationValues& v) {
      v.Proxy = std::make_shared<Config::QWProxy>();
      v.Proxy->SetAddress("http://proxy.example:3128");
      v.Proxy->SetUsername("user");
      v.Proxy->SetPassword("password");
      v.ClientID = Platform::NewGuidText();
      v.SPUK = *v.PUK;
      v.FingerPrint = Common::HashSHA256("machine");
      v.SDKBuiltFor = "cpp";
      for (int i = 0; i < 50; ++i) {
        v.FeatureList.emplace_back("Feature number " + std::to_string(i), i % 2 == 0);
        v.FeatureWhitelist.push_back("Feature number " + std::to_string(i));
      }
    });
    return r;
  }();
  return *record;
}

// The input is built before the loop, so only hashing is timed. The digest buffer holds the 32
// bytes SHA-256 produces.
void Sha256Floor(benchmark::State& state, std::size_t size) {
  const std::string data(size, 'q');
  unsigned char digest[32];
  for (auto _ : state) {
    EVP_Digest(data.data(), data.size(), digest, nullptr, EVP_sha256(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
}

void BM_Floor_Sha256OfText(benchmark::State& state) { Sha256Floor(state, kText.size()); }
BENCHMARK(BM_Floor_Sha256OfText);

void BM_CreateSignature(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Common::CreateSignatureWith(Key(), Platform::AsBytes(kText)));
}
BENCHMARK(BM_CreateSignature);

void BM_VerifySignature(benchmark::State& state) {
  const std::string signature = Common::CreateSignatureWith(Key(), Platform::AsBytes(kText));
  for (auto _ : state) {
    if (!Common::VerifySignature(signature, kText, Key().modulus)) state.SkipWithError("no match");
  }
}
BENCHMARK(BM_VerifySignature);

// 56 bytes equals the 24-byte build key plus the 32-byte hash that BM_EncryptString passes in.
void BM_Floor_Sha256OfBuildKey(benchmark::State& state) { Sha256Floor(state, 56); }
BENCHMARK(BM_Floor_Sha256OfBuildKey);

void BM_EncryptString(benchmark::State& state) {
  const std::string buildKey(24, 'k');
  const Platform::Bytes hash(32, 7);
  for (auto _ : state) benchmark::DoNotOptimize(Common::EncryptString(buildKey, hash, Key().modulus));
}
BENCHMARK(BM_EncryptString);

// Saves the full record and returns the file's text, which gives the floors their size.
// BenchFolder() is called for its side effect: it registers the folder that SaveConfig and PathOf
// depend on.
std::string StateFileText() {
  BenchFolder();
  Config::Configuration::SaveConfig(FullState());
  return *Platform::ReadWholeFile(FileHandler::PathOf(FileHandler::kConfigFile));
}

void BM_Floor_AtomicWriteOfSameSize(benchmark::State& state) {
  const std::string text = StateFileText();
  // A separate file in the same folder keeps the floor on the same disk without touching the state
  // file.
  const std::string path = BenchFolder().path + "/floor.xml";
  for (auto _ : state) Platform::WriteFileAtomically(path, text);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Floor_AtomicWriteOfSameSize)->Unit(benchmark::kMicrosecond);

void BM_SaveConfig(benchmark::State& state) {
  // Besides giving the size, this call builds the record and its key pair, which keeps key
  // generation out of the timed loop.
  const std::size_t size = StateFileText().size();
  for (auto _ : state) Config::Configuration::SaveConfig(FullState());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_SaveConfig)->Unit(benchmark::kMicrosecond);

void BM_Floor_ReadOfSameSize(benchmark::State& state) {
  const std::string text = StateFileText();
  const std::string path = BenchFolder().path + "/floor.xml";
  // Written once before timing, so the loop measures reads alone.
  Platform::WriteFileAtomically(path, text);
  for (auto _ : state) benchmark::DoNotOptimize(Platform::ReadWholeFile(path));
}
BENCHMARK(BM_Floor_ReadOfSameSize)->Unit(benchmark::kMicrosecond);

void BM_ReadConfigFile(benchmark::State& state) {
  // The returned text is not needed here; the call puts the state file in place for ReadConfigFile
  // to load.
  StateFileText();
  for (auto _ : state) {
    if (!Config::Configuration::ReadConfigFile()) state.SkipWithError("unreadable");
  }
}
BENCHMARK(BM_ReadConfigFile)->Unit(benchmark::kMicrosecond);

}  // namespace

// Benchmarks run in the order they were registered, so each floor is reported ahead of the
// operations it is compared with.
BENCHMARK_MAIN();
