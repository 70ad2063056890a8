#pragma once
#include <string>
#include <vector>

// Runs a program without a shell, its output discarded; returns its exit
// status, -1 when it could not run.
int run_quietly(const std::string& program, const std::vector<std::string>& arguments);
