// Protocol's handler of log uploads: the sync's session cookie names the sync
// that asked for the log, and the installation's signature covers its bytes.
#include <algorithm>
#include <optional>
#include <vector>

#include "EventLogParser.h"
#include "FormDecoding.h"
#include "Gzip.h"
#include "Protocol.h"
#include "Store.h"
#include "Text.h"

namespace Quenwick::Server {
namespace {

std::string CookieValue(std::string_view header, std::string_view name) {
  for (const std::string& piece : Split(header, ";")) {
    const std::string_view pair = Trim(piece);
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=') {
      return std::string(pair.substr(name.size() + 1));
    }
  }
  return {};
}

bool IsToken(std::string_view text) {
  return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The GUID form of the client ids that registrations hand out.
bool IsClientId(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = text[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

Reply Protocol::HandleUpload(const std::string* auth, const std::string* logdata, const RequestInfo& info,
                             Context& context) {
  const std::string& clientId = info.uploadClientId;
  context.clientId = clientId;
  if (clientId.empty()) throw Refusal(400, "upload address lacks its cid");
  if (auth == nullptr || logdata == nullptr) throw Refusal(400, "upload lacks its 'auth' or 'logdata' part");
  const std::string cookie = CookieValue(info.cookieHeader, kSessionCookie);
  if (cookie.empty()) throw Refusal(401, "upload without a session cookie");
  // Cookies are our own tokens; anything else is no cookie of ours, and never
  // reaches the database (whose text columns take only UTF-8).
  if (!IsToken(cookie)) throw Refusal(403, "unknown session cookie");
  if (!IsClientId(clientId)) throw Refusal(400, "upload address's cid is not a client id");
  const std::int64_t now = NowUnixSeconds();

  std::optional<SyncRecord> sync;
  std::optional<Installation> installation;
  std::optional<std::string> threshold;
  {
    PhaseTimer timer(times, Phase::Database);
    database.Read([&](SqlConnection& sql) {
      Store store(sql, now);
      sync = store.FindSyncByCookie(cookie);
      installation = store.FindInstallation(clientId);
      if (sync) threshold = store.SettingValue(sync->productId, "filesizethreshold");
    });
  }
  if (!sync) throw Refusal(403, "unknown session cookie");
  if (sync->clientId != clientId || !installation) throw Refusal(403, "session cookie belongs to another installation");
  if (!sync->latest) throw Refusal(403, "session cookie is from an earlier sync");
  if (sync->uploadState == "used") throw Refusal(403, "session cookie was used already");
  if (sync->uploadState != "open") throw Refusal(403, "the sync of this session cookie asked for no upload");
  if (now - sync->atUnix > options.cookieLifetimeSeconds) throw Refusal(403, "session cookie has expired");
  {
    PhaseTimer timer(times, Phase::Verify);
    const auto signature = Base64Decode(Trim(*auth));
    if (!signature) throw Refusal(400, "upload auth is not Base64");
    if (!PublicKey::FromModulusText(installation->publicKey).Verify(*logdata, *signature)) {
      throw Refusal(403, "upload auth signature does not verify");
    }
  }
  const std::size_t limit = LogLimit(threshold);
  const std::size_t maxLines = options.maxLogLines > 0 ? options.maxLogLines : std::max<std::size_t>(limit / 32, 1000);
  {
    // Only the start is read here, so that the answer never waits for a large
    // log to be parsed: what is not gzip or no event log, or tells a size
    // beyond the limit, is refused now; the worker reads the rest.
    PhaseTimer timer(times, Phase::Inflate);
    bool whole = false;
    const std::string start = GunzipStart(*logdata, 4096, limit, whole);
    CheckLogStart(start, whole);
  }
  QueuedUpload queued;
  queued.syncId = sync->syncId;
  queued.clientId = clientId;
  queued.productId = sync->productId;
  queued.receivedUnix = now;
  queued.sessions = sync->sessions;
  queued.runtimeMinutes = sync->runtimeMinutes;
  queued.logLimit = static_cast<std::int64_t>(limit);
  queued.maxLines = static_cast<std::int64_t>(maxLines);
  queued.logdata = *logdata;
  {
    // "accepted" tells the client to let its log go: only once the log is on
    // the disk, together with the claim of the cookie.
    PhaseTimer timer(times, Phase::Database);
    database.DurableTransaction([&](SqlConnection& sql) {
      Store store(sql, now, options.maxFieldBytes);
      if (!store.ClaimUpload(sync->syncId)) throw Refusal(403, "session cookie was used already");
      store.QueueUpload(queued);
    });
  }
  if (onAccepted) onAccepted();
  return Reply{200, "accepted", {}};
}

std::size_t Protocol::LogLimit(const std::optional<std::string>& fileSizeThresholdKB) const {
  if (options.maxLogBytes > 0) return options.maxLogBytes;
  constexpr std::int64_t kClientDefaultKB = 1024;
  const auto kb = fileSizeThresholdKB ? ParseInt(*fileSizeThresholdKB) : std::nullopt;
  const std::int64_t threshold = kb && *kb > 0 ? *kb : kClientDefaultKB;
  // The client stops its log at the threshold and adds a line or two; four
  // times it leaves room for the lines written while a sync runs.
  return static_cast<std::size_t>(std::min<std::int64_t>(threshold, std::int64_t{1} << 30)) * 4u * 1024u;
}

}  // namespace Quenwick::Server
