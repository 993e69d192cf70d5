/*
 * Takes a client's form request or upload from raw fields to a Reply. The public entry points run
 * their handler inside Guarded, which turns exceptions into error answers, so the code below it
 * simply throws a Refusal to stop. A Context travels along and is filled as fields become known,
 * which lets a refusal be recorded with its request type and client id. Apart from registration, a
 * form request is authenticated before its handler is called.
 */
#include "Protocol.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "FormDecoding.h"
#include "RequestAuthentication.h"
#include "Store.h"
#include "Text.h"

namespace Quenwick::Server {
namespace {

// The field's value, moved out of the form (each is read once).
std::string TakeField(std::map<std::string, std::string>& form, const std::string& name, int status = 400) {
  const auto found = form.find(name);
  if (found == form.end()) throw Refusal(status, "request lacks the field '" + name + "'");
  // The entry stays in the map with a moved-from value, so a second take of the same name would
  // find it but could not rely on its content.
  return std::move(found->second);
}

// The host comes from the request and goes into the upload address, so only characters of host
// names, ports and bracketed IPv6 addresses pass. For an empty or refused host, UploadUrl falls
// back to 127.0.0.1.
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

// Members are built in the order of their declaration, not of this list: serverKey must be
// declared before serverKeyText, and options before refusals and registrations, which read it.
Protocol::Protocol(Database& db, ServerKeyPair key, ServerLog& serverLog, ProtocolOptions opts)
    : database(db),
      serverKey(std::move(key)),
      serverKeyText(serverKey.PublicModulusText()),
      log(serverLog),
      options(std::move(opts)),
      refusals(db, serverLog, options.maxRefusalRows,
               [window = options.replayWindowSeconds](SqlConnection& sql, std::int64_t now) {
                 // With a window of 600 and now at 10000, rows older than 9400 go and one at
                 // exactly 9400 stays. The lambda holds its own copy of the window.
                 sql.Execute("DELETE FROM seen_requests WHERE at_unix < $1", {now - window});
               }),
      registrations(options.registrationsPerMinute) {}

// The context is taken by reference because the handler fills it while it runs; what was set
// before a throw is still there for the log. The first matching catch wins, so the one for
// std::exception has to stay last.
template <typename Handler>
Reply Protocol::Guarded(const RequestInfo& info, Context& context, Handler&& handler) {
  try {
    return handler();
  } catch (const Refusal& refusal) {
    return Refused(refusal.Status(), refusal.what(), info, context, refusal.Answered());
  } catch (const DatabaseError& error) {
    // Nothing was written (the transaction rolled back); the client retries at
    // its next sync.
    log.Write("failed " + std::string(error.Busy() ? "503 " : "500 ") + Clip(info.path, 200) + " from " + info.remote +
              " rtype=" + Clip(context.rtype, 40) + " client=" + Clip(context.clientId, 60) + ": " + error.what());
    return Reply{error.Busy() ? 503 : 500, "error: database unavailable\n", {}};
  } catch (const std::exception& error) {
    log.Write("failed 500 " + Clip(info.path, 200) + " from " + info.remote + ": " + error.what());
    return Reply{500, "error: internal failure\n", {}};
  }
}

// The ledger gets the full reason. The client sees `answered` instead when that is not empty, so a
// refusal can tell the client something other than what is recorded.
Reply Protocol::Refused(int status, const std::string& reason, const RequestInfo& info, const Context& context,
                        const std::string& answered) {
  refusals.Record(info.remote, info.path, context.rtype, context.clientId, status, reason);
  return Reply{status, "error: " + (answered.empty() ? reason : answered) + "\n", {}};
}

Reply Protocol::Refuse(int status, const std::string& reason, const RequestInfo& info) {
  return Refused(status, reason, info, Context{});
}

// The replay check comes first, so a repeated request gets 403 even from a client over its limit.
// The limit itself is still allowed: with 30, a count of 30 passes and 31 gets 429.
void Protocol::Remember(Store& store, const Authenticated& sender, std::int64_t now) {
  if (!store.RememberRequest(sender.clientId, sender.requestKey)) {
    throw Refusal(403, "request was answered before (a replay)");
  }
  if (store.RequestsSince(sender.clientId, now - 600) > options.maxRequestsPerTenMinutes) {
    throw Refusal(429, "installation sends more requests than its limit");
  }
}

Reply Protocol::Probe() const { return Reply{200, "OK", {}}; }

// The signature covers the text alone, without the newline that joins the two. Base64 follows that
// last newline, so the text may hold line breaks of its own.
std::string Protocol::Signed(const std::string& text) {
  PhaseTimer timer(times, Phase::Sign);
  return text + "\n" + Base64Encode(serverKey.Sign(text));
}

std::string Protocol::UploadUrl(const RequestInfo& info, const std::string& clientId) const {
  std::string origin = options.publicUrl;
  // A configured public URL takes precedence over the request's host. Trailing slashes are cut
  // below, so that the base path does not follow a doubled slash.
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
  // The type is preset here, so even the first refusal of an upload is recorded under "upload".
  Context context{"upload", {}};
  return Guarded(info, context, [&] { return HandleUpload(auth, logdata, info, context); });
}

// The checks run in a fixed order, and the first that fails names the refusal:
// the common fields, then (for every type but a registration) the known type,
// the signature fields, the installation, mcode and pencode.
Reply Protocol::HandleRequest(std::string_view formBody, const RequestInfo& info, Context& context) {
  static constexpr std::array<std::pair<std::string_view, SignedRequestHandler>, 4> kSignedRequests{{
      {"sync", &Protocol::HandleSync},
      {"vercheck", &Protocol::HandleVersionCheck},
      {"msgcheck", &Protocol::HandleMessageCheck},
      {"uninst", &Protocol::HandleUninstall},
  }};

  Form form;
  {
    PhaseTimer timer(times, Phase::Decode);
    form = DecodeForm(formBody);
  }
  RequestFields request;
  request.rtype = TakeField(form, "rtype");
  // Set at once, so that a refusal over any later field is recorded with the type.
  context.rtype = request.rtype;
  request.productId = TakeField(form, "productid");
  if (request.productId.empty() || request.productId.size() > 200) {
    throw Refusal(400, "product id is empty or longer than 200 bytes");
  }
  request.timestamp = TakeField(form, "timestamp");
  request.fingerprint = TakeField(form, "fingerprint");
  request.sdkVersion = TakeField(form, "sdkversion");
  request.reqdata = TakeField(form, "reqdata");
  // Read once, so the steps that take the time from `request` agree on it.
  request.now = NowUnixSeconds();

  // Registration branches off before Authenticate because it sends a public key in place of a
  // client id and signature. A missing pubkey is refused before HandleRegistration is entered.
  if (request.rtype == "newreg") return HandleRegistration(request, TakeField(form, "pubkey"), info, context);
  const auto handler = std::find_if(kSignedRequests.begin(), kSignedRequests.end(),
                                    [&](const auto& entry) { return entry.first == request.rtype; });
  if (handler == kSignedRequests.end()) throw Refusal(400, "unknown request type");
  const Authenticated sender = Authenticate(form, request, context);
  return (this->*handler->second)(request, sender, info);
}

Protocol::Authenticated Protocol::Authenticate(Form& form, const RequestFields& request, Context& context) {
  Authenticated sender;
  sender.clientId = TakeField(form, "clientid");
  context.clientId = sender.clientId;
  // Absent signature fields give 401, unlike the 400 for other missing fields.
  const std::string mcode = TakeField(form, "mcode", 401);
  const std::string pencode = TakeField(form, "pencode", 401);

  // Before any transaction: the key of a client id never changes, and the
  // public-key work stays outside the database's locks.
  std::optional<Installation> installation;
  {
    PhaseTimer timer(times, Phase::Database);
    installation =
        database.Read([&](SqlConnection& sql) { return Store(sql, request.now).FindInstallation(sender.clientId); });
  }
  if (!installation) throw Refusal(403, "unknown client id");
  if (installation->productId != request.productId) throw Refusal(403, "client id belongs to another product");
  // The same signed text goes into both the mcode check and the pencode decryption.
  const std::string signedText = request.SignedText(sender.clientId);
  {
    PhaseTimer timer(times, Phase::Verify);
    VerifyMcode(installation->publicKey, signedText, mcode);
  }
  {
    PhaseTimer timer(times, Phase::Decrypt);
    sender.buildKey = DecryptBuildKey(serverKey, pencode, signedText);
  }
  // The key depends on mcode alone, so the same mcode sent again gives the same key, which is how
  // Remember recognizes a replay. The 32 hex digits are the first 16 bytes of the hash, a fixed
  // length whatever the size of mcode.
  sender.requestKey = HexEncode(Sha256(mcode)).substr(0, 32);
  return sender;
}

}  // namespace Quenwick::Server
