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
  std::string text;
  const std::size_t limit = LogLimit(threshold);
  const std::size_t maxLines = options.maxLogLines > 0 ? options.maxLogLines : std::max<std::size_t>(limit / 32, 1000);
  {
    PhaseTimer timer(times, Phase::Inflate);
    text = Gunzip(*logdata, limit);
  }
  EventLogReader reader(text, options.maxFieldBytes);
  const UploadRecord upload{sync->syncId,
                            clientId,
                            sync->productId,
                            sync->sessions,
                            sync->runtimeMinutes,
                            static_cast<std::int64_t>(logdata->size()),
                            static_cast<std::int64_t>(text.size())};

  // First the claim of the cookie and the upload's row; then the lines, in
  // batches of their own transactions, so that one large log never holds
  // the database's writer long enough to stall other clients.
  std::int64_t uploadId = 0;
  std::int64_t storedThrough = 0;
  bool whole = false;
  {
    PhaseTimer timer(times, Phase::Database);
    database.Transaction([&](SqlConnection& sql) {
      Store store(sql, now, options.maxFieldBytes);
      if (!store.ClaimUpload(sync->syncId)) throw Refusal(403, "session cookie was used already");
      if (!reader.Empty()) {
        // A log stored whole already (a replay, or a client that sent it
        // again) is accepted and not counted a second time.
        whole = store.StoredWhole(clientId, reader.Sequence(), reader.CreatedAt(), upload.logBytes);
        if (whole) return;
        storedThrough = store.StoredThrough(clientId, reader.Sequence(), reader.CreatedAt());
      }
      uploadId = store.BeginUpload(upload, reader.Empty() ? std::nullopt : std::optional(reader.Sequence()),
                                   reader.CreatedAt());
      if (reader.Empty()) store.FinishUpload(uploadId, 0, 0, std::nullopt, 0);
    });
  }
  if (whole) {
    log.Write("upload from client=" + clientId + ": log " + std::to_string(reader.Sequence()) +
              " was stored whole by an earlier upload; not stored again");
    return Reply{200, "accepted", {}};
  }
  if (reader.Empty()) return Reply{200, "accepted", {}};

  std::int64_t stored = 0, skipped = 0, beyondLimit = 0;
  std::vector<LogRow> batch;
  batch.reserve(options.uploadBatchRows);
  const auto flush = [&](bool last) {
    PhaseTimer timer(times, Phase::Database);
    database.Transaction([&](SqlConnection& sql) {
      Store store(sql, now, options.maxFieldBytes);
      store.InsertEvents(uploadId, upload, batch);
      if (last) store.FinishUpload(uploadId, stored, reader.BadLines(), reader.LimitKB(), upload.logBytes);
    });
    batch.clear();
  };
  for (LogRow row; reader.Next(row);) {
    if (row.lineNumber <= storedThrough) {
      ++skipped;
      continue;
    }
    if (static_cast<std::size_t>(stored) >= maxLines) {
      ++beyondLimit;
      continue;
    }
    batch.push_back(std::move(row));
    ++stored;
    if (batch.size() >= options.uploadBatchRows) flush(false);
  }
  flush(true);
  if (skipped > 0) {
    log.Write("upload from client=" + clientId + ": " + std::to_string(skipped) + " event lines of log " +
              std::to_string(reader.Sequence()) + " were stored by an earlier upload and were skipped");
  }
  if (reader.BadLines() > 0) {
    log.Write("upload from client=" + clientId + ": " + std::to_string(reader.BadLines()) +
              " event lines could not be read and were skipped");
  }
  if (beyondLimit > 0) {
    log.Write("upload from client=" + clientId + ": " + std::to_string(beyondLimit) +
              " event lines beyond the limit of " + std::to_string(maxLines) + " were not stored");
  }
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
