// The end of a command whose report goes to standard output (`nax list`,
// `nax test`, what `nax pack` packed, any command's help and version): a
// listing, verdict or text that did not all get there, to a full disk or a
// closed pipe's file, is a failure and not a result.
#pragma once

namespace nax {

// The exit code when the report did not all reach standard output.
constexpr int kReportNotWritten = 3;

// Writes out what is buffered for standard output, as before a message on
// standard error or a fork; a failure is kept for finish_report.
void flush_report();

// Writes `text` to standard output; a failure is kept for finish_report
// with its reason, which stdio does not keep when a long text is written
// out on the way.
void put_report(const char* text);

// Writes out what is buffered for standard output.  When that or an earlier
// write to it failed, says so on standard error as `command` ("nax list")
// and returns kReportNotWritten, or `code` if that is higher; else `code`.
int finish_report(const char* command, int code);

}  // namespace nax
