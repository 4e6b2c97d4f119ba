// A one-dimensional water flood against the Buckley-Leverett solution, through the real executable.
//
// Water is injected at a fixed rate into the first block of a row of blocks and liquid is produced
// at the same rate from the last. With (nearly) incompressible rock and fluids and no capillary
// pressure, the water saturation is a shock from the initial saturation up to the front saturation
// Sf, followed by a rarefaction: the saturation S stands at x = L * PVI * fw'(S), where PVI is the
// number of pore volumes injected and fw the fractional flow of water. The front saturation is where
// the chord from (Swc, 0) touches the fractional-flow curve: fw(Sf) / (Sf - Swc) = fw'(Sf).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace palvane {
namespace {

// The rock and fluid data of the flood (power-law relative permeabilities).
struct TFlood {
  double Swc = 0.2, Sor = 0.2, KrwMax = 0.6, KroMax = 0.9, Nw = 2.0, No = 2.0;
  double WaterVisc = 0.5, OilVisc = 2.0;
  double Length = 1000.0, Width = 100.0, Thickness = 10.0, Porosity = 0.2;  // ft
  double Rate = 100.0;                 // STB/day injected and produced
  double WaterComp = 1.0e-6, InitialPressure = 3000.0;
  double ReportTime = 90.0;            // days, before water breakthrough

