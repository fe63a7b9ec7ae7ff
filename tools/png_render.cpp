#include "tools/png_render.h"

#include <ansilove.h>
#include <sys/mman.h>

#include <cstring>
#include <stdexcept>

std::string render_png(std::string_view screen) {
  ansilove_ctx context;
  ansilove_options options;
  if (ansilove_init(&context, &options) != 0) throw std::runtime_error("cannot start the PNG renderer");
  options.columns = png_columns;
  options.bits = png_cell_width;
  options.font = ANSILOVE_FONT_CP437;
  // The renderer takes its input as a mapping of its own, which it unmaps
  // when cleaned; an anonymous one holds the screen without a file.
  void* input = ::mmap(nullptr, screen.size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (input == MAP_FAILED) {
    ansilove_clean(&context);
    throw std::runtime_error("no memory for the screen");
  }
  std::memcpy(input, screen.data(), screen.size());
  context.buffer = static_cast<std::uint8_t*>(input);
  context.maplen = screen.size();
  context.length = screen.size();
  // The picture stays in memory: the caller writes its file, every write
  // checked, which the renderer's own saving does not.
  bool done = ansilove_ansi(&context, &options) == 0 && context.png.buffer != nullptr && context.png.length > 0;
  std::string picture = done ? std::string(reinterpret_cast<const char*>(context.png.buffer),
                                           static_cast<std::size_t>(context.png.length))
                             : std::string();
  std::string why = done ? "" : ansilove_error(&context);
  ansilove_clean(&context);
  if (!done) throw std::runtime_error("cannot render the screen: " + why);
  return picture;
}
