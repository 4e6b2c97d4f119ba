/*
 * Builds the text of a small deck and runs the forward model of a deck file inside the calling
 * process. GradientDeck only returns text, so a caller writes it to a file and passes that path to
 * RunForwardModel. The run reads and checks the deck, derives the well and flow terms and loops
 * over the report steps, leaving its results in objects the caller owns.
 */
#include "HistoryModel.h"

#include <iostream>
#include <stdexcept>

#include "drivers/RunCommand.h"
#include "core/RunOptions.h"
#include "history/uAdjointFiles.h"
#include "implicit/NewtonLinearSystem.h"
#include "implicit/uIMPLICIT.h"
#include "input/uReadInputData.h"
#include "model/uFluid.h"
#include "model/uGrid.h"
#include "model/uInitialization.h"
#include "wells/uPeaceman.h"

namespace palvane::test {

std::string GradientDeck(const std::string& observedFile) {
  return "-- 4 x 3 gradient check: every well set-up, two monitors, one null block\n"
         "FIELD\n20.0\n4\n120.0\n3\n100.0\n"
         "ACTNUM ALL\n1 1 1 1\n1 1 1 1\n1 0 1 1\n"
         "PORO ALL\n0.20 0.22 0.18 0.21\n0.19 0.24 0.23 0.20\n0.22 0.20 0.17 0.25\n"
         "PERMX ALL\n150 220 90 180\n130 60 200 110\n170 80 140 210\n"
         "PERMY ALL\n150 160 120 180\n100 75 200 140\n170 95 115 210\n"
         "MULTX CONST 1.0\nMULTY CONST 1.0\n"
         "4.0E-6\n3000.0\n"
         "KRMODEL POWERLAW\n0.2\n0.2\n0.4\n0.9\n2.5\n2.0\n"
         "0.8\n1.0E-5\n2.0\n1.0\n3.0E-6\n0.5\n"
         "PRESSURE CONST 3000.0\nSATURATION CONST 0.25\n"
         "START 2011 1 1\nIMPLICIT\nBAND\n"
         "25\n1.0E-11\n1.0E-11\n"
         "4.0\n0.01\n2.0\nDEFAULT\nDEFAULT\nDEFAULT\n"
         "0 0 0 1 0\n"
         "5\n"
         "I1\nInjector\nWIR 300.0\nBHP 9000.0\nOPEN\n1 1 0.25 0.0 0.0\n"
         "P1\nProducer\nOPR 120.0\nBHP 500.0\nOPEN\n4 1 0.25 1.0 0.0\n"
         "P2\nProducer\nLPR 150.0\nBHP 500.0\nOPEN\n1 3 0.3 0.0 0.0\n"
         "P3\nProducer\nBHP 2700.0\nLPR 9000.0\nOPEN\n3 2 0.25 0.0 0.0\n"
         "I2\nInjector\nBHP 3400.0\nWIR 9000.0\nOPEN\n4 3 0.25 0.0 0.6\n"
         "2\nSW 2 2\nPRESS 3 1\n"
         "ADJOINT ON\nGRADIENT ON\nNPARAMS 4\nPOR\nPERMX\nPERMY\nPERMH\n"
         "OBSFILE " +
         observedFile +
         "\n"
         "SCHEDULE\nRPTSTEP 10\nRPTSTEP 10\nLAST_TIME\nRPTSTEP 10\n";
}

void RunForwardModel(TCase& c, TState& st, TRunFiles& files, const std::string& deckPath,
                     const std::function<void()>& adjustModel,
                     const std::function<void(int)>& beforeReportStep) {
  // Callers can pass the same three objects to run after run, since nothing of an earlier run is
  // left in them.
  c = TCase{};
  st = TState{};
  files = TRunFiles{};
  c.InputFileName = deckPath;
  TInputFile deck;
  if (!deck.Open(deckPath)) throw std::runtime_error("cannot open " + deckPath);
  ReadCaseInput(c, deck, TRunOptions{});
  deck.Close();
  BeginState(c, st);
  if (!CheckInputData(c)) throw std::runtime_error("the deck " + deckPath + " fails the input check");
  ComputeBulkVolume(c);
  SetNullBlocks(c);
  if (adjustModel) adjustModel();
  ComputeWellIndex(c);
  ComputeTransmissibility(c);
  ComputeFluidDerivatives(c);
  InitializeState(c, st);
  ReleaseInitialMaps(c);
  WriteStateFile(c, st, 0, 0.0);
  const int stateFiles = StartStateFiles(c, st, files.Control);
  TNewtonWorkspace workspace;
  // The flag is tested before a step, so the report step during which it gets set still runs to
  // its end.
  while (!st.LastReportStep) {
    ++st.ReportStep;
    ApplyScheduleRecord(c, st, files);
    if (beforeReportStep) beforeReportStep(st.ReportStep);
    st.CumTime += st.ReportStepSize;
    RunImplicitReportStep(c, st, files, workspace);
  }
  StopStateFiles(files.Control, stateFiles);
}

// A stream with a null buffer is in a bad state and discards what is written to it; rdbuf returns
// the old buffer, which is kept here but not owned.
TSilentConsole::TSilentConsole() : saved_(std::cout.rdbuf(nullptr)) {}
TSilentConsole::~TSilentConsole() {
  std::cout.clear();
  // Setting a buffer also resets the stream's error state, so output works again from here.
  std::cout.rdbuf(saved_);
}

}  // namespace palvane::test
