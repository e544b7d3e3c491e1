// Every fixed text the stub prints.  print_string() stops at the '$'.
#pragma once

namespace msg {
// A new text needs its own closing '$' and none inside it, where printing would end early.
constexpr char cannot_open_archive[] = "Cannot open archive!\r\n$";
constexpr char bad_archive[] = "Bad archive!\r\n$";
constexpr char unknown_method[] = "Unknown method!\r\n$";
constexpr char not_enough_memory[] = "Not enough memory!\a$";
constexpr char error_unpacking_directory[] = "Error unpacking directory!\r\n$";
constexpr char no_files_found[] = "No files found!\r\n$";
// No line end here, so what is printed next follows on the same line; next_moving starts a fresh
// line first.
constexpr char moving[] = "Moving.$";
constexpr char unpack_error[] = "Unpack error!\r\n$";
constexpr char ok[] = "OK.\r\n$";
constexpr char of[] = " of $";
constexpr char files[] = " files.\r\n$";
constexpr char next_moving[] = "\r\nMoving.$";
constexpr char rep_read_error[] = "<REP:Read-error!>$";
constexpr char rep_write_error[] = "<REP:Write-error!>$";
// The quotation mark opened here is closed by extracting_end: A.TXT printed between the two gives
// Extracting "A.TXT" .
constexpr char extracting[] = "Extracting \"$";
constexpr char extracting_end[] = "\" .$";
constexpr char file_exists[] = " File exists, overwrite? (Y/N/A)$";
constexpr char file_skipped[] = " File skipped\r\n$";
constexpr char overwrite[] = " Overwrite$";
constexpr char cannot_create_file[] = "  Cannot create file\r\n$";
constexpr char cannot_write_file[] = "  Cannot write file\r\n$";
constexpr char write_failed[] = "Write error!\r\n$";
constexpr char error_unpacking_comment[] = "Error unpacking COMMENT!\r\n$";
constexpr char press_any_key[] = "\r\nPress any key to continue$";
// The first CR returns to the start of the line, the 25 spaces cover the 25 visible characters of
// press_any_key, and the second CR leaves the cursor at the start. A longer prompt needs more
// spaces.
constexpr char blank_prompt[] = "\r                         \r$";
constexpr char unknown_comment_type[] = "Unknown comment type!\r\n$";
constexpr char not_enough_mem_drr[] = "Not enough mem for DRR-check\r\n$";
constexpr char read_error[] = "READ ERROR!\r\n$";
constexpr char wrong_sector[] = "WRONG SECTOR, AREA: $";
constexpr char too_many_wrong[] = "TOO MANY WRONG SECTOR IN SAME AREA!\r\n$";
constexpr char drr_damaged[] = "WARNING! DRR damaged! Continue/Unpack/Quit ?$";
constexpr char drr_ok[] = "Ok.\r\n$";
constexpr char bad_sectors[] = "Bad sector(s) found!  Overwrite?$";
constexpr char bad_drr[] = "DRR unusable!\r\n$";
constexpr char crc_error[] = " CRC error!$";
// Unlike write_failed, this has no CR LF, so the next output stays on its line.
constexpr char write_error[] = "WRITE ERROR!$";
}  // namespace msg
