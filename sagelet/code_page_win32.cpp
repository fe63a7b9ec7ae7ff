/*
 * Both directions pass through UTF-16, since the Windows calls convert only between a code page
 * and wide characters. The two lookups from UTF-8 differ in one flag, which decides whether a near
 * match counts.
 */
#include "sagelet/code_page.h"

#include <windows.h>

#include <climits>
#include <stdexcept>

#include "platform/utf16.h"

namespace sagelet {

std::string cp437_to_utf8(std::string_view bytes) {
  if (bytes.empty()) return {};
  // The Windows call takes its length as an int, so a longer input is refused before the cast
  // below could overflow.
  if (bytes.size() > INT_MAX / 2) throw std::runtime_error("conversion from CP437 failed");
  // Without MB_USEGLYPHCHARS the control bytes, ESC included, stay controls.
  int size = static_cast<int>(bytes.size());
  // With no output buffer this call only measures; the second call fills a string of exactly that
  // length.
  int length = ::MultiByteToWideChar(437, 0, bytes.data(), size, nullptr, 0);
  if (length <= 0) throw std::runtime_error("Windows cannot convert from CP437");
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(437, 0, bytes.data(), size, text.data(), length);
  return platform::to_utf8(text);
}

std::optional<char> utf8_char_to_cp437(std::string_view character) {
  std::wstring text;
  if (character.empty() || !platform::to_utf16(character, text)) return std::nullopt;
  char out[8];
  BOOL defaulted = FALSE;
  // Without this flag an em dash could come back as "-" and pass for an exact match.
  int length = ::WideCharToMultiByte(437, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), out,
                                     sizeof out, nullptr, &defaulted);
  if (length != 1 || defaulted) return std::nullopt;
  return out[0];
}

std::optional<std::string> cp437_closest_form(std::string_view character) {
  // Windows' best-fit table for the code page: dashes, quotes, accents...
  std::wstring text;
  if (character.empty() || !platform::to_utf16(character, text)) return std::nullopt;
  char out[16];
  BOOL defaulted = FALSE;
  int length =
      ::WideCharToMultiByte(437, 0, text.data(), static_cast<int>(text.size()), out, sizeof out, nullptr, &defaulted);
  // A "?" counts as no form found, even when the character asked for was "?" itself.
  if (length <= 0 || defaulted || (length == 1 && out[0] == '?')) return std::nullopt;
  return std::string(out, static_cast<std::size_t>(length));
}

}  // namespace sagelet
