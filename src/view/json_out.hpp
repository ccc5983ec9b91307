// Machine-readable results of a run: one JSON document with a record per
// block, rewritten whole after every block.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "core/records.hpp"
#include "report/block_result.hpp"
#include "view/spectra.hpp"

namespace hf::view {

// Version of the layout of the document; grows when a key changes meaning or
// disappears (new keys do not change it).
inline constexpr int kJsonVersion = 1;

// The document of a run that has done no block yet.
nlohmann::ordered_json run_json(const std::string& control_file);

// The record of a fitted block, from the records it left and its spectra.
nlohmann::ordered_json fitted_block_json(const Records& r, const BlockResult& b,
                                         const BlockSpectra& s);
// The same record without its spectra (key "spectra").
nlohmann::ordered_json fitted_block_record(const Records& r, const BlockResult& b);

// The record of an abandoned block: number, title and message.
nlohmann::ordered_json abandoned_block_json(const BlockResult& b);

// A single-precision value as the number with the fewest digits that reads
// back as the same value; NaN for a value that is not finite (written null).
double json_real(real v);

// Writes the document to path through a temporary file beside it (path.part),
// so that the file always holds a whole document: on failure the document in
// place stays as it was, the temporary file is removed, and OutputError names
// path.
void write_json(const nlohmann::ordered_json& doc, const std::string& path);

}  // namespace hf::view
