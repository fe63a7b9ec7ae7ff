#include "tools/png_render.h"

#include <ansilove.h>
#include <stdexcept>

void render_png(const std::string& screen_file, const std::string& png_path) {
  ansilove_ctx context;
  ansilove_options options;
  if (ansilove_init(&context, &options) != 0) throw std::runtime_error("cannot start the PNG renderer");
  options.columns = png_columns;
  options.bits = png_cell_width;
  options.font = ANSILOVE_FONT_CP437;
  bool done = ansilove_loadfile(&context, screen_file.c_str()) == 0 && ansilove_ansi(&context, &options) == 0 &&
              ansilove_savefile(&context, png_path.c_str()) == 0;
  std::string why = done ? "" : ansilove_error(&context);
  ansilove_clean(&context);
  if (!done) throw std::runtime_error(png_path + ": " + why);
}
