// Paths of a board that may belong to a system image below a root, whose
// own absolute paths name its files.
#pragma once

#include <string>

// The path as seen from here: absolute ones below the root.
std::string in_image(const std::string& root, const std::string& path);

// Where a run writes the file at path: a symbolic link there is followed to
// its end, as the programs follow it, its absolute targets taken from the
// image. The path as the image names it; path itself when it is no link.
std::string link_end(const std::string& root, const std::string& path);
