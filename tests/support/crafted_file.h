// Crafted self-extracting files for host tests, written by
// tests/support/crafted.py from a JSON recipe (see that file's docstring):
//
//   const test::Bytes sfx = test::crafted_file(R"({"entries": [["dir", "..."],
//       ["file", "...\\A.TXT", "68690d0a"]]})");
#pragma once

#include <string>

#include "support/test_support.h"

namespace test {

// The file the recipe describes, scrambled with this build's key; throws
// when the generator fails.
Bytes crafted_file(const std::string& recipe_json);

}  // namespace test
