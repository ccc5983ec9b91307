// The compiled part of the Python module: runs on control files, fits of
// blocks given as their JSON form (the counts as a numpy array), the
// data-file readers, the model of one block, and the reading and writing of
// control files as blocks. The Python layer (hyperfit/__init__.py) turns
// keyword arguments into blocks and command-line options; everything here
// works on those.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/block_reader.hpp"
#include "analysis/data_input.hpp"
#include "analysis/keywords.hpp"
#include "block/description_error.hpp"
#include "block/description_json.hpp"
#include "block/write_control.hpp"
#include "core/limits.hpp"
#include "core/records.hpp"
#include "data/data_file.hpp"
#include "driver/fit_options.hpp"
#include "driver/run.hpp"
#include "fit/evaluate.hpp"
#include "model/rth.hpp"
#include "text/errors.hpp"
#include "text/reader.hpp"
#include "view/json_out.hpp"
#include "view/spectra.hpp"

namespace py = pybind11;
using json = nlohmann::ordered_json;

namespace {

[[noreturn]] void raise(PyObject* type, const std::string& message) {
  PyErr_SetString(type, message.c_str());
  throw py::error_already_set();
}

// Titles and messages are the control file's bytes, which need not be UTF-8.
py::str text(const std::string& s) {
  PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
  if (o == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(o);
}

bool numbers(const json& a) {
  for (const auto& v : a)
    if (!v.is_number() && !v.is_null()) return false;
  return true;
}

// A JSON array of numbers (null for a value that is not finite) as a numpy
// array of doubles: every value the document holds, bit for bit.
py::array_t<double> vector_of(const json& a) {
  py::array_t<double> out(static_cast<py::ssize_t>(a.size()));
  auto v = out.mutable_unchecked<1>();
  py::ssize_t i = 0;
  for (const auto& x : a) v(i++) = x.is_null() ? std::nan("") : x.get<double>();
  return out;
}

// The keys of the records converted so far, each one Python string made
// once: the records of a batch of fits repeat the same hundred keys.
class Keys {
 public:
  py::handle operator()(const std::string& key) {
    auto it = keys_.find(key);
    if (it == keys_.end()) it = keys_.emplace(key, text(key)).first;
    return it->second;
  }

 private:
  std::unordered_map<std::string, py::object> keys_;
};

py::object to_python(const json& j, Keys& keys, bool spectra = false);

// The spectra of a block: each series a numpy array, the components one
// array of shape (subspectra, channels).
py::dict spectra_of(const json& j, Keys& keys) {
  py::dict d;
  for (const auto& [key, v] : j.items()) {
    if (v.is_array() && numbers(v)) {
      d[text(key)] = vector_of(v);
    } else if (key == "components" && v.is_array()) {
      const std::size_t n = v.empty() ? 0 : v.front().size();
      py::array_t<double> out({static_cast<py::ssize_t>(v.size()), static_cast<py::ssize_t>(n)});
      auto m = out.mutable_unchecked<2>();
      for (std::size_t l = 0; l < v.size(); ++l)
        for (std::size_t i = 0; i < n; ++i) {
          const json& x = v[l][i];
          m(static_cast<py::ssize_t>(l), static_cast<py::ssize_t>(i)) =
              x.is_null() ? std::nan("") : x.get<double>();
        }
      d[text(key)] = out;
    } else {
      d[text(key)] = to_python(v, keys);
    }
  }
  return d;
}

// A new reference from the C API, or the Python error it set.
py::object owned(PyObject* o) {
  if (o == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(o);
}

// The C API straight: a fit's record holds some hundred values, each made
// without the accessor objects of the pybind11 forms.
py::object to_python(const json& j, Keys& keys, bool spectra) {
  switch (j.type()) {
    case json::value_t::null:
      return py::none();
    case json::value_t::boolean:
      return py::bool_(j.get<bool>());
    case json::value_t::number_integer:
      return owned(PyLong_FromLongLong(j.get<std::int64_t>()));
    case json::value_t::number_unsigned:
      return owned(PyLong_FromUnsignedLongLong(j.get<std::uint64_t>()));
    case json::value_t::number_float:
      return owned(PyFloat_FromDouble(j.get<double>()));
    case json::value_t::string:
      return text(j.get_ref<const std::string&>());
    case json::value_t::array: {
      py::object l = owned(PyList_New(static_cast<Py_ssize_t>(j.size())));
      Py_ssize_t i = 0;
      for (const auto& v : j) PyList_SET_ITEM(l.ptr(), i++, to_python(v, keys).release().ptr());
      return l;
    }
    case json::value_t::object: {
      if (spectra) return spectra_of(j, keys);
      py::object d = owned(PyDict_New());
      for (auto it = j.begin(); it != j.end(); ++it) {
        const py::object value = to_python(*it, keys, it.key() == "spectra");
        if (PyDict_SetItem(d.ptr(), keys(it.key()).ptr(), value.ptr()) != 0)
          throw py::error_already_set();
      }
      return d;
    }
    default:
      return py::none();
  }
}

// The fit options of the command line, given as its own arguments
// (["--max-passes", "30", ...]): the same reader, the same messages.
hf::FitOptions fit_options(const std::vector<std::string>& args) {
  hf::FitOptions o;
  std::vector<std::string> copy = args;
  std::vector<char*> argv{nullptr};
  for (auto& a : copy) argv.push_back(a.data());
  const int argc = static_cast<int>(argv.size());
  for (int i = 1; i < argc; ++i) {
    const auto message = hf::parse_fit_option(argc, argv.data(), i, o);
    if (!message) raise(PyExc_ValueError, "unknown fit option \"" + copy[i - 1] + "\"");
    if (!message->empty()) raise(PyExc_ValueError, *message);
  }
  return o;
}

// The exception of a run that ended before its end: OSError for a file that
// cannot be read or written, ValueError for unreadable input, RuntimeError for
// a stop; the message is the program's diagnostic.
[[noreturn]] void raise_failure(int status, const std::exception_ptr& failure,
                                const std::string& err) {
  std::string message = err;
  while (!message.empty() && message.back() == '\n') message.pop_back();
  const std::string prefix = "hyperfit: ";
  if (message.rfind(prefix, 0) == 0) message.erase(0, prefix.size());
  PyObject* type = status == 3   ? PyExc_OSError
                   : status == 1 ? PyExc_RuntimeError
                                 : PyExc_ValueError;
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const hf::InputError& e) {
      if (e.line() < 0) type = PyExc_OSError;
    } catch (...) {
    }
  }
  raise(type, message);
}

struct RunResult {
  int status = 0;
  json document;
  std::string error;
  std::exception_ptr failure;
};

py::object finish(const RunResult& r, Keys& keys) {
  if (r.status != 0) raise_failure(r.status, r.failure, r.error);
  return to_python(r.document, keys);
}

py::object run_file(const std::string& path, bool plot, bool json_file,
                    const std::vector<std::string>& options) {
  const hf::FitOptions fit = fit_options(options);
  RunResult r;
  {
    py::gil_scoped_release released;
    hf::ViewOptions view;
    view.plot = plot;
    view.json = json_file;
    view.document = &r.document;
    std::ostringstream console, err;
    r.status = hf::run(path, view, console, err, fit, &r.failure);
    r.error = err.str();
  }
  Keys keys;
  return finish(r, keys);
}

constexpr std::int64_t kMaxCount = 99999999;  // the widest count of a count line

// A spectrum as the JSON document writes it (each value the double of its
// shortest decimal form, NaN where it holds null), into row `row` of `out`.
void fill_row(const std::vector<hf::real>& values, double* out) {
  for (std::size_t i = 0; i < values.size(); ++i) out[i] = hf::view::json_real(values[i]);
}

py::array_t<double> spectrum_array(const std::vector<hf::real>& values) {
  py::array_t<double> out(static_cast<py::ssize_t>(values.size()));
  fill_row(values, out.mutable_data());
  return out;
}

// The spectra of a fitted block as its record holds them: each series a
// numpy array, the components one array of shape (subspectra, channels).
py::dict spectra_dict(const hf::view::BlockSpectra& s, py::array_t<double> velocity) {
  py::dict d;
  d["velocity"] = std::move(velocity);
  d["experimental"] = spectrum_array(s.experimental);
  d["calculated"] = spectrum_array(s.calculated);
  d["weight"] = spectrum_array(s.weight);
  const std::size_t n = s.components.empty() ? 0 : s.components.front().size();
  py::array_t<double> components(
      {static_cast<py::ssize_t>(s.components.size()), static_cast<py::ssize_t>(n)});
  for (std::size_t l = 0; l < s.components.size(); ++l)
    fill_row(s.components[l], components.mutable_data(static_cast<py::ssize_t>(l)));
  d["components"] = components;
  d["rebuilt_from_difference"] = s.reconstructed;
  return d;
}

// The fault of a block's JSON form, as the ValueError of its message.
[[noreturn]] void raise_description(const hf::DescriptionError& e) {
  raise(PyExc_ValueError, e.what());
}

// A Python value of a block's JSON form (dicts with text keys, lists and
// tuples, texts, numbers, True, False, None; numpy scalars as the numbers
// they hold) as JSON, for description_from_json to check. A real that is not finite
// stays what it is, for the check to name; an integer too wide for 64 bits
// becomes a real, which is refused where the records hold integers.
json to_json(py::handle v, const std::string& path) {
  PyObject* o = v.ptr();
  if (o == Py_None) return nullptr;
  if (PyBool_Check(o)) return o == Py_True;
  if (PyLong_Check(o)) {
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (overflow == 0) {
      if (n == -1 && PyErr_Occurred() != nullptr) throw py::error_already_set();
      return n;
    }
    const double d = PyLong_AsDouble(o);
    if (d == -1.0 && PyErr_Occurred() != nullptr) {
      PyErr_Clear();
      return overflow > 0 ? HUGE_VAL : -HUGE_VAL;
    }
    return d;
  }
  if (PyFloat_Check(o)) return PyFloat_AS_DOUBLE(o);
  if (PyUnicode_Check(o)) {
    Py_ssize_t n = 0;
    const char* u = PyUnicode_AsUTF8AndSize(o, &n);
    if (u == nullptr) throw py::error_already_set();
    return std::string(u, static_cast<std::size_t>(n));
  }
  if (PyDict_Check(o)) {
    json out = json::object();
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t at = 0;
    while (PyDict_Next(o, &at, &key, &value) != 0) {
      if (!PyUnicode_Check(key))
        raise(PyExc_ValueError, path + ": expected the names of members as texts, found " +
                                    std::string(py::repr(key)));
      const std::string name = py::reinterpret_borrow<py::str>(key).cast<std::string>();
      out[name] = to_json(value, path + "." + name);
    }
    return out;
  }
  if (PyList_Check(o) || PyTuple_Check(o)) {
    json out = json::array();
    std::size_t k = 0;
    for (py::handle x : py::reinterpret_borrow<py::sequence>(v))
      out.push_back(to_json(x, path + "[" + std::to_string(k++) + "]"));
    return out;
  }
  // numpy's scalars: an integer by its index, a real by its float.
  if (PyIndex_Check(o)) return to_json(owned(PyNumber_Index(o)), path);
  if (PyObject_HasAttrString(o, "__float__") != 0) return to_json(owned(PyNumber_Float(o)), path);
  raise(PyExc_ValueError, path +
                              ": expected a dict, list, text, number, True, False or None, "
                              "found " +
                              std::string(py::repr(v)));
}

// The block of a JSON form given as Python values.
hf::BlockDescription block_of(const py::handle& block, const std::string& where) {
  try {
    return hf::description_from_json(to_json(block, where), where);
  } catch (const hf::DescriptionError& e) {
    raise_description(e);
  }
}

// The counts of a spectrum, each checked from 0 to 99999999 (as a count line
// holds them), into the block's counts as its count lines would give them.
void put_counts(const py::array_t<std::int64_t, py::array::c_style>& counts,
                hf::BlockDescription& description) {
  if (counts.ndim() != 1) raise(PyExc_ValueError, "counts: expected a sequence of counts");
  auto c = counts.unchecked<1>();
  std::vector<int>& out = description.counts.counts;
  out.resize(static_cast<std::size_t>(c.shape(0)));
  for (py::ssize_t i = 0; i < c.shape(0); ++i) {
    if (c(i) < 0 || c(i) > kMaxCount)
      raise(PyExc_ValueError, "counts: channel " + std::to_string(i + 1) +
                                  ": expected a count from 0 to " + std::to_string(kMaxCount) +
                                  ", found " + std::to_string(c(i)));
    out[static_cast<std::size_t>(i)] = static_cast<int>(c(i));
  }
  description.counts.file.reset();
  description.counts.lines.clear();
}

// A session of fits: blocks given as their JSON form run in memory one after
// another on the same records, which each block resets as a run's blocks do.
// One call at a time: the Python package keeps a pool of sessions and lends
// each call its own, so that threads fit side by side.
class Session {
 public:
  // Runs one block given as its JSON form, read back as the control-file
  // reader reads a block; `counts`, when given, are its counts, checked from
  // 0 to 99999999 (in place of any in the form). Only the report and the
  // document are made; the line spectrum of each subspectrum only with
  // `components`.
  py::object fit(const py::dict& block, const std::string& name,
                 const std::vector<std::string>& options,
                 const std::optional<py::array_t<std::int64_t, py::array::c_style>>& counts,
                 bool components) {
    const hf::FitOptions fit = fit_options(options);
    hf::BlockDescription description = block_of(block, "block");
    if (counts) put_counts(*counts, description);
    if (busy_.exchange(true))
      raise(PyExc_RuntimeError, "this session is fitting in another thread; take a session each");
    struct Done {
      std::atomic<bool>& busy;
      ~Done() { busy = false; }
    } done{busy_};
    RunResult r;
    std::vector<hf::view::BlockSpectra> spectra;
    {
      py::gil_scoped_release released;
      hf::ViewOptions view;
      view.document = &r.document;
      view.components = components;
      view.spectra = &spectra;
      std::ostringstream console, err;
      r.status = runner_.run_descriptions(std::span<const hf::BlockDescription>(&description, 1),
                                          name, view, console, err, fit, &r.failure);
      r.error = err.str();
    }
    py::object document = finish(r, keys_);
    // The spectra of the fitted blocks, as their records in the document of a
    // run on a file hold them.
    auto next = spectra.begin();
    for (py::handle b : document["blocks"]) {
      if (next == spectra.end() || py::str(b["status"]).cast<std::string>() != "fitted") continue;
      b["spectra"] = spectra_dict(*next, velocity_array(next->velocity));
      ++next;
    }
    return document;
  }

