// Who made it, as the banner and both screens show it.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>

inline constexpr std::string_view product_name = "Sagelet";
inline constexpr std::string_view product_version = "1.0";
inline constexpr std::string_view release_date = "08-15-1993";
inline constexpr std::string_view maker_name = "Pelmorandix";
// The maker's board: "(NNN) NNN-NNNN", 14 characters.
inline constexpr std::string_view maker_bbs_phone = "(555) 014-1993";

// A text of fixed columns, made at compile time: pieces put at their
// columns (counted from 0) on a run of spaces.
template <std::size_t width>
struct ColumnText {
  std::array<char, width> bytes{};

  constexpr ColumnText() { bytes.fill(' '); }
  // Puts the pieces one after the other from column; returns where they end.
  constexpr std::size_t put(std::size_t column, std::initializer_list<std::string_view> pieces) {
    for (std::string_view piece : pieces) {
      for (char byte : piece) bytes.at(column++) = byte;
    }
    return column;
  }
  constexpr std::string_view view() const { return {bytes.data(), width}; }
};

namespace product_detail {

constexpr ColumnText<76> make_credit() {
  ColumnText<76> text;
  text.put(1, {product_name, "  (V ", product_version, ")"});
  text.put(32, {"By:  ", maker_name});
  text.put(62, {maker_bbs_phone});
  return text;
}

constexpr ColumnText<48> make_banner_title() {
  ColumnText<48> text;
  text.put(0, {product_name, " (without rice)  (V ", product_version, ")"});
  text.put(38, {release_date});
  return text;
}

constexpr ColumnText<47> make_banner_credit() {
  ColumnText<47> text;
  text.put(1, {"By:  ", maker_name});
  text.put(text.put(26, {maker_bbs_phone}), {"  (BBS)"});
  return text;
}

inline constexpr ColumnText<76> credit = make_credit();
inline constexpr ColumnText<48> banner_title = make_banner_title();
inline constexpr ColumnText<47> banner_credit = make_banner_credit();

}  // namespace product_detail

// The credit line of both screens, 76 bytes: product from column 2, "By:"
// from 33, the phone from 63.
inline constexpr std::string_view credit_text = product_detail::credit.view();
// SGLT10-1's two banner lines; the date and the phone stand in columns of
// their own.
inline constexpr std::string_view banner_title = product_detail::banner_title.view();
inline constexpr std::string_view banner_credit = product_detail::banner_credit.view();
