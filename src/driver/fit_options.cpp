/*
 * Reads one fit option from the command line into FitOptions, its value taken after "=" or from
 * the next argument. It returns an empty text once the option is stored, the message when the
 * value is wrong, and nothing when the argument is no fit option, so the caller can try its other
 * options. Each value is checked against its own range before it is stored, and --random-start and
 * --seed store the same seed.
 */
#include "driver/fit_options.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace hf {

namespace {

// True only when from_chars reads the whole text: "12x", an empty text or a number beyond T's
// range fail.
template <class T>
bool parse_whole(std::string_view text, T& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

std::optional<std::string> parse_fit_option(int argc, char** argv, int& i, FitOptions& o) {
  const std::string_view arg = argv[i];
  const std::size_t eq = arg.find('=');
  const std::string_view name = arg.substr(0, eq);
  // Matched only as written whole: "--correlations=1" is not in the list below and returns
  // nothing.
  if (arg == "--correlations") {
    o.correlations = true;
    return std::string();
  }
  if (name != "--max-passes" && name != "--tolerance" && name != "--stop" &&
      name != "--bootstrap" && name != "--seed" && name != "--random-start" && name != "--starts" &&
      name != "--bounds")
    return std::nullopt;
  std::optional<std::string_view> value;
  // Without "=", the next argument is taken even when it is another option, and i moves past it.
  // So "--seed --stop" fails with found "--stop".
  if (eq != std::string_view::npos) {
    value = arg.substr(eq + 1);
  } else if (i + 1 < argc) {
    value = argv[++i];
  }
  const std::string found = value ? "found \"" + std::string(*value) + "\"" : "found nothing";

  if (name == "--max-passes") {
    int n = 0;
    if (value && parse_whole(*value, n) && n >= 1 && n <= kMaxPassLimit) {
      o.max_passes = n;
      return std::string();
    }
    return "--max-passes: expected the pass limit, a whole number from 1 to " +
           std::to_string(kMaxPassLimit) + ", " + found;
  }
  if (name == "--bootstrap" || name == "--starts") {
    const bool boot = name == "--bootstrap";
    const int most = boot ? kMaxBootstrap : kMaxStarts;
    int n = 0;
    if (value && parse_whole(*value, n) && n >= 1 && n <= most) {
      (boot ? o.bootstrap : o.starts) = n;
      return std::string();
    }
    return std::string(name) + ": expected the number of " +
           (boot ? "bootstrap refits" : "starts") + ", a whole number from 1 to " +
           std::to_string(most) + ", " + found;
  }
  if (name == "--seed" || name == "--random-start") {
    std::uint64_t s = 0;
    if (value && parse_whole(*value, s)) {
      o.seed = s;
      return std::string();
    }
    // Named as written: a script that still says --random-start sees its own word.
    return std::string(name) +
           ": expected the seed of the random numbers, a whole number from 0 to " +
           std::to_string(UINT64_MAX) + ", " + found;
  }
  if (name == "--tolerance") {
    real t = 0.0f;
    if (value && parse_whole(*value, t) && std::isfinite(t) && t > 0.0f) {
      o.tolerance = t;
      return std::string();
    }
    return "--tolerance: expected the relative tolerance, a number above 0 (such as 0.001), " +
           found;
  }
  if (name == "--bounds") {
    // An optional without a value compares unequal to both words, so a missing value reaches the
    // message.
    if (value == "physical" || value == "none") {
      o.physical_bounds = *value == "physical";
      return std::string();
    }
    return "--bounds: expected \"physical\" (the physical bounds for every fit) or \"none\", " +
           found;
  }
  // Only --stop comes this far, the one name left of the list above.
  if (value == "relative" || value == "sigma") {
    o.stop = *value == "sigma" ? StopRule::sigma : StopRule::relative;
    return std::string();
  }
  return "--stop: expected the stop rule, \"relative\" or \"sigma\", " + found;
}

}  // namespace hf
