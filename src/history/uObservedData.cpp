#include "history/uObservedData.h"

#include <cmath>

#include "core/InputFile.h"
#include "core/TextFormats.h"
#include "core/Warnings.h"
#include "core/uGlobalVariables.h"
#include "core/uSplitString.h"
#include "history/randomNumber.h"
#include "history/rmar.h"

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
void ReadPerturbationLine(TInputFile& file) {
  const TStrVector tokens = ReadDataLine(file);
  PerturbObs = TokenInteger(tokens, 0, file, "perturbation switch") >= 1;
  if (!PerturbObs) return;
  const int seed1 = TokenInteger(tokens, 1, file, "first seed");
  const int seed2 = TokenInteger(tokens, 2, file, "second seed");
  if (seed1 >= 0 && seed1 <= 31328) Seed1 = seed1;
  if (seed2 >= 0 && seed2 <= 30081) Seed2 = seed2;
}

// Item 2: the damp factor, at least 1.
void ReadDampLine(TInputFile& file) {
  const TStrVector tokens = ReadDataLine(file);
  DampFactor = TokenReal(tokens, 0, file, "damp factor");
  if (DampFactor < 1.0) DampFactor = 1.0;
}

// A count line (items 3 and 5); the file must give at least one `what`.
int ReadCount(TInputFile& file, const std::string& what) {
  const TStrVector tokens = ReadDataLine(file);
  const int count = TokenInteger(tokens, 0, file, "number of " + what);
  if (count < 1) file.Fail("the observed data need at least one " + what + ", found " + tokens[0]);
  return count;
}

// A monitor series: MONITOR kind i j. Its name copies the i and j tokens as written.
TObsWell ReadMonitorSeries(const TStrVector& tokens, TInputFile& file, const std::string& of) {
  TObsWell series;
  series.Kind = IsSaturationWord(TokenWord(tokens, 1, file, "monitor kind" + of)) ? "SW" : "PRESS";
  const int i = TokenInteger(tokens, 2, file, "monitor I" + of);
  const int j = TokenInteger(tokens, 3, file, "monitor J" + of);
  if (i < 1 || i > Nx || j < 1 || j > Ny)
    file.Fail("monitor block (" + tokens[2] + "," + tokens[3] + ")" + of + " lies outside the " +
              std::to_string(Nx) + " x " + std::to_string(Ny) + " grid");
  series.Name = series.Kind + "[" + tokens[2] + "," + tokens[3] + "]";
  series.Block = BlockNumber(i, j);
  return series;
}

// A well series: well name and quantity word; its block is that of the first well of that name.
TObsWell ReadWellSeries(const TStrVector& tokens, TInputFile& file, const std::string& of) {
  TObsWell series;
  series.Name = TokenWord(tokens, 0, file, "well name" + of);
  series.Kind = TokenWord(tokens, 1, file, "observed quantity" + of);
  if (const int w = WellNamed(series.Name)) series.Block = BlockNumber(Wells[w].I, Wells[w].J);
  return series;
}

// Items 3 and 4. The series are appended as they are read, so a count larger than the file
// allocates nothing before the end of the file is met.
void ReadSeries(TInputFile& file) {
  const int count = ReadCount(file, "series");
  ObsWells.assign(1, TObsWell{});
  for (int j = 1; j <= count; ++j) {
    const std::string of = " of series " + std::to_string(j);
    const TStrVector tokens = ReadDataLine(file);
    ObsWells.push_back(IsMonitorWord(tokens[0]) ? ReadMonitorSeries(tokens, file, of)
                                                : ReadWellSeries(tokens, file, of));
  }
  NObsWells = count;
}

