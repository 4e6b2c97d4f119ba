// Small decks of the report tests, run through the real executable.
#pragma once

#include <string>
#include <vector>

namespace palvane::test {

// A FIELD IMPES deck on an nx x ny grid of 100 x 100 x 30 ft blocks, porosity 0.2, Sw 0.2, oil b 1
// and no rock or oil compressibility, with the given indicator map line, wells and schedule; the
// map and well files are on.
inline std::string Deck(int nx, int ny, const std::string& activeLine, const std::string& wells,
                        const std::string& schedule) {
  return "FIELD\n30.0\n" + std::to_string(nx) + "\n100.0\n" + std::to_string(ny) + "\n100.0\n" +
         activeLine +
         "\n"
         "PORO CONST 0.2\nPERMX CONST 100\nPERMY EQUALX\nMULTX CONST 1.0\nMULTY CONST 1.0\n"
         "0.0\n3000.0\n"
         "KRMODEL POWERLAW\n0.2\n0.2\n0.3\n0.8\n2.0\n2.0\n"
         "1.0\n0.0\n2.0\n1.0\n3.0E-6\n0.5\n"
         "PRESSURE CONST 3000.0\nSATURATION CONST 0.2\n"
         "START 2011 1 1\nIMPES\nBAND\n"
         "DEFAULT\nDEFAULT\nDEFAULT\nDEFAULT\nDEFAULT\nDEFAULT\n"
         "1 1 1 0 0\n" +
         wells + "0\nADJOINT OFF\nSCHEDULE\n" + schedule;
}

// A producer in block (1,2) and an injector in block (1,1), both on 100 STB/D.
inline const std::string kProducerAndInjector =
    "2\n"
    "P1\nProducer\nOPR 100.0\nBHP 500.0\nOPEN\n1 2 0.25 0.0 0.0\n"
    "I1\nInjector\nWIR 100.0\nBHP 5000.0\nOPEN\n1 1 0.25 0.0 0.0\n";

// The values of a tab-separated result line (each value is followed by a tab).
inline std::vector<std::string> TabCells(const std::string& line) {
  std::vector<std::string> cells;
  for (std::size_t from = 0, tab; (tab = line.find('\t', from)) != std::string::npos;
       from = tab + 1)
    cells.push_back(line.substr(from, tab - from));
  return cells;
}

}  // namespace palvane::test
