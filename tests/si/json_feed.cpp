#include "json_feed.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "si/json_checker.h"

namespace jsonfeed {

std::ostream& operator<<(std::ostream& out, const Framing& framing) {
  static const char* const names[] = {"complete", "reject", "incomplete"};
  return out << names[framing.kind] << " " << framing.offset;
}

Framing frame(const std::string& bytes, int depth) {
  JSON_checker jc = new_JSON_checker(depth);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (!JSON_checker_char(jc, static_cast<unsigned char>(bytes[i]))) return {Framing::Reject, i};
    if (JSON_checker_done(jc)) {
      JSON_checker_delete(jc);
      return {Framing::Complete, i + 1};
    }
  }
  JSON_checker_delete(jc);
  return {Framing::Incomplete, bytes.size()};
}

bool acceptsWhole(const std::string& bytes, int depth) {
  JSON_checker jc = new_JSON_checker(depth);
  for (unsigned char byte : bytes) {
    if (!JSON_checker_char(jc, byte)) return false;
  }
  bool done = JSON_checker_done(jc) == 1;
  JSON_checker_delete(jc);
  return done;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::vector<std::string>> readTsv(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(readFile(path));
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
      size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    rows.push_back(fields);
  }
  return rows;
}

std::string corpusDir() { return KV_JSONTESTSUITE_DIR; }

}  // namespace jsonfeed
