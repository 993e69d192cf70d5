#ifndef QWSERVER_STORE_H
#define QWSERVER_STORE_H

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "EventLogParser.h"
#include "Payload.h"
#include "db/SqlDatabase.h"

// The server's records, read and written inside the caller's transaction.
namespace Quenwick::Server {

struct Installation {
  std::string clientId;
  std::string productId;
  std::string publicKey;
  std::string pendingInstruction;
};

struct SyncRecord {
  std::int64_t syncId = 0;
  std::string clientId;
  std::string productId;
  std::int64_t atUnix = 0;
  std::int64_t sessions = 0;
  std::int64_t runtimeMinutes = 0;
  std::string uploadState;  // "none", "open", "used"
  bool latest = false;      // no later sync of the same installation
};

struct LatestVersion {
  std::string internal, friendly, downloadUrl, changelogUrl;
};

struct PendingMessage {
  std::int64_t count = 0;  // undelivered messages of the asked-for type
  std::int64_t id = 0;
  std::int64_t type = 0;
  std::string body;
};

struct UploadRecord {
  std::int64_t syncId = 0;
  std::string clientId, productId;
  std::int64_t sessions = 0, runtimeMinutes = 0;
  std::int64_t compressedBytes = 0, logBytes = 0;
};

// An accepted upload waiting in the queue for a parsing worker.
struct QueuedUpload {
  std::int64_t queueId = 0;
  std::int64_t syncId = 0;
  std::string clientId, productId;
  std::int64_t receivedUnix = 0;
  std::int64_t sessions = 0, runtimeMinutes = 0;
  std::int64_t logLimit = 0, maxLines = 0;
  std::string logdata;        // the gzip as uploaded
  std::int64_t uploadId = 0;  // its uploads row, 0 until a worker made it
  std::int64_t attempts = 0;  // leases taken, this one included
};

// The daily rollups, summed over every day kept; productId empty: all products.
struct EventCount {
  std::string code;
  std::string name;  // the feature name of custom events (0010, 0014), else empty
  std::int64_t lines = 0, installations = 0;
  std::string firstDay, lastDay;  // "YYYY-MM-DD"
};

struct DayEventCounts {
  std::string day;
  std::int64_t lines = 0, customEvents = 0, exceptions = 0, sessionStarts = 0, installations = 0;
};

struct ExceptionCount {
  std::string className, method, message;
  std::int64_t lines = 0, installations = 0;
  std::string lastAt;
};

using SettingLines = std::vector<std::pair<std::string, std::string>>;

// The operator's views of the records (qwserver admin).
struct ProductSummary {
  std::string productId, createdAt;
  std::int64_t installations = 0, settings = 0;
};

struct ProductSetting {
  std::string key, value;
  std::int64_t revision = 0;
};

struct QueuedMessage {
  std::int64_t id = 0;
  std::int64_t type = 0;  // 1 text, 2 URL
  std::string body, createdAt;
  std::int64_t deliveries = 0;
};

struct QueuedReachOut {
  std::int64_t id = 0;
  std::string size;
  std::int64_t position = 0;
  std::string url, createdAt;
  std::int64_t deliveries = 0;
};

class Store {
 public:
  // Client texts are stored cut to `maxFieldBytes`.
  Store(SqlConnection& connection, std::int64_t nowUnix, std::size_t maxFieldBytes = 2048)
      : sql(connection), now(nowUnix), nowText(IsoTimeOf(nowUnix)), maxField(maxFieldBytes) {}

  void EnsureProduct(const std::string& productId);
  void InsertInstallation(const Installation& installation, const std::string& fingerprint,
                          const std::string& sdkVersion);
  std::optional<Installation> FindInstallation(const std::string& clientId);
  void TouchInstallation(const std::string& clientId, const std::string& fingerprint, const std::string& sdkVersion,
                         const std::string& buildKey);
  void MarkUninstalled(const std::string& clientId);
  // Takes the instruction queued for the installation, clearing it.
  std::optional<std::string> TakeInstruction(const std::string& clientId);

  // Keeps the latest value of every line of every section, and every feature
  // name of the INSTRUCTIONS section's FTlist line.
  // Values and names are cut to `maxField` bytes; at most kMaxFeatureNames
  // feature names of one payload are taken.
  static constexpr std::size_t kMaxFeatureNames = 1000;
  void SavePayload(const std::string& clientId, const std::string& productId, const Payload& payload);
  void SaveValues(const std::string& clientId, const std::string& section,
                  const std::vector<std::pair<std::string, std::string>>& entries);

  // The product's settings for this installation; one-shot settings that it has
  // not had at their current revision are included and marked as delivered.
  SettingLines SettingsFor(const std::string& clientId, const std::string& productId);

  std::int64_t InsertSync(const SyncRecord& sync, std::optional<std::int64_t> logSequence,
                          std::optional<std::int64_t> privacyMode, const std::string& firstLine,
                          const std::string& cookie);
  std::optional<SyncRecord> FindSyncByCookie(const std::string& cookie);
  // Moves the sync's upload from "open" to "used"; false when it was not open
  // (a second upload with the same cookie, or one racing it).
  bool ClaimUpload(std::int64_t syncId);
  // An upload is stored in steps, each in a transaction of its own, so that
  // one large log never holds the database's writer for long. A log is known
  // by its installation and header (sequence number and creation time) and
  // only ever grows at its end.
  // The last line number of the log that an earlier upload stored.
  std::int64_t StoredThrough(const std::string& clientId, std::int64_t sequence, const std::string& createdAt);
  // Whether an earlier upload of the log was stored to its end with at least
  // `logBytes` bytes (the same log, or a longer one).
  bool StoredWhole(const std::string& clientId, std::int64_t sequence, const std::string& createdAt,
                   std::int64_t logBytes);
  // The upload's row, without its counts yet; its id. No sequence: an empty log.
  std::int64_t BeginUpload(const UploadRecord& upload, std::optional<std::int64_t> sequence,
                           const std::string& createdAt);
  void InsertEvents(std::int64_t uploadId, const UploadRecord& upload, const std::vector<LogRow>& rows);
  // Raw event lines of days before `day` ("YYYY-MM-DD"), at most `limit` of
  // them; the daily rollups keep their counts. The number removed.
  std::int64_t RemoveEventsBefore(const std::string& day, std::int64_t limit);
  void FinishUpload(std::int64_t uploadId, std::int64_t eventCount, std::int64_t badLines,
                    std::optional<std::int64_t> limitKB, std::int64_t logBytes);

