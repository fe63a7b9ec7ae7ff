#include "sagelet/image_path.h"

#include <deque>
#include <filesystem>
#include <stdexcept>

#include "platform/files.h"
#include "platform/whole_files.h"

namespace sagelet {

namespace fs = std::filesystem;

std::string in_image(const std::string& root, const std::string& path) {
  return !root.empty() && !path.empty() && path[0] == '/' ? root + path : path;
}

std::string link_end(const std::string& root, const std::string& path) {
  fs::path start;
  try {
    start = platform::path_of(path);
  } catch (const std::runtime_error&) {
    return path;  // a name Windows cannot have: no link either
  }
  // The kernel walks the path a component at a time: a link met on the way
  // puts its target's components in front of the rest, and ".." leaves the
  // directory reached so far, wherever a link led, not the one the text
  // names. Every component before a ".." is thus a directory reached, so
  // dropping it is what the kernel does.
  fs::path reached = start.root_path();
  fs::path components = start.relative_path();
  std::deque<fs::path> rest(components.begin(), components.end());
  // As many links as the system follows before it calls it a loop; then the
  // rest is taken as it is written.
  int hops = 0;
  while (!rest.empty()) {
    fs::path component = rest.front();
    rest.pop_front();
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (reached.has_relative_path() && reached.filename() != "..")
        reached = reached.parent_path();
      else if (!reached.has_root_directory())
        reached /= component;  // above where a relative path starts
      continue;
    }
    fs::path next = reached / component;
    std::error_code no_link;
    fs::path target = hops < platform::max_link_hops
                          ? fs::read_symlink(platform::path_of(in_image(root, platform::name_of(next))), no_link)
                          : fs::path();
    if (hops >= platform::max_link_hops || no_link || target.empty()) {
      reached = next;  // a directory, or the last name: one not there yet stays a name
      continue;
    }
    ++hops;
    if (target.has_root_path()) reached = target.root_path();
    components = target.relative_path();
    rest.insert(rest.begin(), components.begin(), components.end());
  }
  return platform::name_of(reached.empty() ? fs::path(".") : reached);
}

}  // namespace sagelet
