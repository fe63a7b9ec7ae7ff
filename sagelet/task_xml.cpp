#include "sagelet/task_xml.h"

#include <string_view>

#include "sagelet/task_template.h"

namespace sagelet {

namespace {

// Text as XML's character data and attribute values take it.
std::string xml_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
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
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string filled_task(const std::string& folder) {
  std::string xml(task_template);
  // The comment at the top tells how to fill the task in by hand: done.
  std::size_t comment = xml.find("<!--");
  std::size_t comment_end = comment == std::string::npos ? comment : xml.find("-->", comment);
  if (comment_end != std::string::npos) {
    std::size_t line_end = xml.find('\n', comment_end);
    xml.erase(comment, (line_end == std::string::npos ? comment_end + 3 : line_end + 1) - comment);
  }
  std::string escaped = xml_escaped(folder);
  for (std::size_t at = 0; (at = xml.find("BOARD", at)) != std::string::npos; at += escaped.size())
    xml.replace(at, 5, escaped);
  return xml;
}

std::string task_name(const std::string& folder) {
  std::string name;
  for (std::size_t k = 0; k < folder.size(); ++k) {
    char c = folder[k];
    // The drive's colon goes, its separator becoming the one underscore.
    if (c == ':' && k + 1 < folder.size() && (folder[k + 1] == '\\' || folder[k + 1] == '/')) continue;
    name += std::string_view("\\/:*?\"<>|").find(c) == std::string_view::npos ? c : '_';
  }
  return "Sagelet\\" + name;
}

}  // namespace sagelet
