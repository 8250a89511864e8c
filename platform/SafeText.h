// Outside text (file names, lines of an input) made safe to show in a message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// strText as a terminal shows it harmlessly: control bytes, bytes that are
// no valid UTF-8 and backslashes escaped (\n, \t, \\, \xNN), and a text
// longer than nMostBytes cut at a character's edge, with an ellipsis.
std::string SafeText(std::string_view strText, size_t nMostBytes = 256);

// True when strName is a name a listing line may carry: not empty, and free of
// control bytes (a CR or an ESC would break the line or reach the terminal
// of whoever views it). Names from every outside source are held to this.
bool IsPrintableName(std::string_view strName);