 private:
  // The velocities of a block as its record holds them, a new array each
  // time. The fits of a batch most often share one velocity scale: the
  // array of the last is kept and copied while the velocities are the same.
  py::array_t<double> velocity_array(const std::vector<hf::real>& v) {
    if (v.size() != velocity_.size() ||
        std::memcmp(v.data(), velocity_.data(), v.size() * sizeof(hf::real)) != 0) {
      kept_velocity_ = spectrum_array(v);
      velocity_ = v;
    }
    return py::array_t<double>(kept_velocity_.size(), kept_velocity_.data());
  }

  std::vector<hf::real> velocity_;
  py::array_t<double> kept_velocity_{0};
  Keys keys_;

  hf::TextRunner runner_;
  std::atomic<bool> busy_{false};
};

// The bytes of a data file, read as the FILE line reads them, with its
// messages: a folder, a missing file, a device and a file over the size limit
// are refused (IsADirectoryError, FileNotFoundError, OSError).
std::string read_data_bytes(const std::string& path) {
  try {
    return hf::read_input_bytes(path, "data file");
  } catch (const hf::BlockAbandoned& e) {
    std::error_code ec;
    PyObject* type = std::filesystem::is_directory(path, ec) ? PyExc_IsADirectoryError
                     : !std::filesystem::exists(path, ec)    ? PyExc_FileNotFoundError
                                                             : PyExc_OSError;
    raise(type, e.what());
  }
}

py::tuple read_counts(const std::string& path, const std::string& format, int skip, int column,
                      int first, int section) {
  hf::DataFileOptions o;
  if (!format.empty()) {
    o.format = hf::format_from_name(format);
    if (!o.format)
      raise(PyExc_ValueError,
            "format: expected columns, spe, mca or mpa, found \"" + format + "\"");
  }
  if (skip < 0) raise(PyExc_ValueError, "skip: expected a number of lines, 0 or more");
  if (column < 0) raise(PyExc_ValueError, "column: expected a column from 1 (0: found)");
  if (first < 1) raise(PyExc_ValueError, "first: expected a position from 1");
  o.skip = skip;
  o.column = column;
  o.first = first;
  o.section = section;
  const std::string bytes = read_data_bytes(path);
  hf::DataFileContent c;
  std::vector<int> counts;
  try {
    c = hf::read_data_file(bytes, o);
    // At least one count: a file that holds none from `first` on is refused
    // as the FILE line refuses it.
    const int n = static_cast<int>(c.counts.size()) - first + 1;
    counts = hf::take_counts(c, first, std::max(n, 1));
  } catch (const hf::DataFileError& e) {
    raise(PyExc_ValueError,
          hf::describe_input(path, e.line(), "data file", e.expected(), e.found()));
  }
  py::dict info;
  info["format"] = std::string(hf::format_name(c.format));
  info["layout"] = c.layout;
  info["column"] = c.column > 0 ? py::object(py::int_(c.column)) : py::none();
  info["section"] = c.section >= 0 ? py::object(py::int_(c.section)) : py::none();
  info["first"] = first;
  info["counts_in_file"] = c.counts.size();
  info["last_line"] = c.last_line;
  py::array_t<std::int64_t> a(static_cast<py::ssize_t>(counts.size()));
  auto v = a.mutable_unchecked<1>();
  for (std::size_t i = 0; i < counts.size(); ++i) v(static_cast<py::ssize_t>(i)) = counts[i];
  return py::make_tuple(a, info);
}

template <class T>
py::array_t<double> doubles(const T& values, std::size_t n) {
  py::array_t<double> out(static_cast<py::ssize_t>(n));
  auto v = out.mutable_unchecked<1>();
  for (std::size_t i = 0; i < n; ++i) v(static_cast<py::ssize_t>(i)) = values[i];
  return out;
}

// The model of a block without counts: the calculated spectrum at the values
// the block gives, the line spectrum and the line pattern of each subspectrum.
// The block is its JSON form, or a control text whose first block is taken;
// either is read back from its description as a run reads it.
py::dict model(const py::object& block, const std::string& name, double base) {
  hf::BlockDescription description;
  if (py::isinstance<py::str>(block)) {
    std::vector<hf::BlockDescription> descriptions;
    try {
      descriptions = hf::read_control_descriptions(block.cast<std::string>(), name);
    } catch (const hf::InputError& e) {
      raise(PyExc_ValueError, e.what());
    }
    if (descriptions.empty()) raise(PyExc_ValueError, name + ": expected a block, found none");
    description = std::move(descriptions.front());
  } else {
    description = block_of(block, "block");
  }
  std::vector<hf::real> ycalc;
  std::vector<std::vector<hf::real>> subs;
  std::vector<std::vector<hf::real>> offsets, intensities;
  std::string failure;
  {
    py::gil_scoped_release released;
    auto r = std::make_unique<hf::Records>();
    std::ostringstream discard;
    r->io.set_console(discard);
    r->io.set_error(discard);
    r->io.keep_in_memory();
    r->io.open(12, name);
    r->io.attach_input(9, hf::LineSource(name, std::string_view()));
    try {
      hf::raz(*r);
      hf::Block b;
      b.number = 1;
      b.title = hf::title_of(description.title);
      b.title_line = description.title;
      if (!hf::read_block(*r, b, description)) {
        failure = b.abandoned.empty() ? "block abandoned" : b.abandoned;
      } else {
        r->un.B(b.layout.base_line()) = static_cast<hf::real>(base);
        ycalc.resize(static_cast<std::size_t>(r->un.N));
        hf::Evaluation e;
        e.transfer = true;
        e.subspectra = &subs;
        hf::evaluate(
            *r, b.layout,
            std::span<const hf::real>(r->un.B.data(), static_cast<std::size_t>(b.layout.size())),
            ycalc, e);
        // The line pattern of each subspectrum at the values it was given.
        for (int l = 1; l <= r->un.NS; ++l) {
          hf::rth(*r, l);
          offsets.emplace_back(r->gra.VOFF.data(), r->gra.VOFF.data() + 8);
          intensities.emplace_back(r->gra.RINT.data(), r->gra.RINT.data() + 8);
        }
      }
    } catch (const hf::InputError& e) {
      failure = e.what();
    } catch (const hf::BlockAbandoned& e) {
      failure = e.what();
    }
  }
  if (!failure.empty()) raise(PyExc_ValueError, failure);
  py::dict d;
  d["calculated"] = doubles(ycalc, ycalc.size());
  py::list comps, lines;
  for (std::size_t l = 0; l < subs.size() && l < offsets.size(); ++l) {
    comps.append(doubles(subs[l], subs[l].size()));
    py::dict p;
    p["offsets"] = doubles(offsets[l], 8);
    p["intensities"] = doubles(intensities[l], 8);
    lines.append(p);
  }
  d["components"] = comps;
  d["patterns"] = lines;
  return d;
}

// A keyword line of a block, read by the control file's own reader into its
// JSON form ({"keyword": ..., "items": ...}): its keyword, its items and
// their values without their quotes. A lexical fault (a quote left open)
// raises ValueError naming the line as line `number` of `name`; what the
// keyword and its items mean is checked when the block is read.
py::object keyword_line(const std::string& line, const std::string& name, int number) {
  hf::BlockDescription description;
  try {
    description.keywords.push_back(hf::read_keyword_line(line, {name, number, "keyword line"}));
  } catch (const hf::InputError& e) {
    raise(PyExc_ValueError, e.what());
  }
  Keys keys;
  return to_python(hf::description_to_json(description)["keywords"][0], keys);
}

// The blocks of a control file, each as its JSON form, read as a run reads
// them without fitting anything.
py::list read_control(const std::string& path) {
  std::vector<hf::BlockDescription> descriptions;
  try {
    py::gil_scoped_release released;
    descriptions = hf::read_control_descriptions(path);
  } catch (const hf::InputError& e) {
    raise(e.line() < 0 ? PyExc_OSError : PyExc_ValueError, e.what());
  }
  py::list out;
  Keys keys;
  for (const hf::BlockDescription& s : descriptions)
    out.append(to_python(hf::description_to_json(s), keys));
  return out;
}

// The control-file text of blocks given as their JSON forms.
py::str write_control(const py::sequence& blocks) {
  std::vector<hf::BlockDescription> descriptions;
  for (std::size_t k = 0; k < blocks.size(); ++k)
    descriptions.push_back(block_of(blocks[k], "blocks[" + std::to_string(k) + "]"));
  try {
    return text(hf::write_control(descriptions));
  } catch (const hf::DescriptionError& e) {
    raise_description(e);
  }
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The compiled core of hyperfit: runs, data files and the model.";
  m.attr("__version__") = HF_VERSION;
  // The limits the Python layer checks its arguments against.
  m.attr("MAX_COUNT") = kMaxCount;
  m.attr("MAX_RAW_CHANNELS") = hf::kMaxRawChannels;
  m.def("run", &run_file, py::arg("path"), py::arg("plot"), py::arg("json"), py::arg("options"));
  py::class_<Session>(m, "Session", "Records of fits kept from one fit to the next.")
      .def(py::init<>())
      .def("fit", &Session::fit, py::arg("block"), py::arg("name"), py::arg("options"),
           py::arg("counts") = py::none(), py::arg("components") = true);
  m.def("read_counts", &read_counts, py::arg("path"), py::arg("format"), py::arg("skip"),
        py::arg("column"), py::arg("first"), py::arg("section"));
  m.def("model", &model, py::arg("block"), py::arg("name"), py::arg("base"));
  m.def("read_keyword_line", &keyword_line, py::arg("line"), py::arg("name"), py::arg("number"));
  m.def("read_control", &read_control, py::arg("path"));
  m.def("write_control", &write_control, py::arg("blocks"));
}
