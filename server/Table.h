#ifndef QWSERVER_TABLE_H
#define QWSERVER_TABLE_H

#include <ostream>
#include <string>
#include <vector>

namespace Quenwick::Server {

// A report or listing: printed as an aligned text table (numbers to the right)
// or as JSON, an object with the table's name and one object per row.
struct Table {
  std::string name;
  std::vector<std::string> columns;  // headings, also the JSON keys
  std::vector<bool> numeric;         // per column: right-aligned, a JSON number when the cell is one
  std::vector<std::vector<std::string>> rows;

  void PrintText(std::ostream& out) const;
  void PrintJson(std::ostream& out) const;
};

}  // namespace Quenwick::Server

#endif  // QWSERVER_TABLE_H
