// Store's statements for the operator's commands (qwserver admin): listings of
// products, settings and queued items, and the changes an operator makes.
#include "Store.h"

namespace Quenwick::Server {

std::vector<ProductSummary> Store::Products() {
  std::vector<ProductSummary> products;
  for (const auto& row :
       sql.Query("SELECT p.product_id, p.created_at,"
                 " (SELECT COUNT(*) FROM installations i WHERE i.product_id = p.product_id),"
                 " (SELECT COUNT(*) FROM product_settings s WHERE s.product_id = p.product_id) FROM products p"
                 " ORDER BY p.product_id")) {
    products.push_back(ProductSummary{row.Text(0), row.Text(1), row.Int(2), row.Int(3)});
  }
  return products;
}

std::vector<std::string> Store::AcceptedProducts() {
  std::vector<std::string> products;
  for (const auto& row : sql.Query("SELECT product_id FROM accepted_products ORDER BY product_id")) {
    products.push_back(row.Text(0));
  }
  return products;
}

void Store::AcceptProduct(const std::string& productId) {
  sql.Execute(
      "INSERT INTO accepted_products (product_id, added_at) VALUES ($1, $2) ON CONFLICT (product_id) DO NOTHING",
      {productId, nowText});
}

bool Store::StopAcceptingProduct(const std::string& productId) {
  return sql.Execute("DELETE FROM accepted_products WHERE product_id = $1", {productId}) > 0;
}

std::vector<ProductSetting> Store::ProductSettings(const std::string& productId) {
  std::vector<ProductSetting> settings;
  for (const auto& row :
       sql.Query("SELECT setting, value, revision FROM product_settings WHERE product_id = $1 ORDER BY setting",
                 {productId})) {
    settings.push_back(ProductSetting{row.Text(0), row.Text(1), row.Int(2)});
  }
  return settings;
}

void Store::SetSetting(const std::string& productId, const std::string& key, const std::string& value) {
  sql.Execute(
      "INSERT INTO product_settings (product_id, setting, value, revision) VALUES ($1, $2, $3, 1)"
      " ON CONFLICT (product_id, setting) DO UPDATE SET value = excluded.value,"
      " revision = product_settings.revision + 1",
      {productId, key, value});
}

void Store::RemoveSetting(const std::string& productId, const std::string& key) {
  sql.Execute("DELETE FROM product_settings WHERE product_id = $1 AND setting = $2", {productId, key});
}

void Store::SetLatestVersion(const std::string& productId, const LatestVersion& version) {
  sql.Execute(
      "INSERT INTO product_versions (product_id, internal_version, friendly_version, download_url, changelog_url,"
      " updated_at) VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (product_id) DO UPDATE SET"
      " internal_version = excluded.internal_version, friendly_version = excluded.friendly_version,"
      " download_url = excluded.download_url, changelog_url = excluded.changelog_url,"
      " updated_at = excluded.updated_at",
      {productId, version.internal, version.friendly, version.downloadUrl, version.changelogUrl, nowText});
}

void Store::ClearLatestVersion(const std::string& productId) {
  sql.Execute("DELETE FROM product_versions WHERE product_id = $1", {productId});
}

std::int64_t Store::QueueMessage(const std::string& productId, std::int64_t type, const std::string& body) {
  return sql
      .Query(
          "INSERT INTO messages (product_id, message_type, body, created_at, active) VALUES ($1, $2, $3, $4, 1)"
          " RETURNING message_id",
          {productId, type, body, nowText})
      .at(0)
      .Int(0);
}

std::int64_t Store::QueueReachOut(const std::string& productId, const std::string& size, std::int64_t position,
                                  const std::string& url) {
  return sql
      .Query(
          "INSERT INTO reachouts (product_id, size, position, url, created_at, active) VALUES ($1, $2, $3, $4, $5, 1)"
          " RETURNING reachout_id",
          {productId, size, position, url, nowText})
      .at(0)
      .Int(0);
}

std::vector<QueuedMessage> Store::QueuedMessages(const std::string& productId) {
  std::vector<QueuedMessage> messages;
  for (const auto& row :
       sql.Query("SELECT m.message_id, m.message_type, m.body, m.created_at, (SELECT COUNT(*) FROM deliveries d"
                 " WHERE d.kind = 'message' AND d.item = CAST(m.message_id AS TEXT)) FROM messages m"
                 " WHERE m.product_id = $1 AND m.active = 1 ORDER BY m.message_id",
                 {productId})) {
    messages.push_back(QueuedMessage{row.Int(0), row.Int(1), row.Text(2), row.Text(3), row.Int(4)});
  }
  return messages;
}

std::vector<QueuedReachOut> Store::QueuedReachOuts(const std::string& productId) {
  std::vector<QueuedReachOut> pages;
  for (const auto& row :
       sql.Query("SELECT r.reachout_id, r.size, r.position, r.url, r.created_at, (SELECT COUNT(*) FROM deliveries d"
                 " WHERE d.kind = 'reachout' AND d.item = CAST(r.reachout_id AS TEXT)) FROM reachouts r"
                 " WHERE r.product_id = $1 AND r.active = 1 ORDER BY r.reachout_id",
                 {productId})) {
    pages.push_back(QueuedReachOut{row.Int(0), row.Text(1), row.Int(2), row.Text(3), row.Text(4), row.Int(5)});
  }
  return pages;
}

bool Store::WithdrawMessage(std::int64_t id) {
  return sql.Execute("UPDATE messages SET active = 0 WHERE message_id = $1", {id}) > 0;
}

bool Store::WithdrawReachOut(std::int64_t id) {
  return sql.Execute("UPDATE reachouts SET active = 0 WHERE reachout_id = $1", {id}) > 0;
}

bool Store::SetInstruction(const std::string& clientId, const std::optional<std::string>& instruction) {
  return sql.Execute("UPDATE installations SET pending_instruction = $2 WHERE client_id = $1",
                     {clientId, instruction ? SqlValue(*instruction) : SqlValue(nullptr)}) > 0;
}

}  // namespace Quenwick::Server
