// The JSON form of a block description, both ways: the form the programs
// that exchange blocks (the Python module, a web page) read and write.
//
//   {"title": "IRON FOIL",
//    "keywords": [{"keyword": "THICK", "items": {"gs": "0.1"}}],
//    "layout": {"NCAN": 256, "NCC": 8, "ISYM": 0, "IFORM": 1, "NPLI": 513},
//    "scale": {"CN": 0.078125, "NS": 1, "NS1": 0, "NS2": 0, "HBRUIT": 0.0},
//    "IOPT": [20 integers], "IZ": [10 integers],
//    "subspectra": [{"own": {"DI": -0.11, "GA": 0.12, ..., "MONOC": 0,
//                            "NB": [10 flags], "IOGV": 0}}],
//    "counts": [...]}
//
// docs/block-json.md describes every member, which may be left out and what
// it then is.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "block/block_description.hpp"

namespace hf {

// The JSON form of a block: every member written, reals as the number of
// fewest digits that reads back as the same single-precision value (0.1f as
// 0.1), a real that is not finite as null.
nlohmann::ordered_json description_to_json(const BlockDescription& block);

// The block of a JSON form. Checks the structure of every member: objects
// with only the members they may have, integers within int where the records
// hold integers, finite numbers within single precision where they hold
// reals, texts of one line, 20 IOPT, 10 IZ, 10 NB and NB0, 8 NBG and widths.
// Members left out take the defaults of a block's records. Throws DescriptionError
// naming the JSON path from `where` ("block.subspectra[2].own.DI") and what
// it expected there. What the values mean is for the control-file reader to
// check.
BlockDescription description_from_json(const nlohmann::ordered_json& j, const std::string& where);

}  // namespace hf
