/*
 * Turns text about a board's runs into records: blocks of KEY=VALUE lines, journal entries as one
 * JSON object a line, and a plain log. run_facts_of finds the board's timer and service blocks by
 * the unit name that instance_of_board builds, and keeps an invocation that can be looked up in
 * the map of lines_by_invocation. For the line that explains a failure, cause_in_lines and
 * last_run_in_log both rely on first_finding. The parsers share no state, and input they cannot
 * read yields an empty result or is skipped.
 */
#include "sagelet/run_records.h"

#include <cctype>
#include <cstdio>

namespace sagelet {

namespace {

// Empty lines are kept, since show_blocks needs them as separators, but a final newline adds none:
// "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    at = end + 1;
  }
  return lines;
}

// Callers pass the text to stoi after this check, so it allows nine digits at most: 999999999
// still fits a 32-bit int. A sign or an empty text fails.
bool all_digits(std::string_view text) {
  return !text.empty() && text.size() < 10 && text.find_first_not_of("0123456789") == std::string_view::npos;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // The cast to unsigned char matters: tolower is undefined for a negative char, which a byte
  // above 0x7F may be.
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The UTF-8 bytes of a code point below 0x110000.
void put_utf8(std::string& out, unsigned long code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    // U+00E9 becomes 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// A reader of one JSON line, position by position.
struct JsonLine {
  std::string_view text;
  std::size_t at = 0;

  void skip_space() {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  }
  // Spaces before the character are skipped even when it does not match, so a failed take can be
  // followed by another try, as bytes and flat_json do.
  bool take(char c) {
    skip_space();
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  // Exactly four digits are needed, with no space skipped. On a bad digit the position is not put
  // back; string gives up then.
  std::optional<unsigned long> hex4() {
    if (at + 4 > text.size()) return std::nullopt;
    unsigned long code = 0;
    for (int i = 0; i < 4; ++i) {
      int digit = hex_value(text[at++]);
      if (digit < 0) return std::nullopt;
      code = code * 16 + static_cast<unsigned long>(digit);
    }
    return code;
  }
  // Blanks are skipped only before the opening quote; inside the quotes each byte is kept. No
  // value is returned unless the closing quote is found.
  std::optional<std::string> string() {
    if (!take('"')) return std::nullopt;
    std::string value;
    while (at < text.size() && text[at] != '"') {
      char c = text[at++];
      if (c != '\\') {
        value += c;
        continue;
      }
      if (at == text.size()) return std::nullopt;
      char escape = text[at++];
      switch (escape) {
        case 'n':
          value += '\n';
          break;
        case 't':
          value += '\t';
          break;
        case 'r':
          value += '\r';
          break;
        case 'b':
          value += '\b';
          break;
        case 'f':
          value += '\f';
          break;
        case 'u': {
          std::optional<unsigned long> code = hex4();
          if (!code) return std::nullopt;
          // A surrogate pair makes one code point; a lone half, U+FFFD.
          if (*code >= 0xD800 && *code < 0xDC00 && text.substr(at, 2) == "\\u") {
            at += 2;
            std::optional<unsigned long> low = hex4();
            if (!low || *low < 0xDC00 || *low >= 0xE000) return std::nullopt;
            *code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
          } else if (*code >= 0xD800 && *code < 0xE000) {
            *code = 0xFFFD;
          }
          put_utf8(value, *code);
          break;
        }
        default:
          // This covers the escaped quote, backslash and slash, which stand for themselves; an
          // unknown escape also gives its own character.
          value += escape;
      }
    }
    if (at == text.size()) return std::nullopt;
    ++at;
    return value;
  }
  // A number, true, false or null, as written.
  std::optional<std::string> word() {
    skip_space();
    std::size_t start = at;
    while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '-' ||
                                text[at] == '+' || text[at] == '.'))
      ++at;
    // A nested object ends up here, since '{' belongs to no word, and so makes flat_json refuse
    // the line.
    if (at == start) return std::nullopt;
    return std::string(text.substr(start, at - start));
  }
  // An array of byte numbers, as its bytes.
  std::optional<std::string> bytes() {
    // [72,105] gives "Hi". The empty array is taken before the loop, which expects a number after
    // the bracket and after each comma.
    if (!take('[')) return std::nullopt;
    std::string value;
    if (take(']')) return value;
    do {
      std::optional<std::string> number = word();
      // all_digits comes before stoi, which would throw on a word such as "null"; 256 is refused
      // because it fits no byte.
      if (!number || !all_digits(*number) || std::stoi(*number) > 255) return std::nullopt;
      value += static_cast<char>(std::stoi(*number));
    } while (take(','));
    if (!take(']')) return std::nullopt;
    return value;
  }
  std::optional<std::string> value() {
    skip_space();
    if (at < text.size() && text[at] == '"') return string();
    if (at < text.size() && text[at] == '[') return bytes();
    return word();
  }
};

}  // namespace

