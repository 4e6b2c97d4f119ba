#include "history/uObservedData.h"

#include <cmath>

#include "core/InputFile.h"
#include "core/TextFormats.h"
#include "core/Warnings.h"
#include "core/uSplitString.h"
#include "history/RandomNumber.h"

namespace palvane {

namespace {

// Two times (days) name the same moment when they differ by less than this.
constexpr double kTimeTolerance = 0.01;

bool IsMonitorWord(const std::string& word) {
  return word == "MONITOR" || word == "Monitor" || word == "monitor";
}

bool IsSaturationWord(const std::string& word) { return word == "SW" || word == "Sw" || word == "sw"; }

// Item 1: token 0 >= 1 asks for perturbed observations; then tokens 1 and 2 replace the seeds when
// they lie in the generator's ranges (otherwise the previous seed stays, without a message).
void ReadPerturbationLine(TCase& c, TInputFile& file) {
  const TStrVector tokens = ReadDataLine(file);
  c.PerturbObs = TokenInteger(tokens, 0, file, "perturbation switch") >= 1;
  if (!c.PerturbObs) return;
  const int seed1 = TokenInteger(tokens, 1, file, "first seed");
  const int seed2 = TokenInteger(tokens, 2, file, "second seed");
  if (seed1 >= 0 && seed1 <= 31328) c.Seed1 = seed1;
  if (seed2 >= 0 && seed2 <= 30081) c.Seed2 = seed2;
}

// Item 2: the damp factor, at least 1.
void ReadDampLine(TCase& c, TInputFile& file) {
  const TStrVector tokens = ReadDataLine(file);
  c.DampFactor = TokenReal(tokens, 0, file, "damp factor");
  if (c.DampFactor < 1.0) c.DampFactor = 1.0;
}

// A count line (items 3 and 5); the file must give at least one `what`.
int ReadCount(TInputFile& file, const std::string& what) {
  const TStrVector tokens = ReadDataLine(file);
  const int count = TokenInteger(tokens, 0, file, "number of " + what);
  if (count < 1) file.Fail("the observed data need at least one " + what + ", found " + tokens[0]);
  return count;
}

// A monitor series: MONITOR kind i j. Its name copies the i and j tokens as written.
TObsWell ReadMonitorSeries(const TCase& c, const TStrVector& tokens, TInputFile& file, const std::string& of) {
  TObsWell series;
  series.Kind = IsSaturationWord(TokenWord(tokens, 1, file, "monitor kind" + of)) ? "SW" : "PRESS";
  const int i = TokenInteger(tokens, 2, file, "monitor I" + of);
  const int j = TokenInteger(tokens, 3, file, "monitor J" + of);
  if (i < 1 || i > c.Nx || j < 1 || j > c.Ny)
    file.Fail("monitor block (" + tokens[2] + "," + tokens[3] + ")" + of + " lies outside the " +
              std::to_string(c.Nx) + " x " + std::to_string(c.Ny) + " grid");
  series.Name = series.Kind + "[" + tokens[2] + "," + tokens[3] + "]";
  series.Block = BlockNumber(c, i, j);
  return series;
}

// A well series: well name and quantity word; its block is that of the first well of that name.
TObsWell ReadWellSeries(const TCase& c, const std::vector<TWell>& wells, const TStrVector& tokens,
                        TInputFile& file, const std::string& of) {
  TObsWell series;
  series.Name = TokenWord(tokens, 0, file, "well name" + of);
  series.Kind = TokenWord(tokens, 1, file, "observed quantity" + of);
  if (const int w = WellNamed(wells, series.Name)) series.Block = BlockNumber(c, wells[w].I, wells[w].J);
  return series;
}

// Items 3 and 4. The series are appended as they are read, so a count larger than the file
// allocates nothing before the end of the file is met.
void ReadSeries(TCase& c, const std::vector<TWell>& wells, TInputFile& file) {
  const int count = ReadCount(file, "series");
  c.ObsWells.assign(1, TObsWell{});
  for (int j = 1; j <= count; ++j) {
    const std::string of = " of series " + std::to_string(j);
    const TStrVector tokens = ReadDataLine(file);
    c.ObsWells.push_back(IsMonitorWord(tokens[0]) ? ReadMonitorSeries(c, tokens, file, of)
                                                  : ReadWellSeries(c, wells, tokens, file, of));
  }
  c.NObsWells = count;
}

// One observation record: data lines up to one that starts with "TIME", then for every series an
// active flag, the observed value and its standard deviation as free-format numbers, the rest of
// each line discarded. An active datum needs a standard deviation above 0.
TObsData ReadRecord(const TCase& c, TInputFile& file, int record) {
  const std::string at = " of record " + std::to_string(record);
  TStrVector tokens = ReadDataLine(file);
  while (tokens[0] != "TIME") tokens = ReadDataLine(file);
  TObsData data;
  data.Time = TokenReal(tokens, 1, file, "observation time" + at);
  // The start of the run has no simulated rates or monitor values to compare with.
  if (!(data.Time >= kTimeTolerance))
    file.Fail("the observation time" + at + " must lie after the start of the run (at least " +
              FormatFixed(kTimeTolerance, 0, 2) + " days), found " + tokens[1]);
  DimIntVector(data.Active, c.NObsWells);
  DimVector(data.Observed, c.NObsWells);
  DimVector(data.Sigma, c.NObsWells);
  if (c.PerturbObs) DimVector(data.Perturbed, c.NObsWells);
  for (int j = 1; j <= c.NObsWells; ++j) {
    const std::string of = " of series " + std::to_string(j) + at;
    data.Active[j] = file.ReadInteger("active flag" + of);
    data.Observed[j] = file.ReadReal("observed value" + of);
    data.Sigma[j] = file.ReadReal("standard deviation" + of);
    if (data.Active[j] > 0 && !(data.Sigma[j] > 0.0))
      file.Fail("the standard deviation" + of + " must be above 0 for an active datum");
    file.SkipRestOfLine();
  }
  return data;
}

// Items 5 and 6.
void ReadRecords(TCase& c, TInputFile& file) {
  const int count = ReadCount(file, "observation time");
  c.ObsData.assign(1, TObsData{});
  for (int i = 1; i <= count; ++i) c.ObsData.push_back(ReadRecord(c, file, i));
  c.NObsTimes = count;
}

// Every datum, active or not, gets one deviate, records outer and series inner, so the same
// seeds always give the same perturbed data for the same file: the generator starts afresh from
// them at every reading.
void PerturbObservations(TCase& c) {
  TRanmar generator;
  RanmarInit(generator, c.Seed1, c.Seed2);
  for (int i = 1; i <= c.NObsTimes; ++i) {
    TObsData& data = c.ObsData[i];
    for (int j = 1; j <= c.NObsWells; ++j)
      data.Perturbed[j] = data.Observed[j] + data.Sigma[j] * GaussianDeviate(generator, 0.0, 1.0);
  }
}

// The data a simulated value is compared with: perturbed or as observed.
double DataValue(const TCase& c, const TObsData& data, int j) {
  return c.PerturbObs ? data.Perturbed[j] : data.Observed[j];
}

double Square(double x) { return x * x; }

// Entry n of a per-step history; 0 where the history does not reach it (a monitor's values exist
// only from the first time step on).
double EntryOf(const TVector& history, int n) {
  return n >= 0 && n < static_cast<int>(history.size()) ? history[n] : 0.0;
}

}  // namespace

void ReadObservedData(TCase& c, const std::vector<TWell>& wells, const std::string& fileName) {
  TInputFile file;
  if (!file.Open(fileName, c.InputFilesRead))
    throw TInputError(c.InputFileName, c.HistoryItemLines.Last,
                      "cannot open the observed-data file " + fileName);
  ReadPerturbationLine(c, file);
  ReadDampLine(c, file);
  ReadSeries(c, wells, file);
  ReadRecords(c, file);
  file.Close();
  if (c.PerturbObs) PerturbObservations(c);
}

int ObsWellWellIndex(const TCase& c, const TState& st, int j) {
  return WellNamed(st.Wells, c.ObsWells[j].Name);
}

int ObsWellMonitorIndex(const TCase& c, const TState& st, int j) {
  const TObsWell& series = c.ObsWells[j];
  if (series.Kind != "SW" && series.Kind != "PRESS") return 0;
  for (int m = 1; m <= c.NMonitors; ++m) {
    const TMonitor& monitor = st.Monitors[m];
    const std::string label = monitor.Kind + "[" + FormatInt(monitor.I) + "," + FormatInt(monitor.J) + "]";
    if (label == series.Name) return m;
  }
  return 0;
}

namespace {

// A record after the end of the run has no state to be compared with: it is left out of the
// objective (and so of the gradient), with a warning.
bool AfterTheRun(const TState& st, TRunFiles& files, const TObsData& data) {
  const double end = st.NSteps < static_cast<int>(st.StepTimes.size()) ? st.StepTimes[st.NSteps] : 0.0;
  if (data.Time - end < kTimeTolerance) return false;
  WriteWarning(files, "WARNING: Observation time " + FormatFixed(data.Time, 0, 3) +
               " days is after the end of the run (" + FormatFixed(end, 0, 3) + " days);\n" +
               "         its data are left out of the objective function.\n\n");
  return true;
}

// A record within the run that no time step ends on (a time closer to the start of the run than
// the smallest time step) has no simulated value either: it is left out too, with a warning.
bool EndsNoTimeStep(TRunFiles& files, const TObsData& data, int step) {
  if (step > 0) return false;
  WriteWarning(files, "WARNING: Observation time " + FormatFixed(data.Time, 0, 3) +
               " days ends no time step of the run;\n" +
               "         its data are left out of the objective function.\n\n");
  return true;
}

}  // namespace

int StepOfTime(const TState& st, double t) {
  for (int n = 1; n <= st.NSteps; ++n)
    if (std::fabs(st.StepTimes[n] - t) < kTimeTolerance) return n;
  return 0;
}

int ObsTimeOfStep(const TCase& c, const TState& st, int n) {
  const double t = st.StepTimes[n];
  for (int i = 1; i <= c.NObsTimes; ++i)
    if (std::fabs(c.ObsData[i].Time - t) < kTimeTolerance) return i;
  return 0;
}

// A well series reads the history of its quantity; a monitor series the recorded block value.
double SimulatedValue(const TCase& c, const TState& st, int j, int n) {
  const TObsWell& series = c.ObsWells[j];
  const int w = ObsWellWellIndex(c, st, j);
  if (w > 0) {
    const TWell& well = st.Wells[w];
    if (series.Kind == "OPR") return EntryOf(well.OprHist, n);
    if (series.Kind == "WPR") return EntryOf(well.WprHist, n);
    if (series.Kind == "LPR") return EntryOf(well.LprHist, n);
    if (series.Kind == "BHP") return EntryOf(well.BhpHist, n);
    if (series.Kind == "WIR") return EntryOf(well.WirHist, n);
  }
  const int m = ObsWellMonitorIndex(c, st, j);
  if (m > 0) return EntryOf(st.Monitors[m].Values, n);
  return 0.0;
}

// Each active datum of record i is compared at the step that ends at the record's time; a record
// that no step ends on is left out.
void ComputeObjectiveFunction(const TCase& c, const TState& st, TRunFiles& files, double& ObjDamp, double& ObjNoDamp,
                              double& ObjTrue, int& NData) {
  ObjDamp = ObjNoDamp = ObjTrue = 0.0;
  NData = 0;
  for (int i = 1; i <= c.NObsTimes; ++i) {
    const TObsData& data = c.ObsData[i];
    if (AfterTheRun(st, files, data)) continue;
    const int n = StepOfTime(st, data.Time);
    if (EndsNoTimeStep(files, data, n)) continue;
    for (int j = 1; j <= c.NObsWells; ++j) {
      if (data.Active[j] <= 0) continue;
      ++NData;
      const double s = SimulatedValue(c, st, j, n);
      const double sigma = data.Sigma[j];
      const double misfit = s - DataValue(c, data, j);
      ObjTrue += Square((s - data.Observed[j]) / sigma);
      ObjDamp += Square(misfit / (c.DampFactor * sigma));
      ObjNoDamp += Square(misfit / sigma);
    }
  }
  ObjDamp *= 0.5;
  ObjNoDamp *= 0.5;
  ObjTrue *= 0.5;
}

// ---------------------------------------------------------------------------------------------

}  // namespace palvane
