#include "tools/image_path.h"

#include <filesystem>
#include <stdexcept>

#include "tools/sysop_platform.h"

std::string in_image(const std::string& root, const std::string& path) {
  return !root.empty() && !path.empty() && path[0] == '/' ? root + path : path;
}

std::string link_end(const std::string& root, const std::string& path) {
  std::filesystem::path end;
  try {
    end = sysop::path_of(path);
  } catch (const std::runtime_error&) {
    return path;  // a name Windows cannot have: no link either
  }
  // As many links as the system follows before it calls it a loop.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code no_link;
    std::filesystem::path target = std::filesystem::read_symlink(sysop::path_of(in_image(root, sysop::name_of(end))), no_link);
    if (no_link || target.empty()) break;
    end = target.is_absolute() ? target : end.parent_path() / target;
  }
  return sysop::name_of(end);
}
