#pragma once
// JSON from outside (files, downloads) is checked for its nesting before it is parsed: the JSON
// library builds, copies and destroys documents recursively, one stack frame per level, so a small
// file nested deeply enough exhausts the stack before any check of ours can run.

#include <string_view>

namespace keldra {

// No document the program reads or writes nests anywhere near this deep.
inline constexpr int maxJsonNesting = 64;

// True when no array or object in the text nests deeper than maxDepth; brackets inside strings do
// not count. Text that is not JSON may pass: the parser refuses it before it nests any deeper.
bool jsonNestingWithin(std::string_view text, int maxDepth = maxJsonNesting);

} // namespace keldra
