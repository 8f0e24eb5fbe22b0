// The weight and frequency rules of the gene-level tests, each written once:
//   T1              the variants of frequency below 0.01, weight 1;
//   T5              the variants of frequency below 0.05, weight 1;
//   MadsenBrowning  every variant, weight 1 / sqrt(t (1 - t)) with t the
//                   variant's frequency, or (mac + 1) / (2 called + 2) from
//                   its counts;
//   Beta            every variant, weight the Beta(1, 25) density at its
//                   frequency, 25 (1 - f)^24 (SKAT and the omnibus tests).
// The frequency f is the minor-allele frequency the gene's variants carry.
// A rule's upper frequency bound (-MAF) is the caller's: it is an option,
// not part of the rule.
#pragma once

enum class WeightRule { T1, T5, MadsenBrowning, Beta };

// Largest frequencies (exclusive) of the variants of the T1 and T5 burdens.
inline constexpr double kT1FrequencyLimit = 0.01;
inline constexpr double kT5FrequencyLimit = 0.05;

// Whether a variant of frequency f enters the burden of `rule`: below the
// limit for T1 and T5, always for the others.
bool inBurden(WeightRule rule, double f);

// The frequency behind a Madsen-Browning weight from a variant's counts:
// (minorAlleles + 1) / (2 calledSubjects + 2).
double madsenBrowningFrequency(double minorAlleles, double calledSubjects);

// The Madsen-Browning weight of a variant of frequency t: 1 / sqrt(t (1 - t)).
double madsenBrowningWeight(double t);

// The Beta(1, 25) density at f: 25 (1 - f)^24 on [0, 1], 0 outside.
double betaWeight(double f);
