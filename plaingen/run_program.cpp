#include "plaingen/run_program.h"

#include <string>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "runtime/program.h"
#include "textio/open_files.h"
#include "textio/run_time_error.h"

namespace {

std::string program_file(std::string_view name) {
  std::string file;
  for (char c : name) file += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  std::string::size_type slash = file.find_last_of('/');
  std::string::size_type dot = file.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) file += ".EXE";
  return file;
}

std::string program_path(std::string_view name) {
  std::string file = program_file(name);
  // The name is tested, not the directory it is completed with: a board
  // whose directory name holds a '*' still gets its ANSI screen. A program
  // name is never empty; one that fails is a bad name. A completed path too
  // long to open is one as well (read_program_header).
  if (platform::check_path(file) != ErrorCode::none) throw RunTimeError(ErrorCode::bad_file_name);
  if (file[0] == '/') return file;
  std::optional<std::string> here = platform::current_directory();
  if (!here) throw RunTimeError(ErrorCode::device_unavailable);
  std::string directory = *here;
  if (directory.empty() || directory.back() != '/') directory += '/';
  return directory + file;
}

[[noreturn]] void fail_after_letting_go(const char* first, const char* second) {
  std::string message = "\r\n";
  message += first;
  message += "\r\n";
  message += second;
  message += "\r\n";
  platform::write_output(message.data(), message.size());
  platform::exit_process(255);
}

}  // namespace

void run_program(std::string_view name) {
  std::string path = program_path(name);
  char header[platform::program_header_size];
  platform::FileIdentity next;
  raise_if_error(platform::read_program_header(path, header, sizeof header, &next));
  if (!platform::may_execute(path)) throw RunTimeError(ErrorCode::path_file_access_error);
  // A board whose next program is this one, by a link or a copy, would hand
  // over to itself for ever.
  if (next.known && next == platform::identify_running_program()) throw RunTimeError(ErrorCode::path_file_access_error);

  close_all_files();
  release_program();

  switch (platform::replace_process(path)) {
    case platform::ReplaceFailure::out_of_memory:
      platform::exit_process(8);
    case platform::ReplaceFailure::memory_damaged:
      platform::exit_process(7);
    case platform::ReplaceFailure::bad_format:
      fail_after_letting_go("run-time error R6006", "- bad format on exec");
    case platform::ReplaceFailure::bad_environment:
      fail_after_letting_go("run-time error R6007", "- bad environment on exec");
    case platform::ReplaceFailure::other:
      break;
  }
  fail_after_letting_go("run-time error R6005", "- not enough memory on exec");
}
