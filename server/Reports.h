#ifndef QWSERVER_REPORTS_H
#define QWSERVER_REPORTS_H

#include <string>
#include <vector>

#include "Table.h"
#include "db/SqlDatabase.h"

namespace Quenwick::Server {

struct ReportInfo {
  std::string name;
  std::string description;
};

const std::vector<ReportInfo>& Reports();
// The name an event line is shown under: custom events (codes 0010, 0014)
// by their feature name, the others by what their code stands for.
std::string EventLabel(const std::string& code, const std::string& name);

// The named report, limited to one product when `product` is not empty.
// Throws std::invalid_argument for an unknown name.
Table RunReport(SqlConnection& sql, const std::string& name, const std::string& product);

}  // namespace Quenwick::Server

#endif  // QWSERVER_REPORTS_H
