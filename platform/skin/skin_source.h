// The readable source of a skin, from which the packer builds the skin file:
//
//   # a comment (whole line, outside a sheet)
//   object MainFrame frame          object <name> frame|dialog
//   palette all WindowText #dfe6f0   palette <active|inactive|disabled|all> <role>
//   #RRGGBB|#AARRGGBB sheet                            style sheet text, verbatim, up to a line
//   "end" QPushButton { ... } end
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/skin/skin_file.h"

namespace skin {

// Parses a skin source. On failure returns nothing and puts "line N: reason" in *error.
std::optional<SkinFile> ParseSkinSource(std::string_view text, std::string* error);

}  // namespace skin
