// Protocol's handler of log uploads: the sync's session cookie names the sync
// that asked for the log, and the installation's signature covers its bytes.
#include <optional>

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

}  // namespace

Reply Protocol::HandleUpload(const std::string* auth, const std::string* logdata, const RequestInfo& info,
                             Context& context) {
  const std::string& clientId = info.uploadClientId;
  context.clientId = clientId;
  if (clientId.empty()) throw Refusal(400, "upload address lacks its cid");
  if (auth == nullptr || logdata == nullptr) throw Refusal(400, "upload lacks its 'auth' or 'logdata' part");
  const std::string cookie = CookieValue(info.cookieHeader, kSessionCookie);
  if (cookie.empty()) throw Refusal(401, "upload without a session cookie");
  const std::int64_t now = NowUnixSeconds();

  std::optional<SyncRecord> sync;
  std::optional<Installation> installation;
  {
    PhaseTimer timer(times, Phase::Database);
    database.Read([&](SqlConnection& sql) {
      Store store(sql, now);
      sync = store.FindSyncByCookie(cookie);
      installation = store.FindInstallation(clientId);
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
  std::string text;
  ParsedLog parsed;
  {
    PhaseTimer timer(times, Phase::Inflate);
    text = Gunzip(*logdata, options.maxLogBytes);
    parsed = ParseEventLog(text);
  }
  std::int64_t storedAlready = 0;
  {
    PhaseTimer timer(times, Phase::Database);
    database.Transaction([&](SqlConnection& sql) {
      Store store(sql, now);
      if (!store.ClaimUpload(sync->syncId)) throw Refusal(403, "session cookie was used already");
      UploadRecord upload{sync->syncId,
                          clientId,
                          sync->productId,
                          sync->sessions,
                          sync->runtimeMinutes,
                          static_cast<std::int64_t>(logdata->size()),
                          static_cast<std::int64_t>(text.size())};
      storedAlready = store.InsertUpload(upload, parsed);
    });
  }
  if (storedAlready > 0) {
    log.Write("upload from client=" + clientId + ": " + std::to_string(storedAlready) + " event lines of log " +
              std::to_string(parsed.sequence) + " were stored by an earlier upload and were skipped");
  }
  if (parsed.badLines > 0) {
    log.Write("upload from client=" + clientId + ": " + std::to_string(parsed.badLines) +
              " event lines could not be read and were skipped");
  }
  return Reply{200, "accepted", {}};
}

}  // namespace Quenwick::Server
