// Readers of the omnibus-test reference values (tests/fixtures/omnibus): the
// synthetic tail cases (per-variant U, V, frequencies, carrier counts and the
// expected p-values) and, for the genes of the reference SKAT runs, the same
// from their detail files (tests/fixtures/reference/expected/RUN/output.txtTRAIT)
// joined with expected.tsv.
#pragma once

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace omnibus_fixtures {

struct Problem {
    std::string label;              // "case 3" or "run trait gene"
    std::vector<double> U;          // per variant
    std::vector<std::vector<double>> V;
    std::vector<double> maf;
    std::vector<int> mac;           // carrier counts
    std::map<std::string, double> expected;  // column name -> value
};

inline std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, '\t')) out.push_back(field);
    return out;
}

inline std::vector<Problem> tail_cases(const std::string& dir) {
    std::ifstream in(dir + "/tail_cases.tsv");
    std::vector<Problem> cases;
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        const std::vector<std::string> f = split_tabs(line);
        const auto index = static_cast<std::size_t>(std::atoi(f[0].c_str()));
        if (cases.size() <= index) {
            cases.resize(index + 1);
            cases[index].label = "case " + f[0];
        }
        Problem& p = cases[index];
        std::vector<double> values;
        for (std::size_t i = 2; i < f.size(); ++i) values.push_back(std::strtod(f[i].c_str(), nullptr));
        const std::string& key = f[1];
        if (key == "U") {
            p.U = values;
        } else if (key == "V") {
            const std::size_t m = p.U.size();
            p.V.assign(m, std::vector<double>(m));
            for (std::size_t i = 0; i < m; ++i)
                for (std::size_t j = 0; j < m; ++j) p.V[i][j] = values[i * m + j];
        } else if (key == "maf") {
            p.maf = values;
        } else if (key == "mac") {
            for (const double v : values) p.mac.push_back(static_cast<int>(v));
        } else {
            p.expected[key] = values.at(0);
        }
    }
    return cases;
}

// The genes of one detail file (marginal scores: the first covariance block
// of each line), in file order, keyed by gene.
inline std::map<std::string, Problem> detail_file(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) rows.push_back(split_tabs(line));
    std::map<std::string, Problem> genes;
    for (std::size_t start = 0; start < rows.size();) {
        std::size_t end = start;
        while (end < rows.size() && rows[end][0] == rows[start][0]) ++end;
        const std::size_t K = end - start;
        Problem p;
        p.label = rows[start][0];
        p.V.assign(K, std::vector<double>(K, 0.0));
        for (std::size_t i = 0; i < K; ++i) {
            const std::vector<std::string>& r = rows[start + i];
            p.maf.push_back(std::strtod(r[2].c_str(), nullptr));
            p.mac.push_back(std::atoi(r[3].c_str()));
            p.U.push_back(std::strtod(r[4].c_str(), nullptr));
            for (std::size_t j = 0; j <= i; ++j)
                p.V[i][j] = p.V[j][i] = std::strtod(r[5 + j].c_str(), nullptr);
        }
        genes[p.label] = p;
        start = end;
    }
    return genes;
}

// Every row of expected.tsv with its gene's scores from the run's detail file.
inline std::vector<Problem> reference_genes(const std::string& omnibusDir, const std::string& runsDir) {
    std::ifstream in(omnibusDir + "/expected.tsv");
    std::string line;
    std::getline(in, line);
    const std::vector<std::string> header = split_tabs(line);
    std::map<std::string, std::map<std::string, Problem>> files;
    std::vector<Problem> out;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = split_tabs(line);
        const std::string path = runsDir + "/" + f[0] + "/output.txt" + f[1];
        if (!files.count(path)) files[path] = detail_file(path);
        Problem p = files[path].at(f[2]);
        p.label = f[0] + " " + f[1] + " " + f[2];
        for (std::size_t i = 3; i < f.size(); ++i) p.expected[header[i]] = std::strtod(f[i].c_str(), nullptr);
        out.push_back(p);
    }
    return out;
}

}  // namespace omnibus_fixtures
