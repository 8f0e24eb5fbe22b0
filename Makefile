# Tindleharrow: set-up and everyday targets (see README.md).
#
#   make demo      install what is missing, build the release program, run it on examples/
#   make install   build the release program and install it with its tools under PREFIX
#   make check     install what is missing, build with assertions, run the whole test suite
#   make check-sanitize  the whole test suite again with AddressSanitizer and UBSan, the threaded runs with TSan
#   make check-workflow  run the split-run workflow (examples/workflow) against one whole run
#   make fuzz      fuzz every input reader for FUZZ_SECONDS each (clang, libFuzzer)
#   make bench     run the benchmarks (bench/run.sh) on the release build
#   make validate  calibration of every test on simulated null studies (about 13 min)
#   make examples  regenerate examples/ with the study simulator
#   make clean     remove every build directory
#
# Installing needs root; as another user the targets print the apt-get command to run.

SHELL := /bin/bash
.SHELLFLAGS := -eu -o pipefail -c
.DEFAULT_GOAL := help

# Debian packages needed to build and test. Add new build dependencies here only.
PACKAGES := g++ cmake pkg-config libgsl-dev libhts-dev libgtest-dev
# The fuzz targets need clang with its runtime libraries (libFuzzer); only
# `make fuzz` installs them.
fuzz: PACKAGES += clang libclang-rt-dev
# bgzip (package tabix) compresses study files for the demo and the README's examples.
demo: PACKAGES += tabix
# The split-run workflow of examples/workflow/ runs on Snakemake.
check-workflow: PACKAGES += snakemake

JOBS          ?= 2
PREFIX        ?= /usr/local
RELEASE_DIR   := build/release
RELEASE_BENCH := OFF
CHECK_DIR     := build/check
SANITIZE_DIR  := build/sanitize
FUZZ_SECONDS  ?= 60
DEMO_OUT      := build/demo-out
EXAMPLES      := examples
# The demo analysis: T1 burden tests of the two secondary traits by the
# likelihood (MLE) score test under trait-dependent sampling, each trait with
# its own covariates. Override on the command line, e.g. make demo DEMO_OPTS="-nsec 2 -burden SKAT".
DEMO_OPTS     ?= -nsec 2 -cov $(CURDIR)/$(EXAMPLES)/cov.txt -burden T1
# The example study: 200 sequenced subjects from the extremes of a cohort of
# 2,000, two covariates, two secondary traits, 30 genes.
EXAMPLE_ARGS  := -seq 200 -nonseq 1800 -genes 30 -minvar 3 -maxvar 20 -nsec 2 -mapcols 3 -wcols 3 -seed 2013

.PHONY: help demo install validate check check-sanitize check-tsan check-workflow fuzz bench examples release deps clean

help:
	@sed -n '3,12p' $(firstword $(MAKEFILE_LIST)) | sed 's/^# *//'

# Installs the missing packages (as root) or names the command that would.
deps:
	@if ! command -v dpkg-query >/dev/null 2>&1; then \
	  echo "Note: not a Debian system; make sure these are installed: $(PACKAGES)"; exit 0; \
	fi; \
	missing=""; \
	for pkg in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' "$$pkg" 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$pkg"; \
	done; \
	if [ -z "$$missing" ]; then exit 0; fi; \
	if [ "$$(id -u)" -ne 0 ]; then \
	  echo "Missing Debian packages:$$missing. Install them with:"; \
	  echo "  sudo apt-get install -y$$missing"; \
	  exit 1; \
	fi; \
	echo "Installing missing Debian packages:$$missing"; \
	export DEBIAN_FRONTEND=noninteractive; \
	apt-get update; \
	apt-get install -y --no-install-recommends $$missing

release: deps
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DTINDLE_TESTS=OFF -DTINDLE_BENCH=$(RELEASE_BENCH)
	cmake --build $(RELEASE_DIR) -j$(JOBS)

# The program as tindleharrow and the tools as tindleharrow-merge,
# tindleharrow-qqplot, ... in $(PREFIX)/bin (root for the default /usr/local).
install: release
	cmake --install $(RELEASE_DIR) --prefix $(PREFIX)

demo: release
	@rm -rf $(DEMO_OUT); mkdir -p $(DEMO_OUT)
	@echo "Running the example study: tindleharrow $(DEMO_OPTS)"
	@cd $(DEMO_OUT) && \
	if ! $(CURDIR)/$(RELEASE_DIR)/tindleharrow \
	      -pfile_seq $(CURDIR)/$(EXAMPLES)/pheno_seq.txt \
	      -pfile_nonseq $(CURDIR)/$(EXAMPLES)/pheno_nonseq.txt \
	      -gfile $(CURDIR)/$(EXAMPLES)/geno.txt \
	      -mfile $(CURDIR)/$(EXAMPLES)/mapping.txt \
	      $(DEMO_OPTS) 2>&1 | tee console.txt; then \
	  echo; echo "DEMO FAILED: the run stopped with an error (console copy: $(DEMO_OUT)/console.txt)." >&2; \
	  exit 1; \
	fi
	@echo
	@echo "Demo finished. Results are in $(DEMO_OUT)/:"
	@cd $(DEMO_OUT) && ls -1 | sed 's/^/    /'
	@echo "(console.txt is a copy of the screen output above.)"

