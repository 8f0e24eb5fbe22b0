// Run settings from the command line, after the option checks.
#pragma once

#include <string>

struct Settings {
    std::string seqPheno = "pheno_seq.txt";
    std::string nonseqPheno = "pheno_nonseq.txt";
    std::string whichCov = "cov.txt";
    std::string scoreFile = "geno.txt";
    std::string mapFile = "mapping.txt";
    std::string wfile = "wfile.txt";
    std::string outFile = "output.txt";
    std::string logFile = "log.out";
    std::string geneListFile;  // -genes: analyse only these genes

    int TYPE_STUDY = 1;  // 1 TDS, 2 CC, 3 case-only or random sampling
    int DO_MLE = 1;
    int N_SEC = 0;
    int DO_ROUND = 0;
    long NMAX = 500;
    int DO_LOG = 0;
    int MAI_LB = 1;
    double MAF_UB = 0.05;
    double CR_LB = 0.0;
    int DO_BURDEN = 0;   // 0 none, 1 T1, 2 T5, 3 MB, 4 VT, 5 SKAT, 6 customized
    int DO_CMC = 0;      // dominant
    int DO_REC = 0;      // recessive
    int threads = 1;
    int chunkK = 1, chunkN = 1;  // -chunk K/N: part K of N consecutive parts

    // Whether the user gave the option.
    int m_p1file = 0, m_p2file = 0, m_cov = 0, m_round = 0, m_gfile = 0, m_ofile = 0,
        m_mslog = 0, m_MAC = 0, m_MAF = 0, m_method = 0, m_nsec = 0, m_mfile = 0, m_wf = 0,
        m_burden = 0, m_CR = 0, m_threads = 0, m_genes = 0, m_chunk = 0;

    // The non-sequenced data are read and used only in MLE mode under TDS.
    bool useNonseq() const { return TYPE_STUDY == 1 && DO_MLE == 1; }
    bool mleMode() const { return useNonseq(); }
    bool burden() const { return DO_BURDEN > 0; }
    bool multiScore() const { return DO_BURDEN >= 4; }
    // Model code of the score routines: 2 dominant (wins), 3 recessive, 1 additive.
    int MODEL() const { return DO_CMC ? 2 : (DO_REC ? 3 : 1); }
};
