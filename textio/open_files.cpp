#include "textio/open_files.h"

#include <string>
#include <vector>

#include "platform/files.h"

namespace {

OpenFile* first_open = nullptr;
BreakCheck break_check = nullptr;
struct Input {
  std::string path;
  bool by_name = false;
};
std::vector<Input> inputs;

void remember(std::string_view path, bool by_name) {
  for (Input& input : inputs) {
    if (input.path == path) {
      input.by_name = input.by_name || by_name;
      return;
    }
  }
  inputs.push_back({std::string(path), by_name});
}

}  // namespace

void register_open_file(OpenFile& file) {
  file.previous = nullptr;
  file.next = first_open;
  if (first_open) first_open->previous = &file;
  first_open = &file;
}

void unregister_open_file(OpenFile& file) {
  if (file.previous) file.previous->next = file.next;
  else if (first_open == &file) first_open = file.next;
  if (file.next) file.next->previous = file.previous;
  file.previous = file.next = nullptr;
}

void close_all_files() {
  while (first_open) {
    OpenFile* file = first_open;
    file->close_quietly(file->owner);
    // close_quietly unregisters; make sure of it so the loop ends.
    if (first_open == file) unregister_open_file(*file);
  }
}

void set_break_check(BreakCheck check) { break_check = check; }

void run_break_check() {
  if (break_check) break_check();
}

void remember_input(std::string_view path) { remember(path, false); }

void keep_program(std::string_view path) { remember(path, true); }

bool names_an_input(std::string_view path) {
  platform::FileIdentity file = platform::identify_file(path);
  for (const Input& input : inputs) {
    if (file.known && platform::identify_file(input.path) == file) return true;
    if (input.by_name && platform::same_place(input.path, path)) return true;
  }
  return false;
}
