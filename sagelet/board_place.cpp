#include "sagelet/board_place.h"

namespace sagelet {

std::string BoardPlace::prefix() const {
  if (!directory || *directory == ".") return "";
#ifdef _WIN32
  // One separator in a name, Windows' own, after one written either way.
  char last = directory->back();
  return last == '/' || last == '\\' || last == ':' ? *directory : *directory + "\\";
#else
  return directory->back() == '/' ? *directory : *directory + "/";
#endif
}

}  // namespace sagelet
