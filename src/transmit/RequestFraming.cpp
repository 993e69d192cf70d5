// Framing and authentication of requests, and the answer's signature check.
#include <exception>

#include "core/AppState.h"
#include "core/Common.h"
#include "core/ConfigurationObj.h"
#include "core/FileHandler.h"
#include "log/EventLog.h"
#include "platform/Clock.h"
#include "platform/NumberFormat.h"
#include "transmit/CallHome.h"
#include "transmit/RequestText.h"

namespace Quenwick::Tracker::Transmit {

// Posts to /req1 below the given address; the overload below differs only in handing a cookie to
// HttpPost. BuildParams catches standard exceptions while gathering values, so such a failure does
// not stop the post.
std::optional<std::string> CallHome::DoCallHome(const std::string& url, const std::string& rtype,
                                                const std::string& reqData) {
  return HttpPost(url + "/req1", BuildParams(rtype, reqData));
}

std::optional<std::string> CallHome::DoCallHome(const std::string& url, const std::string& rtype,
                                                const std::string& reqData, Cookie& cookie) {
  return HttpPost(url + "/req1", BuildParams(rtype, reqData), cookie);
}

std::string CallHome::BuildParams(const std::string& rtype, const std::string& reqData) {
  RequestParameters parameters;
  parameters.RequestType = rtype;
  try {
    const double seconds = static_cast<double>(Platform::Clock::Current().Now().time_since_epoch().count()) / 1e7;
    parameters.Timestamp = TimestampText(seconds, Platform::CultureDecimalSeparator());
    parameters.ProductID = AppState::Get().ProductID();
    const auto config = AppState::Get().ConfigObj();
    if (!config) throw std::runtime_error("no client state for the request");
    const auto v = config->Snapshot();
    parameters.ClientID = v.ClientID;
    parameters.PubKey = v.CleanPUK.value_or(std::string());
    parameters.FingerPrint = v.FingerPrint.value_or(std::string());
    parameters.SDKVersion = Config::ConfigurationObj::SDKVersionFor(v.SDKBuiltFor);
    parameters.RequestData = reqData;
    if (RequestText::AuthenticationCodesDue(rtype, v.ClientID)) {
      std::vector<std::uint8_t> hash;
      parameters.MCode = GenerateMCode(hash, rtype, parameters.Timestamp, reqData);
      parameters.PenCode = GeneratePenCode(hash);
    }
  } catch (const std::exception& e) {
    // What was gathered so far is sent all the same.
    FileHandler::LogError("BuildParams", e.what());
  }
  return ParameterString(parameters);
}

// Signs seven values joined without separators, in this order and before any percent-encoding, so
// a change to either alters the signed text. The hash parameter is an output: the SHA-256 of the
// same text, or empty when hashing gives no result.
std::string CallHome::GenerateMCode(std::vector<std::uint8_t>& hash, const std::string& rtype,
                                    const std::string& timestamp, const std::string& reqData) {
  const auto config = AppState::Get().ConfigObj();
  if (!config) throw std::runtime_error("no client state to sign with");
  const auto v = config->Snapshot();
  const std::string text = rtype + AppState::Get().ProductID() + v.ClientID + timestamp +
                           v.FingerPrint.value_or(std::string()) +
                           Config::ConfigurationObj::SDKVersionFor(v.SDKBuiltFor) + reqData;
  hash = Common::HashSHA256ToByteArray(text).value_or(std::vector<std::uint8_t>());
  return Common::CreateSignature(text);
}

std::string CallHome::GeneratePenCode(const std::vector<std::uint8_t>& hash) {
  const auto config = AppState::Get().ConfigObj();
  if (!config) throw std::runtime_error("no client state to encrypt for");
  const auto v = config->Snapshot();
  return Common::EncryptString(v.BuildKey, hash, v.SPUK);
}

// Splits at the last line feed, which belongs to neither part: "a\nb\nS" gives the signature "S"
// over the text "a\nb". A missing line feed, client state or key, and any exception, all count as
// a failed check.
bool CallHome::VerifyMac(const std::string& response) {
  try {
    const auto lastLineFeed = response.rfind('\n');
    if (lastLineFeed == std::string::npos) return false;
    const auto config = AppState::Get().ConfigObj();
    if (!config) return false;
    const std::string serverKey = config->Read([](const Config::ConfigurationValues& v) { return v.SPUK; });
    if (serverKey.empty()) return false;
    return Common::VerifySignature(response.substr(lastLineFeed + 1), response.substr(0, lastLineFeed), serverKey);
  } catch (...) {
    return false;
  }
}

std::optional<std::string> CallHome::DoSecondRequest(const std::string& url, const Cookie& cookie,
                                                     EventLog::CompressedLog& uploaded) {
  auto compressed = EventLog::CompressFileForUpload();
  if (!compressed) return std::nullopt;
  uploaded = std::move(*compressed);
  const std::string signature = Common::CreateSignature(uploaded.bytes);
  return HttpPostMultiPart(url, BuildMultipartBody(signature, uploaded.bytes), cookie);
}

}  // namespace Quenwick::Tracker::Transmit
