#ifndef QWSERVER_DASHBOARD_JSONOUT_H
#define QWSERVER_DASHBOARD_JSONOUT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Json.h"

namespace Quenwick::Server {

// A JSON document written front to back: the commas between members and
// elements are its business, the caller only opens, names and closes.
class JsonOut {
 public:
  JsonOut& Object() { return Open('{'); }
  JsonOut& Array() { return Open('['); }
  JsonOut& End() {
    text += open.back() ? '}' : ']';
    open.pop_back();
    first.pop_back();
    return *this;
  }
  JsonOut& Key(std::string_view name) {
    Separate();
    text += JsonQuote(name);
    text += ':';
    afterKey = true;
    return *this;
  }
  JsonOut& String(std::string_view value) { return Value(JsonQuote(value)); }
  JsonOut& Int(std::int64_t value) { return Value(std::to_string(value)); }
  JsonOut& Bool(bool value) { return Value(value ? "true" : "false"); }
  JsonOut& Null() { return Value("null"); }
  // A stored cell that should be a number: as one when it is, else as a string.
  JsonOut& Number(const std::string& cell) { return Value(IsJsonNumber(cell) ? cell : JsonQuote(cell)); }
  std::string Take() { return std::move(text); }

 private:
  JsonOut& Open(char bracket) {
    Separate();
    text += bracket;
    open.push_back(bracket == '{');
    first.push_back(true);
    return *this;
  }
  JsonOut& Value(const std::string& json) {
    Separate();
    text += json;
    return *this;
  }
  void Separate() {
    if (afterKey) {
      afterKey = false;
      return;
    }
    if (first.empty()) return;
    if (!first.back()) text += ',';
    first.back() = false;
  }

  std::string text;
  std::vector<bool> open;   // per level: an object (else an array)
  std::vector<bool> first;  // per level: nothing written in it yet
  bool afterKey = false;
};

}  // namespace Quenwick::Server

#endif  // QWSERVER_DASHBOARD_JSONOUT_H