// One observation record: data lines up to one that starts with "TIME", then for every series an
// active flag, the observed value and its standard deviation as free-format numbers, the rest of
// each line discarded. An active datum needs a standard deviation above 0.
TObsData ReadRecord(TInputFile& file, int record) {
  const std::string at = " of record " + std::to_string(record);
  TStrVector tokens = ReadDataLine(file);
  while (tokens[0] != "TIME") tokens = ReadDataLine(file);
  TObsData data;
  data.Time = TokenReal(tokens, 1, file, "observation time" + at);
  // The start of the run has no simulated rates or monitor values to compare with.
  if (!(data.Time >= kTimeTolerance))
    file.Fail("the observation time" + at + " must lie after the start of the run (at least " +
              FormatFixed(kTimeTolerance, 0, 2) + " days), found " + tokens[1]);
  DimIntVector(data.Active, NObsWells);
  DimVector(data.Observed, NObsWells);
  DimVector(data.Sigma, NObsWells);
  if (PerturbObs) DimVector(data.Perturbed, NObsWells);
  for (int j = 1; j <= NObsWells; ++j) {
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
void ReadRecords(TInputFile& file) {
  const int count = ReadCount(file, "observation time");
  ObsData.assign(1, TObsData{});
  for (int i = 1; i <= count; ++i) ObsData.push_back(ReadRecord(file, i));
  NObsTimes = count;
}

// Every datum, active or not, gets one deviate, records outer and series inner, so the same
// seeds always give the same perturbed data for the same file.
void PerturbObservations() {
  RanmarInit(Seed1, Seed2);
  for (int i = 1; i <= NObsTimes; ++i) {
    TObsData& data = ObsData[i];
    for (int j = 1; j <= NObsWells; ++j)
      data.Perturbed[j] = data.Observed[j] + data.Sigma[j] * GaussianDeviate(0.0, 1.0);
  }
}

// The data a simulated value is compared with: perturbed or as observed.
double DataValue(const TObsData& data, int j) { return PerturbObs ? data.Perturbed[j] : data.Observed[j]; }

double Square(double x) { return x * x; }

// Entry n of a per-step history; 0 where the history does not reach it (a monitor's values exist
// only from the first time step on).
double EntryOf(const TVector& history, int n) {
  return n >= 0 && n < static_cast<int>(history.size()) ? history[n] : 0.0;
}

}  // namespace

void ReadObservedData(const std::string& fileName) {
  TInputFile file;
  if (!file.Open(fileName)) DataFile.Fail("cannot open the observed-data file " + fileName);
  ReadPerturbationLine(file);
  ReadDampLine(file);
  ReadSeries(file);
  ReadRecords(file);
  file.Close();
  if (PerturbObs) PerturbObservations();
}

int ObsWellWellIndex(int j) { return WellNamed(ObsWells[j].Name); }

int ObsWellMonitorIndex(int j) {
  const TObsWell& series = ObsWells[j];
  if (series.Kind != "SW" && series.Kind != "PRESS") return 0;
  for (int m = 1; m <= NMonitors; ++m) {
    const TMonitor& monitor = Monitors[m];
    const std::string label = monitor.Kind + "[" + FormatInt(monitor.I) + "," + FormatInt(monitor.J) + "]";
    if (label == series.Name) return m;
  }
  return 0;
}

namespace {

// A record after the end of the run has no state to be compared with: it is left out of the
// objective (and so of the gradient), with a warning.
bool AfterTheRun(const TObsData& data) {
  const double end = NSteps < static_cast<int>(StepTimes.size()) ? StepTimes[NSteps] : 0.0;
  if (data.Time - end < kTimeTolerance) return false;
  WriteWarning("WARNING: Observation time " + FormatFixed(data.Time, 0, 3) +
               " days is after the end of the run (" + FormatFixed(end, 0, 3) + " days);\n" +
               "         its data are left out of the objective function.\n\n");
  return true;
}

// A record within the run that no time step ends on (a time closer to the start of the run than
// the smallest time step) has no simulated value either: it is left out too, with a warning.
bool EndsNoTimeStep(const TObsData& data, int step) {
  if (step > 0) return false;
  WriteWarning("WARNING: Observation time " + FormatFixed(data.Time, 0, 3) +
               " days ends no time step of the run;\n" +
               "         its data are left out of the objective function.\n\n");
  return true;
}

}  // namespace

int StepOfTime(double t) {
  for (int n = 1; n <= NSteps; ++n)
    if (std::fabs(StepTimes[n] - t) < kTimeTolerance) return n;
  return 0;
}

int ObsTimeOfStep(int n) {
  const double t = StepTimes[n];
  for (int i = 1; i <= NObsTimes; ++i)
    if (std::fabs(ObsData[i].Time - t) < kTimeTolerance) return i;
  return 0;
}

// A well series reads the history of its quantity; a monitor series the recorded block value.
double SimulatedValue(int j, int n) {
  const TObsWell& series = ObsWells[j];
  const int w = ObsWellWellIndex(j);
  if (w > 0) {
    const TWell& well = Wells[w];
    if (series.Kind == "OPR") return EntryOf(well.OprHist, n);
    if (series.Kind == "WPR") return EntryOf(well.WprHist, n);
    if (series.Kind == "LPR") return EntryOf(well.LprHist, n);
    if (series.Kind == "BHP") return EntryOf(well.BhpHist, n);
    if (series.Kind == "WIR") return EntryOf(well.WirHist, n);
  }
  const int m = ObsWellMonitorIndex(j);
  if (m > 0) return EntryOf(Monitors[m].Values, n);
  return 0.0;
}

// Each active datum of record i is compared at the step that ends at the record's time; a record
// that no step ends on is left out.
void ComputeObjectiveFunction(double& ObjDamp, double& ObjNoDamp, double& ObjTrue, int& NData) {
  ObjDamp = ObjNoDamp = ObjTrue = 0.0;
  NData = 0;
  for (int i = 1; i <= NObsTimes; ++i) {
    const TObsData& data = ObsData[i];
    if (AfterTheRun(data)) continue;
    const int n = StepOfTime(data.Time);
    if (EndsNoTimeStep(data, n)) continue;
    for (int j = 1; j <= NObsWells; ++j) {
      if (data.Active[j] <= 0) continue;
      ++NData;
      const double s = SimulatedValue(j, n);
      const double sigma = data.Sigma[j];
      const double misfit = s - DataValue(data, j);
      ObjTrue += Square((s - data.Observed[j]) / sigma);
      ObjDamp += Square(misfit / (DampFactor * sigma));
      ObjNoDamp += Square(misfit / sigma);
    }
  }
  ObjDamp *= 0.5;
  ObjNoDamp *= 0.5;
  ObjTrue *= 0.5;
}

}  // namespace palvane
