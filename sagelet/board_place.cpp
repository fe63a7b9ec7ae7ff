#include "sagelet/board_place.h"

std::string BoardPlace::prefix() const {
  if (!directory || *directory == ".") return "";
  return directory->back() == '/' ? *directory : *directory + "/";
}
