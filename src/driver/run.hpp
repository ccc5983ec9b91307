// The run driver: control-file name, run files, banner and block loop.
#pragma once

namespace hf {

// Entry point of the program; returns the exit status.
int main_entry(int argc, char** argv);

}  // namespace hf
