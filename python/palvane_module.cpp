// The Python module palvane: cases read from decks, their maps as NumPy arrays, runs in memory
// (or with the executable's files in a given folder), step-by-step simulation, and the
// history-matching objective with its adjoint gradient. Runs release the GIL, so that runs in
// Python threads go on side by side; each run owns everything it uses.
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Case.h"
#include "core/Errors.h"
#include "core/ExitStatus.h"
#include "core/RunKinds.h"
#include "core/Schedule.h"
#include "drivers/CaseRun.h"
#include "drivers/ScheduleEdit.h"
#include "input/uReadMaps.h"
#include "reports/uSummaryVectors.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace palvane {
namespace {

// A (ny, nx) array of doubles in C order, converted from what Python gives.
using TGridArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// ---------------------------------------------------------------------------------------------
// Text and paths. The deck's words and the messages that quote them may hold any bytes: they
// become Python text with the bytes that are not UTF-8 written as \xNN escapes, never an error.

py::str TextOf(const std::string& text) {
  return py::reinterpret_steal<py::str>(
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "backslashreplace"));
}

// A path given as str, bytes or os.PathLike, as the file system's bytes.
std::string PathOf(const py::object& path) {
  return py::bytes(py::module_::import("os").attr("fsencode")(path)).cast<std::string>();
}

py::str PathText(const std::string& path) {
  return py::reinterpret_steal<py::str>(
      PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
}

// ---------------------------------------------------------------------------------------------
// Maps between the case's (Nx+1) x (Ny+1) matrices, indexed [i][j], and (ny, nx) arrays.

template <class Matrix, class T>
py::array_t<T> ArrayOfMap(const TCase& c, const Matrix& map) {
  py::array_t<T> array({c.Ny, c.Nx});
  auto view = array.template mutable_unchecked<2>();
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) view(j - 1, i - 1) = static_cast<T>(map[i][j]);
  return array;
}

// The array `value` as a (ny, nx) array; ValueError when it has another shape.
TGridArray GridArray(const TCase& c, const py::object& value, const std::string& name) {
  const TGridArray array = TGridArray::ensure(value);
  if (!array) throw py::value_error(name + " must be an array of numbers");
  if (array.ndim() != 2 || array.shape(0) != c.Ny || array.shape(1) != c.Nx)
    throw py::value_error(name + " must have the shape (ny, nx) = (" + std::to_string(c.Ny) + ", " +
                          std::to_string(c.Nx) + ")");
  return array;
}

void CopyIntoMap(const TCase& c, const TGridArray& array, TMatrix& map) {
  auto view = array.unchecked<2>();
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) map[i][j] = view(j - 1, i - 1);
}

// The active blocks: every value 0 or 1 (0.5 is no block half active, and is refused before a
// conversion to integers could make it 0).
void CopyIntoActiveMap(const TCase& c, const TGridArray& array, TIntMatrix& map) {
  auto view = array.unchecked<2>();
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) {
      const double value = view(j - 1, i - 1);
      if (value != 0.0 && value != 1.0)
        throw py::value_error(kActiveMap.Name + " of " + BlockName(i, j) + " must be 0 or 1, found " +
                              ValueText(value));
      map[i][j] = static_cast<int>(value);
    }
}

// Values per report step, Ny * Nx each, as an array (steps, ny, nx).
py::array_t<double> StepArrays(int nx, int ny, const std::vector<std::vector<double>>& steps) {
  py::array_t<double> array({static_cast<py::ssize_t>(steps.size()), static_cast<py::ssize_t>(ny),
                             static_cast<py::ssize_t>(nx)});
  double* out = array.mutable_data();
  for (const std::vector<double>& step : steps) out = std::copy(step.begin(), step.end(), out);
  return array;
}

// ---------------------------------------------------------------------------------------------
// Words of the Python calls.

