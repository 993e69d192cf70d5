#ifndef QWSERVER_DASHBOARD_DASHBOARDQUERIES_H
#define QWSERVER_DASHBOARD_DASHBOARDQUERIES_H

#include <cstdint>
#include <map>
#include <string>

#include "db/SqlDatabase.h"

// What the dashboard's API answers, each a JSON document read in one
// transaction. Every reader works over a product and a period of whole days;
// each is one small function over the tables, so that it can move to daily
// sums without the pages noticing.
namespace Quenwick::Server {

struct ApiQuery {
  std::string product;
  std::string from, to;  // days, "YYYY-MM-DD", both included
  std::string search;    // installations: part of a client id, version or OS
  std::string client;    // installation: its client id
};

// The query of a request's parameters: the period defaults to the 30 days up
// to today. Throws std::invalid_argument for a day that is no day or a period
// that ends before it starts.
ApiQuery MakeApiQuery(const std::map<std::string, std::string>& parameters, std::int64_t nowUnix);

using ApiReader = std::string (*)(SqlConnection& sql, const ApiQuery& query);
// By name ("overview", "events", ...); nullptr for another name.
ApiReader FindApiReader(const std::string& name);

}  // namespace Quenwick::Server

#endif  // QWSERVER_DASHBOARD_DASHBOARDQUERIES_H
