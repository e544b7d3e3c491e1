// Crafted self-extracting files for host tests, written by
// tests/support/crafted.py from a JSON spec (see that file's docstring):
//
//   const test::Bytes sfx = test::crafted_file(R"({"entries": [["dir", "..."],
//       ["file", "...\\A.TXT", "68690d0a"]]})");
#pragma once

#include <string>

#include "support/test_support.h"

namespace test {

// The file the spec describes, scrambled with this build's key; throws
// when the generator fails.
Bytes crafted_file(const std::string& spec_json);

}  // namespace test
