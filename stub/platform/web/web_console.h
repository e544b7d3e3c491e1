// Console output of the web build (web_platform.cpp), held in the module and
// handed to the page in pieces.
#pragma once

// Hands the page the output held so far.  The drive calls it before it
// tells the page of a new file, so that the page has the file's line up to
// its name when the file begins.
void web_console_flush();
