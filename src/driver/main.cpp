/*
 * Runs the program: main_entry's result is the exit status.
 */
#include "driver/run.hpp"

int main(int argc, char** argv) { return hf::main_entry(argc, argv); }
