// The qwconfig.xml reader, from the file as the loader reads it. A state that
// reads must write and read back to the same values.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "config/Configuration.h"
#include "config/ConfigurationFile.h"
#include "config/ConfigurationXml.h"
#include "core/FileHandler.h"
#include "platform/FileSystem.h"
#include "support/FuzzClientState.h"

namespace {

using Quenwick::Tracker::Config::ConfigurationValues;

// The secrets are protected with a fresh nonce on every write, so the file
// texts are compared without them and the secrets by value.
std::string TextWithoutSecrets(ConfigurationValues values) {
  for (auto* member : {&values.PRKExponent, &values.PRKModulus, &values.PRKp, &values.PRKq, &values.PRKdP,
                       &values.PRKdQ, &values.PRKqInv})
    member->reset();
  if (values.Proxy) {
    values.Proxy = std::make_shared<Quenwick::Tracker::Config::QWProxy>(*values.Proxy);
    values.Proxy->SetPassword("");
  }
  return Quenwick::Tracker::Config::DocumentText(*Quenwick::Tracker::Config::ConfigurationDocument(values));
}

std::optional<std::string> ProxyPassword(const ConfigurationValues& values) {
  if (!values.Proxy) return std::nullopt;
  return values.Proxy->Password();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using Quenwick::Tracker::Config::Configuration;
  Quenwick::Fuzzing::InstallClientState();
  Quenwick::Fuzzing::ResetClientState();
  const std::string path = Quenwick::Tracker::FileHandler::PathOf(Quenwick::Tracker::FileHandler::kConfigFile);
  Quenwick::Platform::WriteFileAtomically(path, std::string(reinterpret_cast<const char*>(data), size));
  const auto read = Configuration::ReadConfigFile();
  if (!read) return 0;

  const ConfigurationValues first = read->Snapshot();
  Configuration::SaveConfig(*read);
  const auto again = Configuration::ReadConfigFile();
  if (!again) __builtin_trap();  // what the library wrote it cannot read
  const ConfigurationValues second = again->Snapshot();
  if (TextWithoutSecrets(first) != TextWithoutSecrets(second)) __builtin_trap();
  if (first.PRKExponent != second.PRKExponent || first.PRKModulus != second.PRKModulus || first.PRKp != second.PRKp ||
      first.PRKq != second.PRKq || first.PRKdP != second.PRKdP || first.PRKdQ != second.PRKdQ ||
      first.PRKqInv != second.PRKqInv || ProxyPassword(first) != ProxyPassword(second))
    __builtin_trap();
  return 0;
}