// A block opens at its first non-empty line, so blank lines at the start, at the end or in a row
// make no empty blocks.
std::vector<Fields> show_blocks(std::string_view text) {
  std::vector<Fields> blocks;
  bool in_block = false;
  for (const std::string& line : lines_of(text)) {
    if (line.empty()) {
      in_block = false;
      continue;
    }
    if (!in_block) blocks.emplace_back();
    in_block = true;
    std::size_t equals = line.find('=');
    // The split is at the first '=', so "A=b=c" gives the value "b=c". A repeated key keeps its
    // last value.
    if (equals != std::string::npos) blocks.back()[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return blocks;
}

// Undoes the escaping of instance_of_board: "sagelet@srv-my\x2dboard.service" gives
// "/srv/my-board".
std::optional<std::string> board_of_unit(std::string_view unit) {
  constexpr std::string_view prefix = "sagelet@";
  if (unit.substr(0, prefix.size()) != prefix) return std::nullopt;
  // The last dot starts the unit's suffix, as the instance may hold dots itself. A dot right after
  // the prefix means an empty instance, which names no board.
  std::size_t dot = unit.rfind('.');
  if (dot == std::string_view::npos || dot <= prefix.size()) return std::nullopt;
  std::string_view instance = unit.substr(prefix.size(), dot - prefix.size());
  if (instance == "-") return "/";
  std::string path = "/";
  for (std::size_t i = 0; i < instance.size(); ++i) {
    char c = instance[i];
    if (c == '-') {
      path += '/';
    } else if (c == '\\' && i + 3 < instance.size() && instance[i + 1] == 'x' && hex_value(instance[i + 2]) >= 0 &&
               hex_value(instance[i + 3]) >= 0) {
      path += static_cast<char>(hex_value(instance[i + 2]) * 16 + hex_value(instance[i + 3]));
      // The loop's own step passes the fourth character of the escape. An incomplete escape is
      // copied as it stands.
      i += 3;
    } else {
      path += c;
    }
  }
  return path;
}

// A '-' in the path must be escaped because a plain one stands for '/': "/srv/my-board/" gives
// "srv-my\x2dboard". The root, left empty once its slashes are stripped, becomes "-".
std::string instance_of_board(std::string_view board) {
  while (board.size() > 1 && board.back() == '/') board.remove_suffix(1);
  while (!board.empty() && board.front() == '/') board.remove_prefix(1);
  if (board.empty()) return "-";
  std::string name;
  for (std::size_t i = 0; i < board.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(board[i]);
    if (c == '/') {
      name += '-';
    } else if (std::isalnum(c) || c == ':' || c == '_' || (c == '.' && i > 0)) {
      // A dot is kept except at the front, where ".hidden" gives "\x2ehidden".
      name += static_cast<char>(c);
    } else {
      // Room for the backslash, the x, two hex digits and the closing null; c is unsigned, so it
      // never prints more than two digits.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      name += escaped;
    }
  }
  return name;
}

// Takes "@SECONDS" or the dated form in UTC; an empty text, another zone or another layout gives
// no time.
std::optional<std::int64_t> unix_time(std::string_view text) {
  if (text.size() > 1 && text[0] == '@') {
    text.remove_prefix(1);
    // Eighteen digits always fit in 64 signed bits, so stoll cannot overflow.
    if (text.find_first_not_of("0123456789") != std::string_view::npos || text.size() > 18) return std::nullopt;
    std::int64_t seconds = std::stoll(std::string(text));
    // "@0" counts as no time rather than as 1970.
    return seconds == 0 ? std::nullopt : std::optional<std::int64_t>(seconds);
  }
  // "Sat 2027-01-02 10:15:30 UTC": the weekday, the date and time, the zone.
  constexpr std::string_view pattern = "Www dddd-dd-dd dd:dd:dd UTC";
  if (text.size() != pattern.size()) return std::nullopt;
  // The check starts after the weekday, which the date already implies. Each 'd' asks for a digit
  // and the rest must match exactly, so number can call stoi without a failure.
  for (std::size_t i = 4; i < pattern.size(); ++i) {
    bool digit = std::isdigit(static_cast<unsigned char>(text[i]));
    if (pattern[i] == 'd' ? !digit : text[i] != pattern[i]) return std::nullopt;
  }
  auto number = [&](std::size_t at, std::size_t size) { return std::stoi(std::string(text.substr(at, size))); };
  int year = number(4, 4), month = number(9, 2), day = number(12, 2);
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  // Days since 1970-01-01 of the proleptic Gregorian date (H. Hinnant's days_from_civil).
  int y = year - (month <= 2);
  // Years are counted from March, which puts the leap day last. For 2027-01-02, y is 2026, era 5,
  // year_of_era 26, day_of_year 307 and day_of_era 9803, so days is 730485 + 9803 - 719468 =
  // 20820.
  int era = (y >= 0 ? y : y - 399) / 400;
  int year_of_era = y - era * 400;
  int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  std::int64_t days = static_cast<std::int64_t>(era) * 146097 + day_of_era - 719468;
  return days * 86400 + number(15, 2) * 3600 + number(18, 2) * 60 + number(21, 2);
}

std::optional<LastRun> last_run_of_service(const Fields& service) {
  auto field = [&](std::string_view key) {
    auto found = service.find(key);
    return found == service.end() ? std::string() : found->second;
  };
  std::optional<std::int64_t> started = unix_time(field("ExecMainStartTimestamp"));
  std::optional<std::int64_t> ended = unix_time(field("ExecMainExitTimestamp"));
  // A run stopped before the pair started (ExecStartPre) has no start of
  // its own: it began when the unit left its inactive state.
  std::optional<std::int64_t> left_inactive = unix_time(field("InactiveExitTimestamp"));
  // With neither time, a run still counts if it has an invocation and a result other than
  // "success"; this keeps a unit that never ran from showing as a run.
  if (!started && !ended && (field("InvocationID").empty() || field("Result") == "success")) return std::nullopt;
  LastRun run;
  run.at = started ? started : ended ? ended : left_inactive;
  run.result = field("Result");
  std::string status = field("ExecMainStatus");
  // A missing or odd status reads as 0, so a failure may then show in result alone, which
  // cause_in_lines allows for.
  run.status = all_digits(status) ? std::stoi(status) : 0;
  return run;
}

// Values lose their type: 3 and "3" both come back as "3". One unreadable field refuses the line,
// and a repeated key keeps its last value.
std::optional<Fields> flat_json(std::string_view line) {
  JsonLine json{line};
  if (!json.take('{')) return std::nullopt;
  Fields fields;
  if (json.take('}')) return fields;
  do {
    std::optional<std::string> key = json.string();
    if (!key || !json.take(':')) return std::nullopt;
    std::optional<std::string> value = json.value();
    if (!value) return std::nullopt;
    fields[*key] = *value;
  } while (json.take(','));
  if (!json.take('}')) return std::nullopt;
  json.skip_space();
  // After the fields, only blanks may follow the closing brace.
  if (json.at != line.size()) return std::nullopt;
  return fields;
}

std::map<std::string, std::vector<std::string>> lines_by_invocation(std::string_view journal) {
  std::map<std::string, std::vector<std::string>> found;
  for (const std::string& line : lines_of(journal)) {
    std::optional<Fields> entry = flat_json(line);
    if (!entry) continue;
    auto id = entry->find("_SYSTEMD_INVOCATION_ID");
    auto message = entry->find("MESSAGE");
    if (id == entry->end() || message == entry->end()) continue;
    // A message of several lines is split, because first_finding judges line by line. An empty
    // message adds nothing, not even its invocation.
    for (const std::string& part : lines_of(message->second)) found[id->second].push_back(part);
  }
  return found;
}

// Only the first ": " is looked at: "demo: warning: low" is a finding, while "error: low" and
// "demo: note: error: low" are not.
std::string first_finding(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    std::size_t colon = line.find(": ");
    if (colon == std::string::npos || colon == 0) continue;
    std::string_view rest = std::string_view(line).substr(colon + 2);
    if (rest.substr(0, 7) == "error: " || rest.substr(0, 9) == "warning: ") return line;
  }
  return "";
}

// Without a finding, the first line serves as the cause only if result tells of a failure that
// status does not: status 0 with "timeout" gives it, status 2 gives "".
std::string cause_in_lines(const LastRun& run, const std::vector<std::string>& lines) {
  std::string finding = first_finding(lines);
  bool not_started = run.status == 0 && run.result != "" && run.result != "success";
  if (!finding.empty() || !not_started || lines.empty()) return finding;
  return lines.front();
}

std::optional<LastRun> last_run_in_log(std::string_view log) {
  std::vector<std::string> lines = lines_of(log);
  // The last line of a run: "DATE TIME status N" or "... status N, the run failed:".
  for (std::size_t i = lines.size(); i-- > 0;) {
    const std::string& line = lines[i];
    // Searching from the right leaves an earlier " status " in the line as part of at_text.
    std::size_t word = line.rfind(" status ");
    if (word == std::string::npos) continue;
    std::string number = line.substr(word + 8);
    bool failed = false;
    constexpr std::string_view failed_tail = ", the run failed:";
    if (number.size() > failed_tail.size() && number.substr(number.size() - failed_tail.size()) == failed_tail) {
      number.resize(number.size() - failed_tail.size());
      failed = true;
    }
    // Number and tail must agree: "status 0" and "status 2, the run failed:" end a run, while
    // "status 2" alone is passed over and the search goes on upwards.
    if (!all_digits(number) || failed != (std::stoi(number) != 0)) continue;
    LastRun run;
    run.at_text = line.substr(0, word);
    while (!run.at_text.empty() && run.at_text.back() == ' ') run.at_text.pop_back();
    run.status = std::stoi(number);
    // The lines below the status line tell of the failure, so the finding is sought from there to
    // the end of the log.
    if (failed)
      run.cause = first_finding(std::vector<std::string>(lines.begin() + static_cast<long>(i) + 1, lines.end()));
    return run;
  }
  return std::nullopt;
}

RunFacts run_facts_of(std::string_view board, const std::vector<Fields>& blocks) {
  std::string unit = "sagelet@" + instance_of_board(board);
  // These point into blocks and stay null when the board has no such unit; field then reads each
  // key as empty.
  const Fields* timer = nullptr;
  const Fields* service = nullptr;
  for (const Fields& block : blocks) {
    auto id = block.find("Id");
    if (id == block.end()) continue;
    if (id->second == unit + ".timer") timer = &block;
    if (id->second == unit + ".service") service = &block;
  }
  auto field = [](const Fields* block, std::string_view key) {
    if (!block) return std::string();
    auto found = block->find(key);
    return found == block->end() ? std::string() : found->second;
  };
  RunFacts facts;
  facts.enabled = field(timer, "UnitFileState") == "enabled";
  // A timer that is not enabled gets no next run, even if its block names a time.
  if (facts.enabled) facts.next = unix_time(field(timer, "NextElapseUSecRealtime"));
  std::string user = field(service, "User");
  // With DynamicUser the runs_as field stays unset; otherwise it reads "user:group", or "user"
  // when no group is given.
  if (!user.empty() && field(service, "DynamicUser") != "yes") {
    std::string group = field(service, "Group");
    facts.runs_as = user + (group.empty() ? "" : ":" + group);
  }
  if (service) facts.last_run = last_run_of_service(*service);
  // The invocation is kept only beside a run it can belong to.
  if (facts.last_run) facts.invocation = field(service, "InvocationID");
  return facts;
}

}  // namespace sagelet
