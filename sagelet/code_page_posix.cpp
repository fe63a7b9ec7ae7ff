#include "sagelet/code_page.h"

#include <iconv.h>

#include <stdexcept>

namespace sagelet {

namespace {

// An iconv converter that closes itself.
struct Converter {
  Converter(const char* to, const char* from) : handle(::iconv_open(to, from)) {
    if (handle == reinterpret_cast<iconv_t>(-1))
      throw std::runtime_error(std::string("the C library cannot convert from ") + from + " to " + to);
  }
  ~Converter() { ::iconv_close(handle); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // All of in converted, or nothing when a character has no form there.
  std::optional<std::string> convert(std::string_view in, std::size_t most) {
    std::string out(most, '\0');
    char* from = const_cast<char*>(in.data());
    std::size_t from_left = in.size();
    char* to = out.data();
    std::size_t to_left = out.size();
    ::iconv(handle, nullptr, nullptr, nullptr, nullptr);
    if (::iconv(handle, &from, &from_left, &to, &to_left) == static_cast<std::size_t>(-1)) return std::nullopt;
    out.resize(out.size() - to_left);
    return out;
  }

  iconv_t handle;
};

}  // namespace

std::string cp437_to_utf8(std::string_view bytes) {
  // One CP437 byte becomes at most three bytes of UTF-8.
  std::optional<std::string> out = Converter("UTF-8", "CP437").convert(bytes, bytes.size() * 3);
  if (!out) throw std::runtime_error("conversion from CP437 failed");
  return *out;
}

std::optional<char> utf8_char_to_cp437(std::string_view character) {
  std::optional<std::string> out = Converter("CP437", "UTF-8").convert(character, 4);
  if (!out || out->size() != 1) return std::nullopt;
  return (*out)[0];
}

std::optional<std::string> cp437_closest_form(std::string_view character) {
  // glibc's transliteration of the C locale: dashes, quotes, ellipses...
  std::optional<std::string> out = Converter("CP437//TRANSLIT", "UTF-8").convert(character, 16);
  if (!out || out->empty() || *out == "?") return std::nullopt;
  return out;
}

}  // namespace sagelet