TGradientKind GradientKindOf(const std::string& word) {
  if (word == "POR") return TGradientKind::kPorosity;
  for (TGradientKind kind : {TGradientKind::kPorosity, TGradientKind::kPermX, TGradientKind::kPermY,
                             TGradientKind::kPermH})
    if (GradientKindWord(kind) == word) return kind;
  throw py::value_error("unknown parameter kind \"" + word +
                        "\": expected PORO, PERMX, PERMY or PERMH");
}

std::optional<TSolverKind> SolverOf(const std::optional<std::string>& word) {
  if (!word) return std::nullopt;
  if (std::find(kSolverWords.begin(), kSolverWords.end(), *word) == kSolverWords.end()) {
    std::string words;
    for (const std::string& known : kSolverWords) words += (words.empty() ? "" : ", ") + known;
    throw py::value_error("unknown solver \"" + *word + "\": expected one of " + words);
  }
  return SolverKindOf(*word);
}

// The threads that a run's solvers may use. They use one for now, so any number from 1 is taken.
void RequireThreads(int threads) {
  if (threads < 1) throw py::value_error("threads must be at least 1, found " + std::to_string(threads));
}

// ---------------------------------------------------------------------------------------------
// Results.

struct TPyResult {
  TCaseRunResults Results;
  int Nx = 0, Ny = 0;

  py::array_t<double> Times() const {
    return py::array_t<double>(static_cast<py::ssize_t>(Results.Times.size()), Results.Times.data());
  }
  py::array_t<double> Steps(const std::vector<std::vector<double>>& steps) const {
    return StepArrays(Nx, Ny, steps);
  }
  // TIME (days), then every vector under its CSV name, one value per report step.
  py::dict Summary() const {
    py::dict summary;
    summary["TIME"] = Times();
    for (std::size_t v = 0; v < Results.SummaryNames.size(); ++v) {
      py::array_t<double> values(static_cast<py::ssize_t>(Results.Summary.size()));
      double* out = values.mutable_data();
      for (const std::vector<double>& row : Results.Summary) *out++ = row[v];
      summary[TextOf(Results.SummaryNames[v])] = values;
    }
    return summary;
  }
  py::object ToPandas() const {
    py::module_ pandas = py::module_::import("pandas");
    py::dict summary = Summary();
    return pandas.attr("DataFrame")(summary).attr("set_index")("TIME");
  }
};

TPyResult MakeResult(const TCase& c, TCaseRunResults results) {
  TPyResult result;
  result.Results = std::move(results);
  result.Nx = c.Nx;
  result.Ny = c.Ny;
  return result;
}

// ---------------------------------------------------------------------------------------------
// Cases.

// A case and its maps as arrays that Python changes in place or replaces; the arrays go into a
// copy of the case at each run.
struct TPyCase {
  std::shared_ptr<const TCase> Case;  // never changed once made: copies share it
  py::object PermX, PermY, Poro, Active;

  explicit TPyCase(TCase c) {
    PermX = ArrayOfMap<TMatrix, double>(c, c.PermX);
    PermY = ArrayOfMap<TMatrix, double>(c, c.PermY);
    Poro = ArrayOfMap<TMatrix, double>(c, c.PoroRef);
    Active = ArrayOfMap<TIntMatrix, int>(c, c.BlockActive);
    Case = std::make_shared<const TCase>(std::move(c));
  }

  const TCase& C() const { return *Case; }

  // The case with the arrays' values, checked: ValueError for a wrong shape or an unsound value.
  TCase Prepared() const {
    TCase c = C();
    CopyIntoMap(c, GridArray(c, PermX, "permx"), c.PermX);
    CopyIntoMap(c, GridArray(c, PermY, "permy"), c.PermY);
    CopyIntoMap(c, GridArray(c, Poro, "poro"), c.PoroRef);
    CopyIntoActiveMap(c, GridArray(c, Active, "active"), c.BlockActive);
    if (const std::string fault = CaseMapFault(c); !fault.empty()) throw py::value_error(fault);
    return c;
  }

  TPyCase Copy() const {
    TPyCase copy(C());
    copy.Case = Case;
    const py::object array = py::module_::import("numpy").attr("array");  // a copy, its type kept
    copy.PermX = array(PermX);
    copy.PermY = array(PermY);
    copy.Poro = array(Poro);
    copy.Active = array(Active);
    return copy;
  }

