// Protocol's handlers of the request types, one each; Protocol::HandleRequest
// reads the common fields, authenticates signed requests and dispatches here.
#include <algorithm>
#include <optional>

#include "FormDecoding.h"
#include "Payload.h"
#include "Protocol.h"
#include "Store.h"
#include "Text.h"

namespace Quenwick::Server {
namespace {

// An absent key and a value that is not a number both come back as nullopt, so callers choose the
// default themselves, mostly with value_or(0).
std::optional<std::int64_t> IntValue(const Payload& payload, std::string_view section, std::string_view key) {
  const auto text = payload.Value(section, key);
  return text ? ParseInt(*text) : std::nullopt;
}

// A GUID-formed client id from 16 random bytes (version 4 layout).
std::string NewClientId() {
  std::string hex = RandomToken(16);
  // Position 12 opens the third group of the id and carries the version digit.
  hex[12] = '4';
  // Position 16 opens the fourth group and must be one of 8, 9, a or b. The character code picks
  // it: 'c' is 99, and 99 % 4 = 3 gives 'b'.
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
  // A missing part counts as 0, so "2" and "2.0" are equal and neither is newer. "1.10" is newer
  // than "1.9", because the first parts tie and 10 > 9.
  for (std::size_t i = 0; i < parts; ++i) {
    const auto a = i < latestParts.size() ? ParseInt(latestParts[i]) : std::optional<std::int64_t>(0);
    const auto b = i < installedParts.size() ? ParseInt(installedParts[i]) : std::optional<std::int64_t>(0);
    // Reached only while all parts before this one tie. "2.x" against "1.x" is already decided by
    // 2 > 1, but "1.2b" against "1.1" ends here and counts as newer because the texts differ.
    if (!a || !b) return latest != installed;
    if (*a != *b) return *a > *b;
  }
  return false;
}

bool HasSetting(const SettingLines& settings, std::string_view name) {
  for (const auto& [key, value] : settings) {
    if (key == name) return true;
  }
  return false;
}

}  // namespace

// The rate limit, the key check and the decoding all come before the transaction, so a request
// that fails them never opens one. The client id is made here, not taken from the request.
Reply Protocol::HandleRegistration(const RequestFields& request, const std::string& publicKeyText,
                                   const RequestInfo& info, Context& context) {
  // Registration needs no proof, so one address could otherwise fill the
  // database with installations (one key pair made 5,600 a second).
  if (!registrations.Take(info.remote))
    throw Refusal(429, "registrations from this address come faster than the limit");
  try {
    PhaseTimer timer(times, Phase::Verify);
    // Parsed only to see whether it is a usable key; the result is dropped and the text itself is
    // stored. The catch turns a bad key into a 400 answer.
    PublicKey::FromModulusText(publicKeyText);
  } catch (const CryptoError& error) {
    throw Refusal(400, std::string("registration public key refused: ") + error.what());
  }
  Payload payload;
  {
    PhaseTimer timer(times, Phase::Decode);
    payload = ParsePayload(request.reqdata);
  }
  const std::string clientId = NewClientId();
  // Set before the transaction, so the caller's context names the new id even when the transaction
  // throws.
  context.clientId = clientId;
  SettingLines settings;
  {
    PhaseTimer timer(times, Phase::Database);
    settings = database.Transaction([&](SqlConnection& sql) {
      Store store(sql, request.now, options.maxFieldBytes);
      // Checked ahead of the writes, so a product that is not accepted leaves no product row or
      // installation behind.
      if (!store.AcceptsProduct(request.productId)) throw Refusal(403, "product is not accepted by this server");
      store.EnsureProduct(request.productId);
      store.InsertInstallation(Installation{clientId, request.productId, publicKeyText, {}}, request.fingerprint,
                               request.sdkVersion);
      store.SavePayload(clientId, request.productId, payload);
      return store.SettingsFor(clientId, request.productId);
    });
  }
  // One "name:value" line each, the settings after the two fixed ones, then "OK" with no line feed
  // as the end of the body. This answer does not pass through Signed; it is the one that gives the
  // client the server key.
  std::string answer = "clientid:" + clientId + "\nserverkey:" + serverKeyText + "\n";
  for (const auto& [key, value] : settings) answer += key + ":" + value + "\n";
  return Reply{200, answer + "OK", {}};
}

// Decoding happens before the transaction and signing after it, so the transaction covers only the
// database work. In between, the rate check, the stored payload, the chosen first line and the
// sync record all belong to one transaction.
Reply Protocol::HandleSync(const RequestFields& request, const Authenticated& sender, const RequestInfo& info) {
  Payload payload;
  {
    PhaseTimer timer(times, Phase::Decode);
    payload = ParsePayload(request.reqdata);
  }
  const auto logSequence = IntValue(payload, "CONFIG", "LOGSEQ");
  const auto privacyMode = IntValue(payload, "CONFIG", "PRIVACYMODE");
  const bool sendReachOut = payload.Value("INSTRUCTIONS", "SendReachOut").value_or("") == "1";
  // The same token is stored with the sync record and sent to the client as the session cookie,
  // which ties the two together.
  const std::string cookie = RandomToken(16);
  std::string text;
  {
    PhaseTimer timer(times, Phase::Database);
    text = database.Transaction([&](SqlConnection& sql) {
      Store store(sql, request.now, options.maxFieldBytes);
      Remember(store, sender, request.now);
      // The installation's syncs so far decide whether this one may run now.
      const auto burstStart = store.SyncTimeBack(sender.clientId, options.syncBurst);
      // With a burst of 10 and an interval of 60 the time found must lie at least 600 seconds
      // back: 599 is refused, 600 passes. Without such a time the sync passes. The check stands
      // before TakeInstruction, so a refused sync does not use up an instruction.
      if (burstStart && request.now - *burstStart < options.syncBurst * options.syncIntervalSeconds) {
        throw Refusal(429, "installation syncs more often than its limit");
      }
      store.TouchInstallation(sender.clientId, request.fingerprint, request.sdkVersion, sender.buildKey);
      store.SavePayload(sender.clientId, request.productId, payload);
      const auto instruction = store.TakeInstruction(sender.clientId);
      // A local list: the logseq line that may be added below goes into this answer only and is
      // not saved as a setting.
      SettingLines settings = store.SettingsFor(sender.clientId, request.productId);
      SyncRecord sync;
      sync.clientId = sender.clientId;
      sync.productId = request.productId;
      sync.sessions = IntValue(payload, "LOGINFO", "SESSIONS").value_or(0);
      sync.runtimeMinutes = IntValue(payload, "LOGINFO", "RUNTIME").value_or(0);
      // Becomes "open" only when the client is given an upload address and no logseq setting is in
      // force.
      sync.uploadState = "none";
      std::string firstLine;
      if (instruction) {
        firstLine = *instruction;
        // The client drops its log and starts a new one only when the CONFIG
        // block names the next sequence number; without one it would take the
        // instruction word for the upload address.
        if ((firstLine == "PURGELOG" || firstLine == "NOLOG") && !HasSetting(settings, "logseq")) {
          // A client that reports LOGSEQ 7 is told "logseq:8"; one that reports none is told 1.
          settings.emplace_back("logseq", std::to_string(logSequence.value_or(0) + 1));
        }
      } else if (privacyMode.value_or(0) != 0) {
        firstLine = "null";
      } else {
        firstLine = UploadUrl(info, sender.clientId);
        if (!HasSetting(settings, "logseq")) sync.uploadState = "open";
      }
      const auto reachOut = sendReachOut ? store.TakeReachOut(sender.clientId, request.productId) : std::nullopt;
      // Comes after the first line is chosen, because the record holds it, and after the rate
      // check, so refused syncs are not recorded.
      store.InsertSync(sync, logSequence, privacyMode, firstLine, cookie);
      std::string answer = firstLine + "\n\n****CONFIG";
      for (const auto& [key, value] : settings) answer += "\n" + key + ":" + value;
      if (reachOut) answer += "\n\n****REACHOUT\n" + *reachOut;
      return answer;
    });
  }
  return Reply{200, Signed(text), std::string(kSessionCookie) + "=" + cookie + "; Path=/; HttpOnly"};
}

Reply Protocol::HandleVersionCheck(const RequestFields& request, const Authenticated& sender, const RequestInfo&) {
  std::vector<std::pair<std::string, std::string>> lines;
  for (const std::string& line : Split(request.reqdata, "\n")) {
    const auto colon = line.find(':');
    // Cuts at the first colon, so a value may hold more of them: "A:b:c" gives "A" and "b:c".
    // Lines with no colon or nothing before it are skipped.
    if (colon != std::string::npos && colon > 0) lines.emplace_back(line.substr(0, colon), line.substr(colon + 1));
  }
  std::string installed;
  for (const auto& [key, value] : lines) {
    // When the key is repeated the last line wins.
    if (key == "PRODVERSION") installed = value;
  }
  std::string text;
  {
    PhaseTimer timer(times, Phase::Database);
    text = database.Transaction([&](SqlConnection& sql) {
      Store store(sql, request.now, options.maxFieldBytes);
      Remember(store, sender, request.now);
      store.TouchInstallation(sender.clientId, request.fingerprint, request.sdkVersion, sender.buildKey);
      store.SaveValues(sender.clientId, "PRODINFO", lines);
      const auto latest = store.FindLatestVersion(request.productId);
      // The answer is a bare "0" both when no version is known and when the installed one is
      // current. The explicit std::string gives both returns the one type that the lambda's
      // deduction needs.
      if (!latest || !IsNewer(latest->internal, installed)) return std::string("0");
      return "1\n" + latest->internal + "\n" + latest->friendly + "\n" + latest->downloadUrl + "\n" +
             latest->changelogUrl;
    });
  }
  return Reply{200, Signed(text), {}};
}

Reply Protocol::HandleMessageCheck(const RequestFields& request, const Authenticated& sender, const RequestInfo&) {
  const auto type = ParseInt(request.reqdata);
  // The whole of reqdata must be the number; the range is checked before the type reaches the
  // store.
  if (!type || *type < 0 || *type > 2) throw Refusal(400, "msgcheck data is not a message type (0, 1 or 2)");
  PendingMessage message;
  {
    PhaseTimer timer(times, Phase::Database);
    message = database.Transaction([&](SqlConnection& sql) {
      Store store(sql, request.now, options.maxFieldBytes);
      Remember(store, sender, request.now);
      store.TouchInstallation(sender.clientId, request.fingerprint, request.sdkVersion, sender.buildKey);
      return store.TakeMessage(sender.clientId, request.productId, *type);
    });
  }
  // The client reads the text between the first and the last line feed, so an
  // empty message still needs its (empty) line.
  const std::string text =
      message.count == 0 ? std::string("0\n")
                         : std::to_string(message.count) + "\n" + std::to_string(message.type) + ":" + message.body;
  // Two messages of type 1 with the body "Hi" give "2", a line feed and "1:Hi".
  return Reply{200, Signed(text), {}};
}

Reply Protocol::HandleUninstall(const RequestFields& request, const Authenticated& sender, const RequestInfo&) {
  {
    PhaseTimer timer(times, Phase::Database);
    database.Transaction([&](SqlConnection& sql) {
      Store store(sql, request.now, options.maxFieldBytes);
      Remember(store, sender, request.now);
      store.TouchInstallation(sender.clientId, request.fingerprint, request.sdkVersion, sender.buildKey);
      store.MarkUninstalled(sender.clientId);
    });
  }
  // Signed only once the transaction has returned; an exception inside it means the client gets no
  // "OK".
  return Reply{200, Signed("OK"), {}};
}

}  // namespace Quenwick::Server