# RelWithDebInfo with assertions kept (no -DNDEBUG): optimised enough for the
# statistical tests, while the containers still check their index bounds.
# Debug information of the test builds: full (-g) for a developer's debugger;
# CI takes line tables only (-g1), enough for the sanitizers' reports to name
# file and line, at about two thirds of the compile time.
DEBUG_INFO      ?= -g
CHECK_CONFIGURE := cmake -S . -B $(CHECK_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
                   "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 $(DEBUG_INFO)" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 $(DEBUG_INFO)"
check: deps
	$(CHECK_CONFIGURE)
	cmake --build $(CHECK_DIR) -j$(JOBS)
	ctest --test-dir $(CHECK_DIR) --output-on-failure -j$(JOBS)

# The Snakemake workflow of examples/workflow/ on the example study, locally
# and through its SLURM profile (stand-ins for the SLURM commands), with the
# program and tools of the check build: the merged files, the Q-Q plots and
# the Manhattan plots must equal those of one whole run (tests/workflow/check.sh).
check-workflow: deps
	$(CHECK_CONFIGURE)
	cmake --build $(CHECK_DIR) -j$(JOBS) --target tindleharrow merge qqplot manhattan simulate
	bash tests/workflow/check.sh $(CHECK_DIR)

# The suite under AddressSanitizer and UndefinedBehaviorSanitizer (-O1: the
# sanitizers' checks stay cheap enough for the statistical tests). The
# end-to-end tests run the sanitized program too. A sanitizer report ends the
# process with status 86, which no test accepts as a program's own status.
SANITIZER_ENV := ASAN_OPTIONS=exitcode=86:detect_leaks=1:strict_string_checks=1:check_initialization_order=1 \
                 UBSAN_OPTIONS=exitcode=86:print_stacktrace=1:halt_on_error=1
check-sanitize: deps
	cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTINDLE_SANITIZE=ON \
	      "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 $(DEBUG_INFO)" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 $(DEBUG_INFO)"
	cmake --build $(SANITIZE_DIR) -j$(JOBS)
	$(SANITIZER_ENV) ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j$(JOBS)
	@$(MAKE) --no-print-directory check-tsan

# The whole runs with several worker threads under ThreadSanitizer, a build of
# its own (it cannot be combined with AddressSanitizer) with only the test
# files of TSAN_TEST_FILES (';'-separated): the tests that run the program
# with -threads, and those of the pieces the workers share.
# A race report ends the program with status 86 and fails the test. The tests
# run with address-space randomisation off where the system allows it: a
# kernel that randomises more address bits than ThreadSanitizer's memory
# layout allows (vm.mmap_rnd_bits above 30) stops it at start.
TSAN_DIR        := build/tsan
TSAN_TEST_FILES := tests/analysis/gene_pool_test.cpp;tests/stats/secondary_null_fits_test.cpp;tests/stats/shared_fits_test.cpp;tests/stats/primary_likelihood_engine_test.cpp;tests/numeric/parallel_ranges_test.cpp;tests/stats/least_squares_engine_test.cpp
TSAN_ENV        := TSAN_OPTIONS=exitcode=86:halt_on_error=1:second_deadlock_stack=1
check-tsan: deps
	cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTINDLE_TSAN=ON \
	      "-DTINDLE_TEST_FILES=$(TSAN_TEST_FILES)" \
	      "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 $(DEBUG_INFO)" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 $(DEBUG_INFO)"
	cmake --build $(TSAN_DIR) -j$(JOBS) --target tindle_tests
	norandom=$$(setarch "$$(uname -m)" -R true 2>/dev/null && echo setarch "$$(uname -m)" -R || true); \
	$(TSAN_ENV) $$norandom ctest --test-dir $(TSAN_DIR) --output-on-failure -j$(JOBS)

# A short fuzz run of every input reader (fuzz/run.sh); findings are kept in
# build/fuzz/findings/. make fuzz FUZZ_SECONDS=600 for a longer run.
fuzz: deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) bash fuzz/run.sh

# The release build with the benchmark programs of bench/. The timing helper
# is Python; the single-variant scan is timed against PLINK 2 (package plink2).
bench: PACKAGES += python3 plink2
bench: RELEASE_BENCH := ON
bench: release
	@if [ -f bench/run.sh ]; then \
	  RELEASE_DIR=$(CURDIR)/$(RELEASE_DIR) bash bench/run.sh; \
	else \
	  echo "No benchmarks yet: bench/run.sh does not exist."; \
	fi

# python3 prints the calibration summary.
validate: PACKAGES += python3
validate: release
	RELEASE_DIR=$(CURDIR)/$(RELEASE_DIR) bash bench/validate.sh

examples: release
	$(RELEASE_DIR)/tools/simulate -out $(EXAMPLES) $(EXAMPLE_ARGS)

clean:
	rm -rf build