  void SetControl(const std::string& well, const std::string& kind, double value, double fromDay) {
    TCase c = C();
    SetWellControl(c, well, kind, value, fromDay);
    Case = std::make_shared<const TCase>(std::move(c));
  }

  py::list Wells() const;
};

// The controls of a well per report step, as the schedule records make them.
py::list ControlsPerReportStep(const TCase& c, int w) {
  const TWell& well = c.Wells[static_cast<std::size_t>(w)];
  TControlKind control = well.Control.size() > 1 ? well.Control[1] : TControlKind::kNone;
  double value = well.Target;
  std::string status = well.Status.size() > 1 ? well.Status[1] : "OPEN";
  py::list steps;
  for (std::size_t k = 0; k < c.Schedule.size(); ++k) {
    for (const TScheduleChange& change : c.Schedule[k].Changes) {
      if (change.Well != w) continue;
      if (change.Action == TScheduleAction::kControl) {
        control = change.Control;
        value = change.Value;
      } else if (change.Action == TScheduleAction::kOpen) {
        status = "OPEN";
      } else if (change.Action == TScheduleAction::kClose) {
        status = "CLOSED";
      }
    }
    py::dict step;
    step["from_day"] = RecordStartDay(c, k);
    step["to_day"] = RecordStartDay(c, k + 1);
    step["control"] = ControlWord(control);
    step["value"] = value;
    step["status"] = status;
    steps.append(step);
  }
  return steps;
}

py::list TPyCase::Wells() const {
  const TCase& c = C();
  py::list wells;
  for (int w = 1; w <= c.NWells; ++w) {
    const TWell& well = c.Wells[static_cast<std::size_t>(w)];
    py::dict entry;
    entry["name"] = TextOf(well.Name);
    entry["kind"] = WellKindWord(well.Kind);
    entry["i"] = well.I;
    entry["j"] = well.J;
    entry["limit"] = ControlWord(well.Control2);
    entry["limit_value"] = well.Target2;
    entry["controls"] = ControlsPerReportStep(c, w);
    wells.append(entry);
  }
  return wells;
}

// What a run calls back in Python: the progress function after each report step and, at every
// time step, the interpreter's signal check, so that Ctrl-C stops a run in the main thread. A
// Python exception stops the run, and is raised again in the caller's thread once it has ended.
struct TPythonCallback {
  py::object Function;
  std::exception_ptr Raised;

  void operator()(const TCase&, const TState& st) {
    if (Function.is_none()) return;
    py::gil_scoped_acquire gil;
    try {
      Function(st.ReportStep, st.CumTime);
    } catch (py::error_already_set&) {
      Raised = std::current_exception();
      throw TRunError("the progress function raised an exception");
    }
  }

  void CheckSignals() {
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() == 0) return;
    Raised = std::make_exception_ptr(py::error_already_set());
    throw TRunError("stopped by a signal");
  }

  // The settings' calls to this callback.
  void Attach(TCaseRunSettings& settings) {
    settings.AfterReportStep = [this](const TCase& c, const TState& st) { (*this)(c, st); };
    settings.AtTimeStep = [this] { CheckSignals(); };
  }
};

// Runs `work` without the GIL; a Python exception of the callback is raised instead of the run's.
template <class Work>
auto WithoutGil(TPythonCallback& callback, Work work) {
  try {
    py::gil_scoped_release release;
    return work();
  } catch (const TRunError&) {
    if (callback.Raised) std::rethrow_exception(callback.Raised);
    throw;
  }
}

