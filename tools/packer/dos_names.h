// Host names -> DOS 8.3 names, the way DOS users know them from other
// tools: upper case, invalid characters replaced by '_', long names
// shortened to a numbered tail (LONGFI~1.TXT), clashes resolved the same way.
#pragma once

#include <string>
#include <vector>

namespace nax {

// True when `name` is already a DOS name as the stub stores it: 1 to 8
// characters, optionally a dot and 1 to 3 more, all upper case letters,
// digits or DOS's other name characters, and not a device name.
bool is_dos_name(const std::string& name);

// The DOS names for the entries of one folder, in the order of `names`.
// Letters beyond ASCII take their plain form first (e to E, sharp s to SS);
// other characters beyond ASCII become one '_' each.  Names are taken in
// natural order (NAME_2 before NAME_10).  Those that need nothing else
// but upper-casing are placed first, each keeping its form unless an
// earlier one took it; every other name gets a numbered tail, the lowest
// number not yet taken.
// `taken` holds names that are out of bounds in this folder (the stub's
// temporary files at the top level).  The result is distinct, never in
// `taken`, and each passes is_dos_name.
std::vector<std::string> map_dos_names(const std::vector<std::string>& names,
                                       const std::vector<std::string>& taken = {});

// True when `dos` differs from `host` by more than letter case: the
// renamings that `nax pack` reports.
bool dos_name_changed(const std::string& host, const std::string& dos);

}  // namespace nax
