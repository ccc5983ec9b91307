// The command-line options of the fit: --max-passes N, --tolerance T and
// --stop relative|sigma, --bootstrap N, --seed S and --starts K, each also
// written --name=value, and --correlations. --random-start S, the former name
// of --seed, is read as --seed (scripts may use it); the help leaves it out.
#pragma once

#include <optional>
#include <string>

#include "analysis/keywords.hpp"
#include "fit/options.hpp"

namespace hf {

// Reads the fit option at argv[i] into o, taking its value from argv[i + 1]
// (and moving i past it) when it is not given after "=". Returns nothing when
// argv[i] is no fit option, an empty text when it was read, and otherwise
// the message: the option and what it expects.
std::optional<std::string> parse_fit_option(int argc, char** argv, int& i, FitOptions& o);

}  // namespace hf
