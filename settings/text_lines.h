#pragma once
#include <string>
#include <vector>

// The lines of a text file as a text-mode reader sees them: LF ends a line,
// a CR right before it belongs to the line end (any other CR stays in the
// line), and a last line without a line end still counts. Settings.dat and
// queue files are both read this way.
std::vector<std::string> split_text_lines(const std::string& bytes);
