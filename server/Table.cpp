#include "Table.h"

#include <algorithm>

#include "Json.h"
#include "Text.h"

namespace Quenwick::Server {
namespace {

// Display width in characters: UTF-8 continuation bytes take no column.
std::size_t Width(const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// One line of printable text: line breaks and tabs as blanks, every other
// control character escaped, so that client data cannot drive the terminal.
std::string Cell(const std::string& text) {
  std::string flat = text;
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  std::replace(flat.begin(), flat.end(), '\r', ' ');
  std::replace(flat.begin(), flat.end(), '\t', ' ');
  return PrintableText(flat);
}

}  // namespace

void Table::PrintText(std::ostream& out) const {
  std::vector<std::size_t> widths(columns.size());
  for (std::size_t c = 0; c < columns.size(); ++c) widths[c] = Width(columns[c]);
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < columns.size() && c < row.size(); ++c)
      widths[c] = std::max(widths[c], Width(Cell(row[c])));
  }
  const auto print = [&](const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const std::string text = c < cells.size() ? Cell(cells[c]) : std::string();
      const std::string pad(widths[c] - Width(text), ' ');
      if (c > 0) line += "  ";
      line += numeric[c] ? pad + text : text + pad;
    }
    out << TrimRight(line) << "\n";
  };
  print(columns);
  std::vector<std::string> rule;
  for (const std::size_t width : widths) rule.emplace_back(width, '-');
  print(rule);
  for (const auto& row : rows) print(row);
  if (rows.empty()) out << "(none)\n";
}

void Table::PrintJson(std::ostream& out) const {
  out << "{\"report\":" << JsonQuote(name) << ",\"rows\":[";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    out << (r == 0 ? "" : ",") << "{";
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const std::string value = c < rows[r].size() ? rows[r][c] : std::string();
      out << (c == 0 ? "" : ",") << JsonQuote(columns[c]) << ":";
      // A numeric column's cell that is no JSON number ("12.5%", an empty
      // count) stays a string, so that the document always parses.
      out << (numeric[c] && IsJsonNumber(value) ? value : JsonQuote(value));
    }
    out << "}";
  }
  out << "]}\n";
}

}  // namespace Quenwick::Server