TPyResult RunPyCase(const TPyCase& pyCase, const std::optional<std::string>& solver, int threads,
                    const py::object& outputFolder, const py::object& progress) {
  RequireThreads(threads);
  const std::optional<std::string> outputDir =
      outputFolder.is_none() ? std::nullopt : std::optional<std::string>(PathOf(outputFolder));
  TCase c = pyCase.Prepared();
  TPythonCallback callback{progress, nullptr};
  TCaseRunSettings settings;
  settings.Solver = SolverOf(solver);
  callback.Attach(settings);
  TCaseRunResults results = WithoutGil(callback, [&] {
    if (!outputDir) return RunCaseInMemory(c, settings);
    int status = kExitRunFailure;
    TCaseRunResults written = RunCaseWithFiles(c, *outputDir, settings, status);
    if (status != kExitSuccess)
      throw TRunError("the run ended with exit status " + std::to_string(status) +
                      "; standard error tells why");
    return written;
  });
  return MakeResult(c, std::move(results));
}

py::tuple ObjectiveAndGradient(const TPyCase& pyCase, const std::vector<std::string>& kinds, int threads) {
  RequireThreads(threads);
  if (kinds.empty()) throw py::value_error("kinds must name at least one parameter kind");
  TCase c = pyCase.Prepared();
  TCaseRunSettings settings;
  for (const std::string& word : kinds) {
    const TGradientKind kind = GradientKindOf(word);
    if (std::find(settings.GradientKinds.begin(), settings.GradientKinds.end(), kind) !=
        settings.GradientKinds.end())
      throw py::value_error("parameter kind " + word + " is given twice");
    settings.GradientKinds.push_back(kind);
  }
  TPythonCallback callback{py::none(), nullptr};
  callback.Attach(settings);
  const TCaseRunResults results = WithoutGil(callback, [&] { return RunCaseInMemory(c, settings); });
  const TAdjointResult& adjoint = *results.Adjoint;
  // The gradient holds the selected kinds in their fixed order, a block of NBlocks each.
  py::dict gradient;
  std::size_t offset = 1;
  for (TGradientKind kind : {TGradientKind::kPorosity, TGradientKind::kPermX, TGradientKind::kPermY,
                             TGradientKind::kPermH}) {
    const auto& chosen = settings.GradientKinds;
    const auto given = std::find(chosen.begin(), chosen.end(), kind);
    if (given == chosen.end()) continue;
    py::array_t<double> map({c.Ny, c.Nx});
    std::copy(adjoint.Grad.begin() + static_cast<std::ptrdiff_t>(offset),
              adjoint.Grad.begin() + static_cast<std::ptrdiff_t>(offset) + c.NBlocks, map.mutable_data());
    offset += static_cast<std::size_t>(c.NBlocks);
    gradient[py::str(kinds[static_cast<std::size_t>(given - chosen.begin())])] = map;
  }
  return py::make_tuple(adjoint.ObjDamp, gradient);
}

// ---------------------------------------------------------------------------------------------
// Step-by-step simulation.

class TPySimulator {
 public:
  explicit TPySimulator(const TPyCase& pyCase) : case_(pyCase.Prepared()) {
    TCaseRunSettings settings;
    callback_.Attach(settings);
    run_ = std::make_unique<TCaseRun>(case_, settings);
  }

  void Advance(double days) {
    if (!std::isfinite(days) || days < 0.0)
      throw py::value_error("days must be a number not below 0");
    const double until = run_->State().CumTime + days;
    Guarded([&] {
      run_->RunUntil(until);
      return 0;
    });
  }
  void SetControl(const std::string& well, const std::string& kind, double value) {
    RequireUsable();
    run_->SetControl(well, kind, value);
  }
  py::array_t<double> Pressure() const { return ArrayOfMap<TMatrix, double>(run_->Case(), run_->State().Pressure); }
  py::array_t<double> WaterSat() const { return ArrayOfMap<TMatrix, double>(run_->Case(), run_->State().WaterSat); }
  double Time() const { return run_->State().CumTime; }
  bool Finished() const { return run_->Finished(); }

