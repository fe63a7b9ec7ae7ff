// Board text as the sysop's UTF-8 terminal should show it in a report.
#pragma once

#include <string>
#include <string_view>

// CP437 bytes as UTF-8, control bytes written as \xNN so that none acts.
std::string shown_text(std::string_view bytes);

// The same between double quotes.
std::string in_quotes(std::string_view bytes);
