#include "textio/open_files.h"

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"

namespace {

OpenFile* first_open = nullptr;
BreakCheck break_check = nullptr;
struct Kept {
  std::string path;
  platform::FileIdentity opened;  // none for a program file, kept by name
};
std::vector<Kept> kept;

}  // namespace

// The links live inside the OpenFile itself, so it must stay at its address until unregistered.
void register_open_file(OpenFile& file) {
  file.previous = nullptr;
  file.next = first_open;
  if (first_open) first_open->previous = &file;
  first_open = &file;
}

void unregister_open_file(OpenFile& file) {
  // The test against first_open leaves the list intact when a file that is not in it is
  // unregistered.
  if (file.previous)
    file.previous->next = file.next;
  else if (first_open == &file)
    first_open = file.next;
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

void keep_from_output(std::string_view path, platform::FileIdentity opened) {
  for (const Kept& file : kept) {
    if (file.path == path && file.opened == opened) return;
  }
  // A run keeps its two inputs and the next program: room for them at once.
  kept.reserve(4);
  kept.push_back({std::string(path), opened});
}

void keep_program_from_output(std::string_view name) {
  keep_from_output(name);
  std::string own = platform::own_directory();
  if (!own.empty()) keep_from_output(own + "/" + std::string(name));
}

bool kept_from_output(std::string_view path, platform::FileIdentity file) {
  if (!file.known) {
    // Nothing there yet: only a program file's name can be meant.
    for (const Kept& program : kept) {
      if (!program.opened.known && platform::same_place(program.path, path)) return true;
    }
    return false;
  }
  for (const Kept& kept_file : kept) {
    const platform::FileIdentity& opened = kept_file.opened;
    // A program file is identified afresh at each query, so a file that appeared under its name
    // since then is matched too.
    platform::FileIdentity identity = opened.known ? opened : platform::identify_file(kept_file.path);
    if (identity == file) return true;
  }
  return false;
}