  // The queue of accepted uploads (UploadQueue.cpp). Each is leased to one
  // worker at a time, until `leaseUntil`; a lease that ran out (its worker
  // died) is taken by the next worker that asks. Of one installation's
  // uploads only the oldest is handed out, so that they are parsed in order
  // and never two at once.
  std::int64_t QueueUpload(const QueuedUpload& upload);
  std::optional<QueuedUpload> LeaseQueuedUpload(const std::string& token, std::int64_t leaseUntil);
  // Extends the lease; false when it is no longer `token`'s (another worker
  // took the upload over), and the caller must stop.
  bool RenewLease(std::int64_t queueId, const std::string& token, std::int64_t leaseUntil);
  void SetQueuedUploadRow(std::int64_t queueId, std::int64_t uploadId);
  void DropQueuedUpload(std::int64_t queueId);
  // Forgets every lease: at the start of the only server of a database.
  void ReleaseLeases();
  std::int64_t EventsOfUpload(std::int64_t uploadId);

  // The daily rollups (StoreRollups.cpp): events and exceptions most frequent
  // first, days in order.
  std::vector<EventCount> EventCounts(const std::string& productId);
  std::vector<DayEventCounts> DailyEventCounts(const std::string& productId);
  std::vector<ExceptionCount> ExceptionCounts(const std::string& productId);

  // Replays: remembers a signed request by its installation and key (a hash
  // of its mcode); false when it was remembered already.
  bool RememberRequest(const std::string& clientId, const std::string& requestKey);
  std::int64_t RequestsSince(const std::string& clientId, std::int64_t sinceUnix);
  // When the installation's `count`-th latest sync was, if it had so many.
  std::optional<std::int64_t> SyncTimeBack(const std::string& clientId, std::int64_t count);
  // The product's setting, if it has one.
  std::optional<std::string> SettingValue(const std::string& productId, const std::string& key);

  // A queued reach-out page not yet shown to this installation, as the block's
  // second line ("2|size|position|address"); marked as delivered.
  std::optional<std::string> TakeReachOut(const std::string& clientId, const std::string& productId);
  std::optional<LatestVersion> FindLatestVersion(const std::string& productId);
  // The oldest undelivered message of the type (0 takes every type), marked as
  // delivered, with the number that were waiting.
  PendingMessage TakeMessage(const std::string& clientId, const std::string& productId, std::int64_t type);

  // Whether registrations may name the product: it is listed, or the list is empty.
  bool AcceptsProduct(const std::string& productId);

  // The operator's listings and changes (StoreAdmin.cpp).
  std::vector<std::string> AcceptedProducts();
  void AcceptProduct(const std::string& productId);
  bool StopAcceptingProduct(const std::string& productId);
  std::vector<ProductSummary> Products();
  // Every setting stored for the product, known keys or not, by key.
  std::vector<ProductSetting> ProductSettings(const std::string& productId);
  // Every change is a new revision, so that a one-shot setting reaches each
  // installation again, once.
  void SetSetting(const std::string& productId, const std::string& key, const std::string& value);
  void RemoveSetting(const std::string& productId, const std::string& key);
  void SetLatestVersion(const std::string& productId, const LatestVersion& version);
  void ClearLatestVersion(const std::string& productId);
  // The new item's id.
  std::int64_t QueueMessage(const std::string& productId, std::int64_t type, const std::string& body);
  std::int64_t QueueReachOut(const std::string& productId, const std::string& size, std::int64_t position,
                             const std::string& url);
  // The items still handed out, oldest first.
  std::vector<QueuedMessage> QueuedMessages(const std::string& productId);
  std::vector<QueuedReachOut> QueuedReachOuts(const std::string& productId);
  // False when there is no such item.
  bool WithdrawMessage(std::int64_t id);
  bool WithdrawReachOut(std::int64_t id);
  // The instruction for the installation's next sync, or none; false when
  // there is no such installation.
  bool SetInstruction(const std::string& clientId, const std::optional<std::string>& instruction);

 private:
  static std::string IsoTimeOf(std::int64_t unixSeconds);
  bool Deliver(const std::string& clientId, const std::string& kind, const std::string& item);
  // The daily rollups (daily_events, event_clients, daily_clients,
  // daily_exceptions, exception_clients), with the lines stored in the same
  // transaction.
  void AddToRollups(const UploadRecord& upload, const std::vector<LogRow>& rows);
  // `head` (up to VALUES), the rows as bounded multi-row statements, `tail`.
  void Upsert(const std::string& head, const std::string& tail, const std::vector<std::vector<SqlValue>>& rows);

  SqlConnection& sql;
  std::int64_t now;
  std::string nowText;
  std::size_t maxField;
};

}  // namespace Quenwick::Server

#endif  // QWSERVER_STORE_H
