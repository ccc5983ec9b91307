// The names of the values of a subspectrum's records, in the order of the
// records: the writer's messages and the JSON form name them so.
#pragma once

#include <array>
#include <string_view>

namespace hf {

// The hyperfine record DI GA H1 SQ CH ETA TETA GAMA BETA ALFA (then MONOC).
inline constexpr std::array<std::string_view, 10> kHyperfineNames = {
    "DI", "GA", "H1", "SQ", "CH", "ETA", "TETA", "GAMA", "BETA", "ALFA"};

// The distribution record DI0 PDI GA H1 SQ0 PSQ CH0 PCH ETA0 TETA0 GAMA0
// BETA0 ALFA0 (then MONOC0).
inline constexpr std::array<std::string_view, 13> kDistributionNames = {
    "DI0", "PDI",  "GA",    "H1",    "SQ0",   "PSQ",  "CH0",
    "PCH", "ETA0", "TETA0", "GAMA0", "BETA0", "ALFA0"};

}  // namespace hf