  // The well's rates (std vol/day), bottom-hole pressure and cumulative volumes after the last
  // time step.
  py::dict WellRates(const std::string& name) const {
    const TState& st = run_->State();
    const int w = WellNamed(st.Wells, name);
    if (w == 0) throw py::key_error("no well is named \"" + name + "\"");
    const TWellResults r = WellResultsAt(st.Wells[static_cast<std::size_t>(w)], st.NSteps);
    py::dict rates;
    rates["open"] = r.Open;
    rates["oil"] = r.Opr;
    rates["water"] = r.Wpr;
    rates["liquid"] = r.Lpr;
    rates["injection"] = r.Wir;
    rates["bhp"] = r.Bhp;
    rates["cum_oil"] = r.CumOil;
    rates["cum_water"] = r.CumWater;
    rates["cum_injection"] = r.CumInj;
    return rates;
  }

  TPyResult Finish() {
    TCaseRunResults results = Guarded([&] { return run_->Finish(); });
    return MakeResult(run_->Case(), std::move(results));
  }

 private:
  // A run that an exception stopped in the middle of a time step cannot go on.
  void RequireUsable() const {
    if (!stopped_.empty()) throw TRunError("the simulation cannot go on: " + stopped_);
  }
  template <class Work>
  auto Guarded(Work work) -> decltype(work()) {
    RequireUsable();
    callback_.Raised = nullptr;
    try {
      return WithoutGil(callback_, work);
    } catch (const std::exception& error) {  // also a Python exception of the signal check
      stopped_ = error.what();
      throw;
    }
  }

  TCase case_;
  std::string stopped_;  // why an exception stopped the run; empty while it can go on
  TPythonCallback callback_{py::none(), nullptr};
  std::unique_ptr<TCaseRun> run_;
};

// ---------------------------------------------------------------------------------------------
// Errors.

// palvane.InputError with .file, .line, .item (what is wrong, naming the item) and .message (the
// line that the executable prints on standard error, "FILE:LINE: what").
void RaiseInputError(const TInputError& error) {
  py::object type = py::module_::import("palvane").attr("InputError");
  py::object raised = type(TextOf(error.what()));
  raised.attr("file") = PathText(error.File());
  raised.attr("line") = error.Line();
  raised.attr("item") = TextOf(error.Message());
  raised.attr("message") = TextOf(error.what());
  PyErr_SetObject(type.ptr(), raised.ptr());
}

TPyCase ReadDeck(const py::object& path) {
  TCase c = ReadCaseOfDeck(PathOf(path));
  return TPyCase(std::move(c));
}

}  // namespace
}  // namespace palvane

