// Paths of a board that may belong to a system image below a root, whose
// own absolute paths name its files.
#pragma once

#include <string>

namespace sagelet {

// The path as seen from here: absolute ones below the root.
std::string in_image(const std::string& root, const std::string& path);

// Where a run writes the file at path: every link on the way is followed as
// the kernel follows it (the last one too, as the programs follow it, even
// to a file not there yet), absolute targets taken from the image. The path
// as the image names it, with no link, "." or ".." left in it but the ".."
// a relative path starts with.
std::string link_end(const std::string& root, const std::string& path);

}  // namespace sagelet
