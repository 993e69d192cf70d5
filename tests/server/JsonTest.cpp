// The admin's --json output: each cell as the exact JSON it must become, and
// every document read back by an independent strict parser (Python's).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Table.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace Quenwick::Server {
namespace {

using namespace std::chrono_literals;

struct Cell {
  const char* name;
  std::string text;
  bool numeric;      // the column's kind
  std::string json;  // what the cell must be printed as
};

// Python's json module, with NaN and Infinity refused and the bytes read as
// strict UTF-8, over one document per line; its output, or its complaint.
Testing::ProgramRun StrictlyParsed(const std::string& documents) {
  const Testing::TempDir folder;
  const std::string file = folder.File("documents.json");
  std::ofstream(file, std::ios::binary) << documents;
  return Testing::RunProgram({QW_PYTHON3, QW_CHECK_JSON, file}, 120s);
}

std::string Json(const Table& table) {
  std::ostringstream out;
  table.PrintJson(out);
  return out.str();
}

TEST(TableJson, PrintsNumbersOnlyWhenTheyAreJsonNumbersAndEscapesEveryString) {
  const std::string longDigits(5000, '7');  // longer than some parsers take as integers
  const Cell cells[] = {
      {"an integer", "12", true, "12"},
      {"negative zero", "-0", true, "-0"},
      {"a fraction", "2.5", true, "2.5"},
      {"an exponent", "1e5", true, "1e5"},
      {"a signed exponent", "-2.5E-3", true, "-2.5E-3"},
      {"very long digits", longDigits, true, longDigits},
      {"a leading zero", "01", true, "\"01\""},
      {"a minus alone", "-", true, "\"-\""},
      {"a dot without digits after", "1.", true, "\"1.\""},
      {"a dot without digits before", ".5", true, "\".5\""},
      {"an exponent without digits", "1e", true, "\"1e\""},
      {"a plus in front", "+1", true, "\"+1\""},
      {"a blank in front", " 1", true, "\" 1\""},
      {"minus signs inside", "1-2", true, "\"1-2\""},
      {"two minus signs", "--1", true, "\"--1\""},
      {"two dots", "1.2.3", true, "\"1.2.3\""},
      {"NaN", "NaN", true, "\"NaN\""},
      {"Infinity", "Infinity", true, "\"Infinity\""},
      {"hex", "0x10", true, "\"0x10\""},
      {"a share", "12.5%", true, "\"12.5%\""},
      {"empty", "", true, "\"\""},
      {"a number in a text column", "12", false, "\"12\""},
      {"quote and backslash", "a\"b\\c", false, "\"a\\\"b\\\\c\""},
      {"the short escapes", "t\tn\nr\r", false, "\"t\\tn\\nr\\r\""},
      {"other control characters", std::string("\x01\x08\x0c\x1b\x1f", 5), false,
       "\"\\u0001\\u0008\\u000c\\u001b\\u001f\""},
      {"DEL needs no escape", "\x7f", false, "\"\x7f\""},
      {"well-formed UTF-8 stays", "B\xC3\xBCr\xC3\xB6 \xF0\x9F\x98\x80", false,
       "\"B\xC3\xBCr\xC3\xB6 \xF0\x9F\x98\x80\""},
      {"a raw 0xFF byte",
       "a\xFF"
       "b",
       false,
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"a sequence cut short", "a\xE2\x82", false, "\"a\xEF\xBF\xBD\""},
      {"a surrogate", "\xED\xA0\x80", false, "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"an overlong form", "\xC0\xAF", false, "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false, "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"invalid UTF-8 in a numeric column", "1\xFF", true, "\"1\xEF\xBF\xBD\""},
  };
  std::string documents;
  for (const Cell& cell : cells) {
    const std::string json = Json(Table{"cells", {"v"}, {cell.numeric}, {{cell.text}}});
    EXPECT_EQ(json, "{\"report\":\"cells\",\"rows\":[{\"v\":" + cell.json + "}]}\n") << cell.name;
    documents += json;
  }
  const Testing::ProgramRun parsed = StrictlyParsed(documents);
  EXPECT_EQ(parsed.status, 0) << parsed.output;
}

// Names and headings are JSON strings too, and a row shorter than the
// headings still gives every key.
TEST(TableJson, NamesHeadingsAndShortRowsMakeValidDocuments) {
  const Table table{
      "odd \"name\"\n", {"count", "tab\there", "\xFF"}, {true, false, false}, {{"3", "x", "y"}, {"4"}, {}}};
  const std::string json = Json(table);
  EXPECT_EQ(json,
            "{\"report\":\"odd \\\"name\\\"\\n\",\"rows\":["
            "{\"count\":3,\"tab\\there\":\"x\",\"\xEF\xBF\xBD\":\"y\"},"
            "{\"count\":4,\"tab\\there\":\"\",\"\xEF\xBF\xBD\":\"\"},"
            "{\"count\":\"\",\"tab\\there\":\"\",\"\xEF\xBF\xBD\":\"\"}]}\n");
  const Testing::ProgramRun parsed = StrictlyParsed(json);
  EXPECT_EQ(parsed.status, 0) << parsed.output;
}

// The parser itself refuses what the printer must never write, so that a
// passing check means something.
TEST(TableJson, TheStrictParserRefusesInvalidDocuments) {
  for (const std::string document :
       {"{\"v\":01}\n", "{\"v\":NaN}\n", "{\"v\":\"\x01\"}\n", "{\"v\":\"\xFF\"}\n", "{\"v\":1-2}\n"}) {
    EXPECT_NE(StrictlyParsed(document).status, 0) << document;
  }
}

}  // namespace
}  // namespace Quenwick::Server