PYBIND11_MODULE(palvane, m) {
  using namespace palvane;
  using namespace pybind11::literals;
  m.doc() = "palvane: two-phase oil and water reservoir simulation from Python";

  py::object inputError = py::reinterpret_steal<py::object>(
      PyErr_NewException("palvane.InputError", PyExc_Exception, nullptr));
  m.attr("InputError") = inputError;
  py::register_exception_translator([](std::exception_ptr raised) {
    try {
      if (raised) std::rethrow_exception(raised);
    } catch (const TInputError& error) {
      RaiseInputError(error);
    }
  });

  m.def("read_deck", &ReadDeck, "path"_a,
        "The case of an input data file, its include files read as the executable reads them.");

  py::class_<TPyResult>(m, "Result", "The results of a run, one entry per report step from day 0.")
      .def_property_readonly("times", &TPyResult::Times, "Report-step days, from 0.")
      .def_property_readonly(
          "pressure", [](const TPyResult& r) { return r.Steps(r.Results.Pressure); },
          "Block pressures, (steps, ny, nx).")
      .def_property_readonly(
          "sw", [](const TPyResult& r) { return r.Steps(r.Results.WaterSat); },
          "Block water saturations, (steps, ny, nx).")
      .def_property_readonly("summary", &TPyResult::Summary,
                             "The summary vectors per report step under the CSV summary's names, and TIME.")
      .def("to_pandas", &TPyResult::ToPandas, "The summary as a pandas DataFrame indexed by TIME.")
      .def("__repr__", [](const TPyResult& r) {
        const std::size_t steps = r.Results.Times.empty() ? 0 : r.Results.Times.size() - 1;
        return "<palvane.Result: report steps 0 to " + std::to_string(steps) + ", to day " +
               ValueText(r.Results.Times.empty() ? 0.0 : r.Results.Times.back()) + ">";
      });

  py::class_<TPyCase>(m, "Case", "A case read from a deck; palvane.read_deck makes one.")
      .def_property_readonly("nx", [](const TPyCase& p) { return p.C().Nx; })
      .def_property_readonly("ny", [](const TPyCase& p) { return p.C().Ny; })
      .def_property_readonly("dx", [](const TPyCase& p) { return p.C().Dx; })
      .def_property_readonly("dy", [](const TPyCase& p) { return p.C().Dy; })
      .def_property_readonly("units", [](const TPyCase& p) { return TextOf(p.C().UnitSystem); })
      .def_property_readonly("name", [](const TPyCase& p) { return TextOf(p.C().ModelName); })
      .def_readwrite("permx", &TPyCase::PermX, "x permeability (md), (ny, nx); read at each run")
      .def_readwrite("permy", &TPyCase::PermY, "y permeability (md), (ny, nx); read at each run")
      .def_readwrite("poro", &TPyCase::Poro, "porosity, (ny, nx); read at each run")
      .def_readwrite("active", &TPyCase::Active, "1 for an active block, 0 for a null one, (ny, nx)")
      .def_property_readonly("wells", &TPyCase::Wells,
                             "The wells: name, kind, block (i, j from 1), limit, controls per report step.")
      .def("set_control", &TPyCase::SetControl, "well"_a, "kind"_a, "value"_a, "from_day"_a = 0.0,
           "Holds the well to the control (OPR, LPR, BHP, WIR) from from_day to the end of the "
           "schedule; a report step that holds from_day is cut there.")
      .def("copy", &TPyCase::Copy, "An independent copy, its arrays copied.")
      .def("run", &RunPyCase, "solver"_a = py::none(), "threads"_a = 1, "output_dir"_a = py::none(),
           "progress"_a = py::none(),
           "Runs the case to its end without the GIL and returns a Result. No file is written unless "
           "output_dir is given (then the executable's files are written there). progress(step, day) "
           "is called after each report step.")
      .def("objective_and_gradient", &ObjectiveAndGradient,
           "kinds"_a = std::vector<std::string>{"PERMX", "PORO"}, "threads"_a = 1,
           "The history-matching objective of the deck's observed data and its adjoint gradient: "
           "(f, {kind: (ny, nx) array}) for the kinds PORO (or POR), PERMX, PERMY, PERMH.")
      .def("__repr__", [](const TPyCase& p) {
        const TCase& c = p.C();
        return "<palvane.Case " + TextOf(c.ModelName).cast<std::string>() + ": " + std::to_string(c.Nx) +
               " x " + std::to_string(c.Ny) + " blocks, " + std::to_string(c.NWells) + " wells, " +
               std::to_string(c.Schedule.size()) + " report steps>";
      });

  py::class_<TPySimulator>(m, "Simulator", "A copy of a case run step by step.")
      .def(py::init<const TPyCase&>(), "case"_a)
      .def("advance", &TPySimulator::Advance, "days"_a,
           "Runs on for `days` (a report step that holds the end is cut there), or to the end.")
      .def("set_control", &TPySimulator::SetControl, "well"_a, "kind"_a, "value"_a,
           "Holds the well to the control from the next time step to the end.")
      .def_property_readonly("pressure", &TPySimulator::Pressure, "Block pressures now, (ny, nx).")
      .def_property_readonly("sw", &TPySimulator::WaterSat, "Block water saturations now, (ny, nx).")
      .def_property_readonly("time", &TPySimulator::Time, "Days from the start.")
      .def_property_readonly("finished", &TPySimulator::Finished)
      .def("well_rates", &TPySimulator::WellRates, "well"_a,
           "The well's rates, bottom-hole pressure and cumulative volumes after the last time step.")
      .def("finish", &TPySimulator::Finish, "Runs to the end and returns the Result of the whole run.");
}