  double WaterMobility(double S) const {
    const double s = std::clamp((S - Swc) / (1 - Swc - Sor), 0.0, 1.0);
    return KrwMax * std::pow(s, Nw) / WaterVisc;
  }
  double OilMobility(double S) const {
    const double s = std::clamp((1 - S - Sor) / (1 - Swc - Sor), 0.0, 1.0);
    return KroMax * std::pow(s, No) / OilVisc;
  }
  double Fw(double S) const { return WaterMobility(S) / (WaterMobility(S) + OilMobility(S)); }
  double DFw(double S) const {
    const double h = 1e-6;
    return (Fw(S + h) - Fw(S - h)) / (2 * h);
  }
  // Front saturation, by the tangent construction (largest chord slope from (Swc, 0)).
  double FrontSaturation() const {
    double best = 0, bestS = Swc;
    for (int k = 1; k <= 200000; ++k) {
      const double S = Swc + (1 - Sor - Swc) * k / 200000.0;
      const double slope = Fw(S) / (S - Swc);
      if (slope > best) best = slope, bestS = S;
    }
    return bestS;
  }
  // Pore volumes injected after `time` days: the standard rate over the reservoir volume factor.
  double PoreVolumesInjected(double time) const {
    const double waterB = 1.0 + WaterComp * (InitialPressure - 14.69595);
    const double poreVolume = Length * Width * Thickness * Porosity / 5.614584;  // rb
    return Rate / waterB * time / poreVolume;
  }
  // The analytic water saturation at distance x from the injection end.
  double Saturation(double x, double time) const {
    const double Sf = FrontSaturation();
    const double xi = x / (Length * PoreVolumesInjected(time));  // = fw'(S) behind the front
    if (xi > DFw(Sf)) return Swc;
    double lo = Sf, hi = 1 - Sor;  // fw' falls from fw'(Sf) to 0 over [Sf, 1 - Sor]
    for (int k = 0; k < 100; ++k) {
      const double mid = 0.5 * (lo + hi);
      (DFw(mid) > xi ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
  }
  double FrontPosition(double time) const {
    return Length * PoreVolumesInjected(time) * DFw(FrontSaturation());
  }

  std::string Deck(int blocks, const std::string& method) const {
    std::ostringstream deck;
    deck.precision(17);
    deck << "-- Buckley-Leverett water flood, " << blocks << " blocks\n"
         << "FIELD\n" << Thickness << "\n" << blocks << "\n" << Length / blocks << "\n1\n" << Width << "\n"
         << "ACTNUM CONST 1\nPORO CONST " << Porosity << "\nPERMX CONST 100\nPERMY EQUALX\n"
         << "MULTX CONST 1\nMULTY CONST 1\n"
         << "1.0E-7\n" << InitialPressure << "\n"
         << "KRMODEL POWERLAW\n" << Swc << "\n" << Sor << "\n" << KrwMax << "\n" << KroMax << "\n"
         << Nw << "\n" << No << "\n"
         << "1.0\n1.0E-6\n" << OilVisc << "\n1.0\n" << WaterComp << "\n" << WaterVisc << "\n"
         << "PRESSURE CONST " << InitialPressure << "\nSATURATION CONST " << Swc << "\n"
         << "START 2020 1 1\n" << method << "\n" << "BAND\n";
    if (method == "IMPLICIT") deck << "DEFAULT\nDEFAULT\nDEFAULT\n";
    deck << "1.0\nDEFAULT\nDEFAULT\nDEFAULT\nDEFAULT\nDEFAULT\n"
         << "0 1 0 0 0\n"
         << "2\n"
         << "INJ\nInjector\nWIR " << Rate << "\nBHP 100000\nOPEN\n1 1 0.25 0 0\n"
         << "PROD\nProducer\nLPR " << Rate << "\nBHP 100\nOPEN\n" << blocks << " 1 0.25 0 0\n"
         << "0\nADJOINT OFF\nSCHEDULE\nLAST_TIME\nRPTSTEP " << ReportTime << "\n";
    return deck.str();
  }
};

// The water saturations of the last map section of a .sw file (one row of blocks).
std::vector<double> LastSaturationRow(const std::string& swFile) {
  const std::vector<std::string> lines = test::ReadLines(swFile);
  std::vector<double> row;
  for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
    if (lines[k] != "-- Water saturation") continue;
    row.clear();
    std::istringstream values(lines[k + 1]);
    for (double v; values >> v;) row.push_back(v);
  }
  return row;
}

struct TFloodResult {
  double L1Error = 0;    // mean absolute saturation error over the blocks
  double FrontError = 0; // |numerical - analytic front| / L
};

TFloodResult RunFlood(const TFlood& flood, int blocks, const std::string& method) {
  test::TScratchDir dir("buckley-leverett");
  const std::string deck = dir.File("flood.dat");
  test::WriteTextFile(deck, flood.Deck(blocks, method));
  const test::TRunResult run = test::RunPalvaneExe(dir.Path(), {"flood.dat"});
  EXPECT_EQ(run.ExitCode, 0) << run.Stdout << run.Stderr;
  const std::vector<double> sw = LastSaturationRow(dir.File("flood.sw"));
  EXPECT_EQ(sw.size(), static_cast<std::size_t>(blocks));
  if (sw.size() != static_cast<std::size_t>(blocks)) return {1e9, 1e9};

  const double dx = flood.Length / blocks;
  TFloodResult result;
  for (int i = 0; i < blocks; ++i)
    result.L1Error += std::fabs(sw[i] - flood.Saturation((i + 0.5) * dx, flood.ReportTime)) / blocks;

  // The numerical front: where the saturation first falls below halfway between Swc and Sf,
  // interpolated between block centres.
  const double half = 0.5 * (flood.Swc + flood.FrontSaturation());
  double front = flood.Length;
  for (int i = 1; i < blocks; ++i) {
    if (sw[i - 1] >= half && sw[i] < half) {
      front = (i - 0.5 + (sw[i - 1] - half) / (sw[i - 1] - sw[i])) * dx;
      break;
    }
  }
  result.FrontError = std::fabs(front - flood.FrontPosition(flood.ReportTime)) / flood.Length;
  return result;
}

class BuckleyLeverett : public testing::TestWithParam<const char*> {};

TEST_P(BuckleyLeverett, RefiningTheGridConvergesToTheAnalyticFlood) {
  const TFlood flood;
  ASSERT_LT(flood.PoreVolumesInjected(flood.ReportTime), 1.0 / flood.DFw(flood.FrontSaturation()))
      << "the report step must come before breakthrough";
  const TFloodResult coarse = RunFlood(flood, 50, GetParam());
  const TFloodResult fine = RunFlood(flood, 200, GetParam());
  RecordProperty("L1_50", std::to_string(coarse.L1Error));
  RecordProperty("L1_200", std::to_string(fine.L1Error));
  std::cout << GetParam() << ": L1 error 50 blocks " << coarse.L1Error << ", 200 blocks "
            << fine.L1Error << "; front error (fraction of L) 50 blocks " << coarse.FrontError
            << ", 200 blocks " << fine.FrontError << '\n';
  EXPECT_LT(fine.L1Error, coarse.L1Error);
  EXPECT_LT(fine.FrontError, 0.03);
}

INSTANTIATE_TEST_SUITE_P(BothFormulations, BuckleyLeverett, testing::Values("IMPES", "IMPLICIT"));

}  // namespace
}  // namespace palvane
