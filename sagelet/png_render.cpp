#include "sagelet/png_render.h"

#include <ansilove.h>
#include <dlfcn.h>
#include <sys/mman.h>

#include <cstring>
#include <stdexcept>

namespace sagelet {

namespace {

// The renderer pulls in an image library and its codecs, dozens of shared
// libraries that nothing else of sagelet needs: it is loaded only when a
// picture is asked for. The soname fixes the ABI of the header's records.
constexpr const char* renderer_library = "libansilove.so.1";
constexpr const char* renderer_package = "libansilove1";

struct Renderer {
  decltype(&ansilove_init) init;
  decltype(&ansilove_ansi) ansi;
  decltype(&ansilove_error) error;
  decltype(&ansilove_clean) clean;
};

template <typename Function>
void look_up(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  if (function == nullptr)
    throw std::runtime_error(std::string("--png: ") + renderer_library + " lacks " + name + ": " +
                             "install Debian's package " + renderer_package);
}

const Renderer& renderer() {
  static const Renderer loaded = [] {
    void* library = ::dlopen(renderer_library, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
      throw std::runtime_error(std::string("--png needs ") + renderer_library + ", from Debian's package " +
                               renderer_package + " (apt install " + renderer_package + "): " + ::dlerror());
    Renderer found;
    look_up(library, "ansilove_init", found.init);
    look_up(library, "ansilove_ansi", found.ansi);
    look_up(library, "ansilove_error", found.error);
    look_up(library, "ansilove_clean", found.clean);
    return found;
  }();
  return loaded;
}

}  // namespace

std::string render_png(std::string_view screen) {
  const Renderer& ansilove = renderer();
  ansilove_ctx context;
  ansilove_options options;
  if (ansilove.init(&context, &options) != 0) throw std::runtime_error("cannot start the PNG renderer");
  options.columns = png_columns;
  options.bits = png_cell_width;
  options.font = ANSILOVE_FONT_CP437;
  // The renderer takes its input as a mapping of its own, which it unmaps
  // when cleaned; an anonymous one holds the screen without a file.
  void* input = ::mmap(nullptr, screen.size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (input == MAP_FAILED) {
    ansilove.clean(&context);
    throw std::runtime_error("no memory for the screen");
  }
  std::memcpy(input, screen.data(), screen.size());
  context.buffer = static_cast<std::uint8_t*>(input);
  context.maplen = screen.size();
  context.length = screen.size();
  // The picture stays in memory: the caller writes its file, every write
  // checked, which the renderer's own saving does not.
  bool done = ansilove.ansi(&context, &options) == 0 && context.png.buffer != nullptr && context.png.length > 0;
  std::string picture = done ? std::string(reinterpret_cast<const char*>(context.png.buffer),
                                           static_cast<std::size_t>(context.png.length))
                             : std::string();
  std::string why = done ? "" : ansilove.error(&context);
  ansilove.clean(&context);
  if (!done) throw std::runtime_error("cannot render the screen: " + why);
  return picture;
}

}  // namespace sagelet
