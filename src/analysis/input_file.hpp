// The files a block reads besides the control file (data files, calibration
// files, velocity tables): where they are, and their bytes.
#pragma once

#include <string>

namespace hf {

// The path of a data file as the run opens it: a relative path is taken from
// the folder of the control file.
std::string resolve_data_path(const std::string& control, const std::string& path);

// The bytes of an input file other than the control file (a data file, a
// calibration file), at most 64 MiB. Throws BlockAbandoned naming the file
// and `record` when it is missing, a folder, not a regular file or unreadable.
std::string read_input_bytes(const std::string& path, const std::string& record);

}  // namespace hf
