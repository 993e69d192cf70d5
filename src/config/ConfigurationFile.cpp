// qwconfig.xml on disk: the house XML form, the atomic write and the reader.
#include "config/ConfigurationFile.h"

#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "core/AppState.h"
#include "core/ConfigurationObj.h"
#include "core/FileHandler.h"
#include "platform/FileSystem.h"

namespace Quenwick::Tracker::Config {
namespace {

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
constexpr const char* kLineEnd = "\r\n";

// Whitespace-only text is kept when it is an element's only content, so that a
// value of blanks reads back as written; the indentation between elements is
// dropped. DOCTYPE declarations are skipped unread (no parse_doctype): no DTD is
// processed and no entity beyond the five predefined ones is expanded.
constexpr unsigned int kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata_single;

void AppendCharRef(std::string& out, unsigned char c) {
  char ref[8];
  std::snprintf(ref, sizeof ref, "&#x%X;", static_cast<unsigned>(c));
  out += ref;
}

void AppendEscaped(std::string& out, std::string_view text, bool attribute) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        if (attribute)
          out += "&quot;";
        else
          out += c;
        break;
      case '\n':
      case '\t':
        // A reader normalises these in attributes, never in text.
        if (attribute)
          AppendCharRef(out, static_cast<unsigned char>(c));
        else
          out += c;
        break;
      default:
        // CR would be folded into LF by the reader, and other control bytes
        // cannot stand in XML literally.
        if (static_cast<unsigned char>(c) < 0x20)
          AppendCharRef(out, static_cast<unsigned char>(c));
        else
          out += c;
    }
  }
}

void AppendElement(std::string& out, const pugi::xml_node& element, int depth) {
  const std::string indent(static_cast<std::size_t>(2 * depth), ' ');
  out += indent;
  out += '<';
  out += element.name();
  for (const pugi::xml_attribute& attribute : element.attributes()) {
    out += ' ';
    out += attribute.name();
    out += "=\"";
    AppendEscaped(out, attribute.value(), true);
    out += '"';
  }
  bool hasElements = false;
  std::string text;
  for (const pugi::xml_node& child : element.children()) {
    if (child.type() == pugi::node_element) hasElements = true;
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  }
  if (hasElements) {
    out += '>';
    for (const pugi::xml_node& child : element.children()) {
      if (child.type() != pugi::node_element) continue;
      out += kLineEnd;
      AppendElement(out, child, depth + 1);
    }
    out += kLineEnd;
    out += indent;
  } else if (text.empty()) {
    out += " />";
    return;
  } else {
    out += '>';
    AppendEscaped(out, text, false);
  }
  out += "</";
  out += element.name();
  out += '>';
}

}  // namespace

std::string DocumentText(const pugi::xml_document& document) {
  const pugi::xml_node root = document.document_element();
  if (!root) throw std::invalid_argument("the document has no root element");
  std::string out = kDeclaration;
  out += kLineEnd;
  AppendElement(out, root, 0);
  return out;
}

bool SerializeObject(const pugi::xml_document& document, const std::string& path) noexcept {
  try {
    Platform::WriteFileAtomically(path, DocumentText(document));
    return true;
  } catch (const std::system_error& e) {
    // Without the right to write its files the installation cannot keep its
    // state, so the state in memory is given up too.
    if (Platform::IsAccessDenied(e)) AppState::Get().SetConfigObj(nullptr);
    FileHandler::LogError("SerializeObject", e.what());
  } catch (const std::exception& e) {
    FileHandler::LogError("SerializeObject", e.what());
  }
  return false;
}

std::unique_ptr<pugi::xml_document> DeserializeObject(const std::string& path) noexcept {
  try {
    const auto content = Platform::ReadWholeFile(path);
    if (!content) throw std::runtime_error("Could not find file '" + path + "'");
    auto document = std::make_unique<pugi::xml_document>();
    const pugi::xml_parse_result parsed =
        document->load_buffer(content->data(), content->size(), kParseOptions, pugi::encoding_auto);
    if (!parsed) {
      throw std::runtime_error("There is an error in XML document (offset " + std::to_string(parsed.offset) +
                               "): " + parsed.description());
    }
    if (!document->document_element()) throw std::runtime_error("Root element is missing.");
    return document;
  } catch (const std::exception& e) {
    FileHandler::LogError("DeserializeObject", e.what());
    return nullptr;
  }
}

}  // namespace Quenwick::Tracker::Config
