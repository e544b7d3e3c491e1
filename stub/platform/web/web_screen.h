// The web build's screen (web_screen.cpp): the cell model that console
// output and the BIOS video operations draw on.
#pragma once

#include "ansi/ansi_parser.h"

// A new run: a cleared text screen, console text grey on black.
void web_screen_reset();
// One ANSI.SYS action of console output, drawn on the screen.
void web_console_action(const AnsiAction& action);
// Hands the text screen to the page (nothing while a picture is shown).
void web_screen_show();
