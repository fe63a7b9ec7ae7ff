// Who made it, as the banner and both screens show it.
#pragma once

#include <string_view>

inline constexpr std::string_view product_name = "Sagelet";
inline constexpr std::string_view maker_name = "Pelmorandix";
// The maker's board: "(NNN) NNN-NNNN", 14 characters.
inline constexpr std::string_view maker_bbs_phone = "(555) 014-1993";

// 76 bytes in fixed columns: product from 2, "By:" from 33, phone from 63.
inline constexpr std::string_view credit_text =
    " Sagelet  (V 1.0)               By:  Pelmorandix              (555) 014-1993";
static_assert(credit_text.size() == 76);
static_assert(credit_text.substr(1, 7) == product_name);
static_assert(credit_text.substr(32, 16) == "By:  Pelmorandix");
static_assert(credit_text.substr(37, 11) == maker_name);
static_assert(credit_text.substr(62) == maker_bbs_phone);
