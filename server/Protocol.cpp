#include "Protocol.h"

#include <map>
#include <optional>

#include "FormDecoding.h"
#include "Gzip.h"
#include "Payload.h"
#include "RequestAuthentication.h"
#include "Store.h"
#include "Text.h"

namespace Quenwick::Server {
namespace {

const std::string& Field(const std::map<std::string, std::string>& fields, const std::string& name, int status = 400) {
  const auto found = fields.find(name);
  if (found == fields.end()) throw Refusal(status, "request lacks the field '" + name + "'");
  return found->second;
}

std::optional<std::int64_t> IntValue(const Payload& payload, std::string_view section, std::string_view key) {
  const auto text = payload.Value(section, key);
  return text ? ParseInt(*text) : std::nullopt;
}

// A GUID-formed client id from 16 random bytes (version 4 layout).
std::string NewClientId() {
  std::string hex = RandomToken(16);
  hex[12] = '4';
  hex[16] = "89ab"[hex[16] % 4];
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

// Dotted versions compare part by part as numbers; anything else compares as
// text, where only a difference counts as newer.
bool IsNewer(const std::string& latest, const std::string& installed) {
  const auto latestParts = Split(latest, ".");
  const auto installedParts = Split(installed, ".");
  const std::size_t parts = std::max(latestParts.size(), installedParts.size());
  for (std::size_t i = 0; i < parts; ++i) {
    const auto a = i < latestParts.size() ? ParseInt(latestParts[i]) : std::optional<std::int64_t>(0);
    const auto b = i < installedParts.size() ? ParseInt(installedParts[i]) : std::optional<std::int64_t>(0);
    if (!a || !b) return latest != installed;
    if (*a != *b) return *a > *b;
  }
  return false;
}

std::string CookieValue(std::string_view header, std::string_view name) {
  for (const std::string& piece : Split(header, ";")) {
    const std::string_view pair = Trim(piece);
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=') {
      return std::string(pair.substr(name.size() + 1));
    }
  }
  return {};
}

bool IsSafeHost(std::string_view host) {
  if (host.empty() || host.size() > 255) return false;
  for (const char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

std::string Clip(std::string_view text, std::size_t limit) { return std::string(text.substr(0, limit)); }

}  // namespace

Protocol::Protocol(Database& db, ServerKeyPair key, ServerLog& serverLog, ProtocolOptions opts)
    : database(db),
      serverKey(std::move(key)),
      serverKeyText(serverKey.PublicModulusText()),
      log(serverLog),
      options(std::move(opts)) {}

template <typename Handler>
Reply Protocol::Guarded(const RequestInfo& info, Context& context, Handler&& handler) {
  try {
    return handler();
  } catch (const Refusal& refusal) {
    return Refused(refusal.Status(), refusal.what(), info, context);
  } catch (const DatabaseError& error) {
    // Nothing was written (the transaction rolled back); the client retries at
    // its next sync.
    log.Write("failed " + std::string(error.Busy() ? "503 " : "500 ") + info.path + " from " + info.remote +
              " rtype=" + Clip(context.rtype, 40) + " client=" + Clip(context.clientId, 60) + ": " + error.what());
    return Reply{error.Busy() ? 503 : 500, "error: database unavailable\n", {}};
  } catch (const std::exception& error) {
    log.Write("failed 500 " + info.path + " from " + info.remote + ": " + error.what());
    return Reply{500, "error: internal failure\n", {}};
  }
}

Reply Protocol::Refused(int status, const std::string& reason, const RequestInfo& info, const Context& context) {
  const std::string rtype = Clip(context.rtype, 40);
  const std::string clientId = Clip(context.clientId, 60);
  log.Write("refused " + std::to_string(status) + " " + info.path + " from " + info.remote + " rtype=" + rtype +
            " client=" + clientId + ": " + reason);
  try {
    database.Transaction([&](SqlConnection& sql) {
      Store(sql, NowUnixSeconds())
          .InsertRefusal(Clip(info.remote, 80), Clip(info.path, 200), rtype, clientId, status, Clip(reason, 300));
    });
  } catch (const std::exception& error) {
    log.Write("could not record the refusal: " + std::string(error.what()));
  }
  return Reply{status, "error: " + reason + "\n", {}};
}

Reply Protocol::Refuse(int status, const std::string& reason, const RequestInfo& info) {
  return Refused(status, reason, info, Context{});
}

Reply Protocol::Probe() const { return Reply{200, "OK", {}}; }

std::string Protocol::Signed(const std::string& text) {
  PhaseTimer timer(times, Phase::Sign);
  return text + "\n" + Base64Encode(serverKey.Sign(text));
}

std::string Protocol::UploadUrl(const RequestInfo& info, const std::string& clientId) const {
  std::string origin = options.publicUrl;
  if (origin.empty())
    origin = std::string(info.tls ? "https://" : "http://") + (IsSafeHost(info.host) ? info.host : "127.0.0.1");
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin + options.base + "/upload?cid=" + clientId;
}

Reply Protocol::Request(std::string_view formBody, const RequestInfo& info) {
  Context context;
  return Guarded(info, context, [&] { return HandleRequest(formBody, info, context); });
}

Reply Protocol::Upload(const std::string* auth, const std::string* logdata, const RequestInfo& info) {
  Context context{"upload", {}};
  return Guarded(info, context, [&] { return HandleUpload(auth, logdata, info, context); });
}

Reply Protocol::HandleRequest(std::string_view formBody, const RequestInfo& info, Context& context) {
  std::map<std::string, std::string> fields;
  {
    PhaseTimer timer(times, Phase::Decode);
    fields = DecodeForm(formBody);
  }
  const std::string& rtype = Field(fields, "rtype");
  context.rtype = rtype;
  const std::string& productId = Field(fields, "productid");
  if (productId.empty() || productId.size() > 200) throw Refusal(400, "product id is empty or longer than 200 bytes");
  const std::string& timestamp = Field(fields, "timestamp");
  const std::string& fingerprint = Field(fields, "fingerprint");
  const std::string& sdkVersion = Field(fields, "sdkversion");
  const std::string& reqdata = Field(fields, "reqdata");
  const std::int64_t now = NowUnixSeconds();

  if (rtype == "newreg") {
    const std::string& publicKeyText = Field(fields, "pubkey");
    try {
      PhaseTimer timer(times, Phase::Verify);
      PublicKey::FromModulusText(publicKeyText);
    } catch (const CryptoError& error) {
      throw Refusal(400, std::string("registration public key refused: ") + error.what());
    }
    Payload payload;
    {
      PhaseTimer timer(times, Phase::Decode);
      payload = ParsePayload(reqdata);
    }
    const std::string clientId = NewClientId();
    context.clientId = clientId;
    SettingLines settings;
    {
      PhaseTimer timer(times, Phase::Database);
      settings = database.Transaction([&](SqlConnection& sql) {
        Store store(sql, now);
        store.EnsureProduct(productId);
        store.InsertInstallation(Installation{clientId, productId, publicKeyText, {}}, fingerprint, sdkVersion);
        store.SavePayload(clientId, productId, payload);
        return store.SettingsFor(clientId, productId);
      });
    }
    std::string answer = "clientid:" + clientId + "\nserverkey:" + serverKeyText + "\n";
    for (const auto& [key, value] : settings) answer += key + ":" + value + "\n";
    return Reply{200, answer + "OK", {}};
  }

  if (rtype != "sync" && rtype != "vercheck" && rtype != "msgcheck" && rtype != "uninst") {
    throw Refusal(400, "unknown request type");
  }
  const std::string& clientId = Field(fields, "clientid");
  context.clientId = clientId;
  const std::string& mcode = Field(fields, "mcode", 401);
  const std::string& pencode = Field(fields, "pencode", 401);

  // Authenticate before any transaction: the key of a client id never changes,
  // and the public-key work stays outside the database's locks.
  std::optional<Installation> installation;
  {
    PhaseTimer timer(times, Phase::Database);
    installation = database.Read([&](SqlConnection& sql) { return Store(sql, now).FindInstallation(clientId); });
  }
  if (!installation) throw Refusal(403, "unknown client id");
  if (installation->productId != productId) throw Refusal(403, "client id belongs to another product");
  const std::string signedText = rtype + productId + clientId + timestamp + fingerprint + sdkVersion + reqdata;
  {
    PhaseTimer timer(times, Phase::Verify);
    VerifyMcode(installation->publicKey, signedText, mcode);
  }
  std::string buildKey;
  {
    PhaseTimer timer(times, Phase::Decrypt);
    buildKey = DecryptBuildKey(serverKey, pencode, signedText);
  }

  if (rtype == "sync") {
    Payload payload;
    {
      PhaseTimer timer(times, Phase::Decode);
      payload = ParsePayload(reqdata);
    }
    const auto logSequence = IntValue(payload, "CONFIG", "LOGSEQ");
    const auto privacyMode = IntValue(payload, "CONFIG", "PRIVACYMODE");
    const bool sendReachOut = payload.Value("INSTRUCTIONS", "SendReachOut").value_or("") == "1";
    const std::string cookie = RandomToken(16);
    std::string text;
    {
      PhaseTimer timer(times, Phase::Database);
      text = database.Transaction([&](SqlConnection& sql) {
        Store store(sql, now);
        store.TouchInstallation(clientId, fingerprint, sdkVersion, buildKey);
        store.SavePayload(clientId, productId, payload);
        const auto instruction = store.TakeInstruction(clientId);
        SettingLines settings = store.SettingsFor(clientId, productId);
        const auto hasLogSeq = [&] {
          for (const auto& [key, value] : settings) {
            if (key == "logseq") return true;
          }
          return false;
        };
        SyncRecord sync;
        sync.clientId = clientId;
        sync.productId = productId;
        sync.sessions = IntValue(payload, "LOGINFO", "SESSIONS").value_or(0);
        sync.runtimeMinutes = IntValue(payload, "LOGINFO", "RUNTIME").value_or(0);
        sync.uploadState = "none";
        std::string firstLine;
        if (instruction) {
          firstLine = *instruction;
          // The client drops its log and starts a new one only when the CONFIG
          // block names the next sequence number; without one it would take the
          // instruction word for the upload address.
          if ((firstLine == "PURGELOG" || firstLine == "NOLOG") && !hasLogSeq()) {
            settings.emplace_back("logseq", std::to_string(logSequence.value_or(0) + 1));
          }
        } else if (privacyMode.value_or(0) != 0) {
          firstLine = "null";
        } else {
          firstLine = UploadUrl(info, clientId);
          if (!hasLogSeq()) sync.uploadState = "open";
        }
        const auto reachOut = sendReachOut ? store.TakeReachOut(clientId, productId) : std::nullopt;
        store.InsertSync(sync, logSequence, privacyMode, firstLine, cookie);
        std::string answer = firstLine + "\n\n****CONFIG";
        for (const auto& [key, value] : settings) answer += "\n" + key + ":" + value;
        if (reachOut) answer += "\n\n****REACHOUT\n" + *reachOut;
        return answer;
      });
    }
    return Reply{200, Signed(text), std::string(kSessionCookie) + "=" + cookie + "; Path=/; HttpOnly"};
  }

  if (rtype == "vercheck") {
    std::vector<std::pair<std::string, std::string>> lines;
    for (const std::string& line : Split(reqdata, "\n")) {
      const auto colon = line.find(':');
      if (colon != std::string::npos && colon > 0) lines.emplace_back(line.substr(0, colon), line.substr(colon + 1));
    }
    std::string installed;
    for (const auto& [key, value] : lines) {
      if (key == "PRODVERSION") installed = value;
    }
    std::string text;
    {
      PhaseTimer timer(times, Phase::Database);
      text = database.Transaction([&](SqlConnection& sql) {
        Store store(sql, now);
        store.TouchInstallation(clientId, fingerprint, sdkVersion, buildKey);
        store.SaveValues(clientId, "PRODINFO", lines);
        const auto latest = store.FindLatestVersion(productId);
        if (!latest || !IsNewer(latest->internal, installed)) return std::string("0");
        return "1\n" + latest->internal + "\n" + latest->friendly + "\n" + latest->downloadUrl + "\n" +
               latest->changelogUrl;
      });
    }
    return Reply{200, Signed(text), {}};
  }

  if (rtype == "msgcheck") {
    const auto type = ParseInt(reqdata);
    if (!type || *type < 0 || *type > 2) throw Refusal(400, "msgcheck data is not a message type (0, 1 or 2)");
    PendingMessage message;
    {
      PhaseTimer timer(times, Phase::Database);
      message = database.Transaction([&](SqlConnection& sql) {
        Store store(sql, now);
        store.TouchInstallation(clientId, fingerprint, sdkVersion, buildKey);
        return store.TakeMessage(clientId, productId, *type);
      });
    }
    // The client reads the text between the first and the last line feed, so an
    // empty message still needs its (empty) line.
    const std::string text =
        message.count == 0 ? std::string("0\n")
                           : std::to_string(message.count) + "\n" + std::to_string(message.type) + ":" + message.body;
    return Reply{200, Signed(text), {}};
  }

  {
    PhaseTimer timer(times, Phase::Database);
    database.Transaction([&](SqlConnection& sql) {
      Store store(sql, now);
      store.TouchInstallation(clientId, fingerprint, sdkVersion, buildKey);
      store.MarkUninstalled(clientId);
    });
  }
  return Reply{200, Signed("OK"), {}};
}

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
