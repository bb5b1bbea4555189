// app.h - The program's entry: picks the process mode and wires the layers together.
#pragma once

#include <string>
#include <vector>

namespace morl {

/// Runs the program for the arguments after the program name; returns the exit status.
int runMorl(const std::vector<std::string>& arguments);

}  // namespace morl
